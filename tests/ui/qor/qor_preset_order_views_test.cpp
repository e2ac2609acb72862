// Moving presets on the virtual pedal: a drop described and confirmed, the backup file saved
// first (or the question when it is not), the write; the rail's undo strip on the clock and the
// undo itself; the reset; and no undo once the wire changed.
#include "zumbralo/ui/qor/qor_preset_order_views.h"

#include <nlohmann/json.hpp>

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/notice_answers.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::testing {
namespace {

using T = QorReorderTarget;

// Runs preset moves from the question to the written order, against a pedal that answers on a test
// clock. A test starts a move, reset or undo as a detached task, answers its dialogs by clicking
// buttons in the window, and reads the result back from the pedal, the saved files and the
// providers. The tasks wait on the clock, so each step is followed by settle before anything is
// checked. SetUp detects the pedal first and then fills in the names, which the dialogs and
// backups show.
class QorPresetOrderViewsTest : public QorControllerEnv {
 protected:
  void SetUp() override {
    // The window gets the fixture's clock, so w->advance also moves the time the pedal and the
    // tasks wait on.
    w = std::make_unique<test::KitWindow>(QSize{700, 500}, false, "graphite", 0, clock);
    // The window is passed as a function, and the notices answered are written to log, where a
    // test finds "risk".
    notices = std::make_unique<test::NoticeAnswers>([this] { return w->window.get(); }, &log);
    extraOverrides.push_back(notices->prefsOverride());
    extraOverrides.push_back(fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)));
    pedal1 = std::make_shared<AnsweringPedalWire>(clock, QorMockVariant::qor15);
    pedal2 = std::make_shared<AnsweringPedalWire>(clock, QorMockVariant::qor15);
    openWires(pedal1, pedal2);
    auto done = begin(controller().detect());
    // Detection runs in virtual time and is finished only once the clock has moved far enough.
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    ASSERT_TRUE(container->read(qorPresetOrderSupportedProvider));
    std::map<PresetRef, std::string> names;
    for (int i = 0; i < 50; ++i) names[qorUserRef(i)] = "Sound " + std::to_string(i + 1);
    // Slot 4 has no name, so the tests also cover a preset without one. A name that turns up there
    // after a move shows that the names went along.
    names[qorUserRef(4)] = "";
    container->set(presetNamesProvider, names);
    view = w->add(new QWidget);
  }
  void TearDown() override {
    // The notices reach the window through w, so they go before it.
    notices.reset();
    w.reset();
  }
  // Lets a dialog finish its transition and gives the task 3 s, then does the same again for
  // notices. The clock moves by more than 3 s in here, so a test of exact times must reckon from a
  // recorded time.
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->advance(3s);
    w->settle();
    notices->answer([this] {
      w->settle();
      w->advance(DialogLayer::transition);
      w->advance(3s);
      w->settle();
    });
  }
  template <typename W = QWidget>
  W* find(const QString& key) const {
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      // A dialog on its way out still exists and uses the same keys as the next one, so it is
      // passed over.
      if (layer->closing()) continue;
      if (W* found = layer->findChild<W*>(key)) return found;
    }
    return nullptr;
  }
  QString text(const QString& key) const {
    auto* t = find<KitText>(key);
    return t ? t->text() : QString("<none>");
  }
  // A failed ASSERT leaves only this method, so the calling test goes on after a missing button.
  void press(const char* key) {
    QWidget* button = find(key);
    ASSERT_TRUE(button) << key;
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(10, 10));
    settle();
  }
  // Asks the pedal itself and not the app's state. The result is empty when the read is not done
  // in 5 s or gave no order, and an empty list equals no real order.
  std::vector<int> pedalOrder() {
    auto read = begin(controller().readPresetOrder());
    clock->advance(5s);
    return read->value && *read->value ? (*read->value)->order : std::vector<int>{};
  }
  std::optional<QorLastPresetOrder> last() { return container->read(qorLastPresetOrderProvider); }

  std::vector<std::string> log;
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  std::unique_ptr<test::KitWindow> w;
  std::unique_ptr<test::NoticeAnswers> notices;
  std::shared_ptr<AnsweringPedalWire> pedal1, pedal2;
  QWidget* view = nullptr;
};

TEST_F(QorPresetOrderViewsTest, AnInsertIsDescribedConfirmedBackedUpAndWritten) {
  // Answers the next save window with this path. With none queued the save counts as cancelled,
  // which the swap test uses.
  windows->saveAnswers.push_back("/backups/order.json");
  // Gap 5 lies above index 5. Taking the preset out of 0 moves indices 1 to 4 up by one, so it
  // lands on index 4, which is P05.
  detach(qorConfirmAndReorder(view, *container, 0, T::insertAt(5)));
  settle();
  EXPECT_EQ(text("qor-order-title"), "Move presets?");
  EXPECT_EQ(text("qor-order-line-0"), "P01 Sound 1  →  P05");
  EXPECT_EQ(text("qor-order-line-1"), "P02–P05 move up by one");
  EXPECT_EQ(text("qor-order-line-2"),
            "MIDI controllers and CC 1 / bank / next-previous select presets by number: these numbers will now play "
            "different sounds.");
  EXPECT_EQ(text("qor-order-note"), "No preset is changed, only their positions. A backup of the order is downloaded first.");
  press("qor-order-apply");
  EXPECT_EQ(log, std::vector<std::string>{"risk"});
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].title, "Save a backup of the preset order");
  // Compares the first 22 characters, up to the dash after the day, and leaves the rest of the
  // name open.
  EXPECT_EQ(windows->saveWindows[0].suggestedName.substr(0, 22), "preset-order-20240506-");
  const std::vector<int> expected = T::insertAt(5).orderFor(0).value();
  EXPECT_EQ(pedalOrder(), expected);
  ASSERT_TRUE(last());
  EXPECT_EQ(last()->order, expected);
  // Index 4 was the slot without a name, so "Sound 1" can only have come here with the move.
  EXPECT_EQ(container->read(presetNamesProvider).at(qorUserRef(4)), "Sound 1") << "the names moved with the presets";

  const nlohmann::json doc = nlohmann::json::parse(windows->files.at("/backups/order.json"));
  EXPECT_EQ(doc["order"], expected);
  EXPECT_EQ(doc["names_before"][0], "Sound 1");
  EXPECT_EQ(doc["names_after"][4], "Sound 1");
  EXPECT_EQ(doc["qor"], state().caps->info->version);
}

TEST_F(QorPresetOrderViewsTest, TheBackupDocumentReadsTheNamesTheVersionAndTheSelectedPreset) {
  container->set(currentPresetProvider, std::optional(PresetRef{PresetBank::factory, 12}));
  // ordered_json keeps the keys as written in the document; plain json would sort them and hide a
  // change of order.
  const nlohmann::ordered_json doc = nlohmann::ordered_json::parse(qorPresetOrderBackup(*container, T::swapWithRow(49).orderFor(0).value()));
  std::vector<std::string> keys;
  for (const auto& [key, value] : doc.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "version", "created", "qor", "order", "names_before", "names_after",
                                            "current_before"}));
  EXPECT_EQ(doc["current_before"], "F12");
  EXPECT_EQ(doc["qor"], state().caps->info->version);
  EXPECT_EQ(doc["names_before"][4], "") << "a preset without a name";
  EXPECT_EQ(doc["names_after"][0], "Sound 50");
  EXPECT_EQ(doc["names_after"][49], "Sound 1");
}

TEST_F(QorPresetOrderViewsTest, TheBackupOfASwapAndNoWriteWhenTheBackupIsRefused) {
  windows->saveAnswers.push_back("/backups/swap.json");
  detach(qorConfirmAndReorder(view, *container, 0, T::swapWithRow(1)));
  settle();
  EXPECT_EQ(text("qor-order-line-0"), "P01 Sound 1  ↔  P02 Sound 2");
  press("qor-order-apply");
  const nlohmann::json doc = nlohmann::json::parse(windows->files.at("/backups/swap.json"));
  std::vector<std::string> before = doc["names_before"];
  std::vector<std::string> after = doc["names_after"];
  // Swapping the first two names must give the list after the move, which also shows that the
  // other 48 stayed.
  std::swap(before[0], before[1]);
  EXPECT_EQ(after, before);
  // This test selects no preset, so the field is null and not left out.
  EXPECT_TRUE(doc["current_before"].is_null());
  EXPECT_EQ(doc["created"].get<std::string>().back(), 'Z');
  const std::vector<int> swapped = pedalOrder();

  // The save window cancelled: asked whether to go on; Cancel writes nothing.
  detach(qorConfirmAndReorder(view, *container, 2, T::swapWithRow(3)));
  settle();
  press("qor-order-apply");
  EXPECT_EQ(text("qor-order-title"), "No backup saved");
  EXPECT_EQ(text("qor-order-line-0"), "Continue without a backup of the preset order?");
  press("qor-order-cancel");
  // Compared with the order after the first swap, since that one was written and must remain.
  EXPECT_EQ(pedalOrder(), swapped);

  // A drop where the preset already stands asks nothing.
  detach(qorConfirmAndReorder(view, *container, 2, T::insertAt(3)));
  settle();
  EXPECT_EQ(find("qor-order-confirm"), nullptr);
}

TEST_F(QorPresetOrderViewsTest, TheUndoStripLastsTenSecondsAcrossARebuildAndTheUndoClearsTheRecord) {
  auto* bar = w->add(new QorReorderUndoBar(*container), QPoint(20, 300));
  EXPECT_FALSE(bar->showing());
  windows->saveAnswers.push_back("/backups/a.json");
  detach(qorConfirmAndReorder(view, *container, 9, T::insertAt(0)));
  settle();
  press("qor-order-apply");
  ASSERT_TRUE(last());
  // The ten seconds count from the time in the record. The settle inside press has already moved
  // the clock past it, so the waits below are worked out from this value.
  const Millis written = last()->atClock;
  EXPECT_TRUE(bar->showing());
  // The rail builds its strip anew part of the way through.
  w->advance(written + 6s - clock->now());
  delete bar;
  // The new strip has to find the 4 s that are left from the record, having seen nothing of the
  // write itself.
  bar = w->add(new QorReorderUndoBar(*container), QPoint(20, 300));
  EXPECT_TRUE(bar->showing());
  w->advance(written + 10s - clock->now() - 1ms);
  EXPECT_TRUE(bar->showing());
  w->advance(1ms);
  EXPECT_FALSE(bar->showing()) << "10 s after the write, rebuilt or not";
  delete bar;
  bar = w->add(new QorReorderUndoBar(*container), QPoint(20, 300));
  EXPECT_FALSE(bar->showing());
  ASSERT_TRUE(last()) << "the settings card's Undo last remains";

  detach(qorUndoPresetOrder(view, *container));
  settle();
  // The move started from the identity, so undoing it must give the identity back.
  EXPECT_EQ(pedalOrder(), qorOrderIdentity());
  EXPECT_FALSE(last()) << "nothing left to undo";
  EXPECT_TRUE(windows->saveWindows.size() == 1u) << "an undo saves no backup";
}

TEST_F(QorPresetOrderViewsTest, ResetOnTheIdentitySaysSoAndAResetOfAMoveAsksAndWrites) {
  detach(qorResetPresetOrder(view, *container));
  settle();
  EXPECT_EQ(text("qor-message-text"), "The presets are already in their original order.");
  press("qor-message-ok");

  windows->saveAnswers.push_back("/backups/a.json");
  detach(qorConfirmAndReorder(view, *container, 0, T::swapWithRow(49)));
  settle();
  press("qor-order-apply");
  // Makes sure there is something to reset; otherwise the last check would pass with nothing
  // written.
  ASSERT_NE(pedalOrder(), qorOrderIdentity());
  windows->saveAnswers.push_back("/backups/b.json");
  detach(qorResetPresetOrder(view, *container));
  settle();
  EXPECT_EQ(text("qor-order-title"), "Reset the preset order?");
  EXPECT_EQ(text("qor-order-line-0"), "Every user preset goes back to its original slot number (as before any reorder).");
  press("qor-order-apply");
  EXPECT_EQ(pedalOrder(), qorOrderIdentity());
}

TEST_F(QorPresetOrderViewsTest, NoUndoAfterTheWireChangedOrThePedalWasForgotten) {
  windows->saveAnswers.push_back("/backups/a.json");
  detach(qorConfirmAndReorder(view, *container, 0, T::swapWithRow(1)));
  settle();
  press("qor-order-apply");
  ASSERT_TRUE(last());
  // Choice 1 is the second of the two wires opened in SetUp.
  container->set(testWireChoice, 1);
  EXPECT_FALSE(last()) << "another pedal's presets are not moved back";

  // The wire change has already cleared the record, so a new one is put in by hand; without it the
  // check after reset() would prove nothing.
  container->set(qorLastPresetOrderProvider, std::optional<QorLastPresetOrder>(QorLastPresetOrder{{}, qorOrderIdentity(), 0ms}));
  controller().reset();
  EXPECT_FALSE(last());
}

}  // namespace
}  // namespace zumbralo::testing
