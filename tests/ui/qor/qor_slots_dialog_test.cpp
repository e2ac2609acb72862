// The slots dialog and its flows on the virtual pedal: the dialog's heading, columns and rows, the
// name dialog's rules, and a load from each kind of file: refused files, a raw IR held in range,
// an upload the pedal did not save and its retry with the same data, a model the converter
// cannot take, a conversion that fails otherwise, and a converted clone read back from slot 3.
#include "zumbralo/ui/qor/qor_slots_dialog.h"

#include <cstring>

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/model/wav_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/demo_container.h"
#include "tests/support/scripted_converter.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/notice_answers.h"
#include "tests/ui/kit/user_click.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/t3k/t3k_slot_views.h"
#include "tests/ui/kit/text_cuts.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_field.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test::KitWindow;
using Log = std::vector<std::string>;

// Model text that gets as far as the converter. The LSTM text further down is refused before that,
// so only loads of this one raise the converter's call count.
const std::string kModel = R"({"architecture":"WaveNet","config":{"layers":[{"channels":16}]}})";

// Gives a raw IR of 2048 bytes, the one size the load accepts, with `first` as its first four
// bytes in the machine's own byte order and zeros after it.
Bytes rawIr(std::int32_t first) {
  Bytes bytes(2048, 0);
  std::memcpy(bytes.data(), &first, 4);
  return bytes;
}

// The reverse of rawIr() for the first value. The payload must hold at least four bytes; memcpy is
// used because a byte buffer need not be aligned for an int32.
std::int32_t firstTap(const Bytes& payload) {
  std::int32_t tap;
  std::memcpy(&tap, payload.data(), 4);
  return tap;
}

// Runs the dialogs, the pedal and the converter on one virtual clock, so nothing moves until a
// test advances it. A test usually calls connect() and openDialog(), drives the dialogs with
// press(), pressIn() and typeName(), and lets transfers run in work(). Slots count from 1 in the
// widget keys and the flows but from 0 on the pedal, so clone 3 in the dialog is
// pedal()->slotData(QorKind::clone, 2).
class QorSlotsDialogTest : public ::testing::Test {
 protected:
  // A virtual pedal chosen but not connected yet: not probed.
  QorSlotsDialogTest() { container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15)); }
  // The window and its dialogs go while the container and the clock they use are still alive.
  ~QorSlotsDialogTest() override { w.reset(); }

  // The virtual pedal of the variant, connected and probed.
  void connect(QorMockVariant variant = QorMockVariant::qor15) {
    test_support::connectDemoPedal(container, clock, variant);
    settle();
  }
  std::shared_ptr<MockQorPedal> pedal() { return container.read(qorMockPedalProvider); }

  void openDialog(std::vector<QorKind> kinds) {
    // Made once in a test and kept, so a dialog opened a second time hangs on the same widget.
    if (!anchor) anchor = w->add(new QWidget);
    // The task lasts as long as the dialog is open, so it is detached; awaiting it here would
    // leave nobody to press the buttons.
    detach(openQorSlotsDialog(anchor, container, std::move(kinds)), "the test's dialog");
    settle();
  }
  void nextPick(const std::string& path, Bytes bytes) {
    // Drops answers an earlier pick left unused, so that the next file window gets this file.
    windows->openAnswers.clear();
    windows->scriptPick(path, std::move(bytes));
  }
  // In the dialogs that are open, newest first.
  template <typename T = QWidget>
  T* find(const QString& key) const {
    // findChildren lists siblings in the order they were added, so walking it backwards meets the
    // newest dialog first. A dialog that is closing is still in the tree during its transition and
    // has to be passed over.
    const QList<DialogLayer*> layers = w->window->findChildren<DialogLayer*>();
    for (auto it = layers.rbegin(); it != layers.rend(); ++it) {
      if ((*it)->closing() || !(*it)->page()) continue;
      if (T* found = (*it)->page()->findChild<T*>(key)) return found;
    }
    return nullptr;
  }
  // The newest open dialog's page holding `key`.
  QWidget* openPage(const char* key) const {
    // Goes from oldest to newest without stopping, so the last match wins. The page's own name is
    // compared too, because findChild looks only at descendants.
    QWidget* found = nullptr;
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      if (layer->closing() || !layer->page()) continue;
      if (layer->page()->objectName() == key || layer->page()->findChild<QWidget*>(key)) found = layer->page();
    }
    return found;
  }
  // The first pass lets waiting work open or close a dialog, the advance carries its transition to
  // the end, and the last pass handles what that end sets off.
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->settle();
  }
  // Clicks the button and then answers any notice the click brought up, so the flow stands at its
  // next dialog on return. A failed ASSERT leaves only this helper; the test itself goes on.
  void press(const QString& key) {
    auto* button = find<ZumbButton>(key);
    ASSERT_TRUE(button) << key.toStdString();
    // A button without a handler is a disabled one, and clicking it would prove nothing.
    ASSERT_TRUE(button->params().onPressed) << key.toStdString() << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    settle();
    notices.answer([this] { settle(); });
    settle();
  }
  // Presses `key` on the newest dialog that holds it.
  void pressIn(const char* page, const QString& key) {
    // Unlike press(), this looks in one named page and leaves notices alone.
    QWidget* open = openPage(page);
    ASSERT_TRUE(open) << page;
    // `key` may name the page itself, which findChild would not return.
    auto* button = open->objectName() == key ? static_cast<ZumbButton*>(open) : open->findChild<ZumbButton*>(key);
    ASSERT_TRUE(button) << key.toStdString();
    ASSERT_TRUE(button->params().onPressed) << key.toStdString();
    QTest::mouseClick(button, Qt::LeftButton, {}, {10, 10});
    settle();
  }
  void typeName(const QString& name) {
    // The name dialog must be open, as the result is used unchecked. Selecting all first makes the
    // typed text replace the offered name instead of adding to it.
    auto* field = openPage("qor-name-dialog")->findChild<ZumbField*>("qor-name-field");
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), name);
    settle();
  }
  // Advances in steps of 100 ms until no progress dialog is open, no preset is loading and the
  // controller is idle. With the default limit that is at most 1200 steps. Reaching the limit is
  // no failure here; the checks after the call have to show it.
  void work(Millis limit = 120s) {
    for (Millis spent{0}; spent < limit; spent += 100ms) {
      // The step comes before the check, so work that was only just asked for gets time to begin
      // and is not taken for finished.
      w->advance(100ms);
      if (!openPage("import-progress-dialog") && !container.read(presetLoadingProvider) &&
          !container.read(qorControllerProvider).busy) {
        break;
      }
    }
    settle();
  }
  QString textIn(const char* page, const char* key) const {
    QWidget* open = openPage(page);
    KitText* text = open ? open->findChild<KitText*>(key) : nullptr;
    return text ? text->text() : QString("<none>");
  }
  // Loads `file` into a slot through the dialog's row, named as offered.
  void load(QorKind kind, int slot, const std::string& path, Bytes bytes) {
    nextPick(path, std::move(bytes));
    // Clone slot 3, for example, gives the key "qor-slot-load-clone-3". press() also answers the
    // notice that comes before the name dialog.
    press(QString::fromStdString(std::string("qor-slot-load-") + (kind == QorKind::ir ? "ir-" : "clone-") +
                                 std::to_string(slot)));
    // Both dialogs are optional: a refused file ends before the name dialog, and only some loads
    // ask for a level. Each is looked for once, so the name has to be answered first.
    if (openPage("qor-name-dialog")) pressIn("qor-name-dialog", "qor-name-ok");
    if (openPage("nam-level-dialog")) pressIn("nam-level-dialog", "nam-level-convert");
    work();
  }
  // Compares the whole line after its first 10 characters, so a line of 10 characters or fewer
  // never matches.
  bool logged(const std::string& text) {
    for (const std::string& line : container.read(linkLogProvider)) {
      if (line.size() > 10 && line.substr(10) == text) return true;
    }
    return false;
  }
  int countLogged(const std::string& prefix) {
    int n = 0;
    for (const std::string& line : container.read(linkLogProvider)) n += line.find(prefix) != std::string::npos;
    return n;
  }

  // Members are built in this order, and the container's initialiser uses the clock, the
  // converter, the windows and the notices, so those must stay above it.
  Log log;
  std::shared_ptr<test_support::ConverterScript> converter = std::make_shared<test_support::ConverterScript>();
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  // The window is looked up at each call, because `w` is built after this member and is null again
  // once the destructor has reset it.
  test::NoticeAnswers notices{[this]() -> QWidget* { return w ? w->window.get() : nullptr; }, &log};
  ProviderContainer container{test_support::demoOverrides(
      clock, {notices.prefsOverride(), fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)),
              test_support::scriptedConverter(clock, converter),
              // As in demo mode: a test run offers the TONE3000 loads only against the mock service.
              t3kMockModeProvider.overrideWithValue(true)})};
  // Shares the test's clock, so advancing the window also advances the pedal and the converter. At
  // 1200 wide the slots dialog has room for two columns.
  std::unique_ptr<KitWindow> w = std::make_unique<KitWindow>(QSize{1200, 900}, false, "graphite", 0, clock);
  // Inside the window's clock scope, so that the dialogs run on the test's clock.
  QWidget* anchor = nullptr;
};

// Leaves out connect(), so the pedal is chosen but nothing has been read from it.
TEST_F(QorSlotsDialogTest, WithoutAProbeTheDialogSaysSoAndOffersNoSlots) {
  openDialog({QorKind::ir, QorKind::clone});
  EXPECT_EQ(textIn("qor-slots-dialog", "qor-slots-title"), "User IR & Clone slots");
  EXPECT_EQ(textIn("qor-slots-dialog", "qor-slots-description"), "Not probed yet.");
  EXPECT_FALSE(find("qor-slot-column-ir"));
  ASSERT_TRUE(find<ZumbButton>("qor-slots-refresh"));
  // The button is there but has no handler, since there is no probed pedal to read names from.
  EXPECT_FALSE(find<ZumbButton>("qor-slots-refresh")->params().onPressed);
  pressIn("qor-slots-dialog", "qor-slots-close");
  EXPECT_FALSE(openPage("qor-slots-dialog"));
}

TEST_F(QorSlotsDialogTest, TheColumnsRowsAndNamesOfAProbedPedal) {
  connect();
  // These calls change the pedal alone. The dialog shows what the controller has read, so
  // refreshNames() must finish before the dialog is opened.
  pedal()->setSlotName(QorKind::ir, 0, "Room");
  pedal()->setSlotUsed(QorKind::ir, 0, true);
  // Marks the slot as known to be empty, which the row shows differently from a slot holding data.
  pedal()->setSlotUsed(QorKind::ir, 1, false);
  auto refreshed = test_support::start<void>(clock, container.notifier(qorControllerProvider).refreshNames());
  test_support::runUntil(*clock, [&] { return refreshed->done; }, 30s);
  openDialog({QorKind::ir, QorKind::clone});
  auto* dialog = static_cast<QorSlotsDialog*>(openPage("qor-slots-dialog"));
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->sideBySide()) << "two columns side by side in a wide window";
  EXPECT_EQ(textIn("qor-slots-dialog", "qor-slot-name-ir-1"), "Room");
  auto* empty = find<KitText>("qor-slot-name-ir-2");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->params().font.italic()) << "a slot known empty is dimmed and italic";
  EXPECT_TRUE(find("qor-slot-empty-ir-2"));
  EXPECT_FALSE(find("qor-slot-empty-ir-1"));
  EXPECT_TRUE(find<ZumbButton>("qor-slots-refresh")->params().onPressed);
  EXPECT_TRUE(textIn("qor-slots-dialog", "qor-slots-description").startsWith("Names up to "));

  // A single column fills the width, whatever the dialog's width.
  pressIn("qor-slots-dialog", "qor-slots-close");
  openDialog({QorKind::ir});
  auto* single = static_cast<QorSlotsDialog*>(openPage("qor-slots-dialog"));
  EXPECT_FALSE(single->sideBySide());
  EXPECT_EQ(textIn("qor-slots-dialog", "qor-slots-title"), "User IR slots");
  EXPECT_FALSE(find("qor-slot-column-clone"));
}

TEST_F(QorSlotsDialogTest, AWideRowOffersTheToneLoadAndAKeptSlotShowsItsCredit) {
  connect();
  T3kAttribution credit;
  credit.toneId = 9002;
  credit.creatorName = "Ada";
  credit.license = "cc-by";
  credit.slotName = "Room";
  // The two credits differ only in the slot name they were recorded under. Slot 1 is still called
  // "Room" and keeps its credit; slot 2 was recorded as "Before" but is now "Hall", so its credit
  // no longer applies.
  container.notifier(t3kAttributionProvider).put(QorKind::ir, 1, credit);
  credit.slotName = "Before";
  container.notifier(t3kAttributionProvider).put(QorKind::ir, 2, credit);
  const QorSlotName kept{.slot = 1, .used = true, .name = "Room"};
  const QorSlotName renamed{.slot = 2, .used = true, .name = "Hall"};
  // The last argument marks the row as busy; the third row below sets it to see the load button
  // disabled.
  auto* first = w->add(new SlotRow(container, w->window.get(), QorKind::ir, 1, kept, false));
  auto* second = w->add(new SlotRow(container, w->window.get(), QorKind::ir, 2, renamed, false), {20, 80});
  auto* credited = first->findChild<T3kSlotAttributionLine*>("qor-slot-credit-ir-1");
  ASSERT_TRUE(credited);
  EXPECT_TRUE(credited->attribution()) << "the slot still holds the tone it was loaded with";
  auto* other = second->findChild<T3kSlotAttributionLine*>("qor-slot-credit-ir-2");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->attribution()) << "renamed on the pedal since";

  struct Case {
    int width;
    bool offered;
  };
  // One pixel below the minimum hides the button and the minimum itself shows it, so the limit is
  // inclusive. The button keeps its handler even while hidden.
  for (const Case c : {Case{SlotRow::t3kMinWidth - 1, false}, Case{SlotRow::t3kMinWidth, true}, Case{900, true}}) {
    first->resize(c.width, first->sizeHint().height());
    settle();
    auto* load = first->findChild<T3kLoadButton*>("qor-slot-t3k-ir-1");
    ASSERT_TRUE(load);
    EXPECT_EQ(load->isVisible(), c.offered) << c.width << " wide";
    EXPECT_TRUE(load->params().onPressed) << "enabled while the pedal is not busy";
  }
  // The row is still 900 wide from the last case.
  auto* name = first->findChild<KitText*>("qor-slot-name-ir-1");
  EXPECT_EQ(name->width(), name->sizeHint().width()) << "with room to spare the name keeps its width beside the credit";
  auto* busyRow = w->add(new SlotRow(container, w->window.get(), QorKind::ir, 3, std::nullopt, true), {20, 140});
  EXPECT_FALSE(busyRow->findChild<T3kLoadButton*>("qor-slot-t3k-ir-3")->params().onPressed);
}

// A name of 30 characters reads whole in the smallest and the first window, also beside its
// credit; where two columns side by side would cut it, they stand one below the other.
TEST_F(QorSlotsDialogTest, NamesOfThirtyCharactersReadWholeBesideTheirCredit) {
  connect();
  const std::string longest = "Granite Quad 4x12 Bright Rooms";
  // Guards the test's own premise: a shorter name could fit where one of 30 characters would be
  // cut.
  ASSERT_EQ(longest.size(), 30U);
  pedal()->setSlotName(QorKind::ir, 0, longest);
  pedal()->setSlotUsed(QorKind::ir, 0, true);
  pedal()->setSlotName(QorKind::clone, 0, longest);
  pedal()->setSlotUsed(QorKind::clone, 0, true);
  T3kAttribution credit;
  credit.toneId = 9002;
  credit.creatorName = "Ada Lovelace of the Hills";
  credit.license = "cc-by";
  credit.slotName = longest;
  container.notifier(t3kAttributionProvider).put(QorKind::ir, 1, credit);
  auto refreshed = test_support::start<void>(clock, container.notifier(qorControllerProvider).refreshNames());
  test_support::runUntil(*clock, [&] { return refreshed->done; }, 30s);
  // The flag says whether the columns stand side by side: at 960 wide they are stacked, at 1280
  // they are a pair.
  for (const auto& [window, pair] : std::vector<std::pair<QSize, bool>>{{{960, 640}, false}, {{1280, 800}, true}}) {
    SCOPED_TRACE(window.width());
    w->resize(window);
    openDialog({QorKind::ir, QorKind::clone});
    auto* dialog = static_cast<QorSlotsDialog*>(openPage("qor-slots-dialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->sideBySide(), pair);
    EXPECT_EQ(textIn("qor-slots-dialog", "qor-slot-name-ir-1"), QString::fromStdString(longest));
    // Looks through the whole dialog but fails only for slot names; other texts may be cut.
    for (const test::TextCut& cut : test::textCuts(dialog)) {
      if (cut.path.contains("qor-slot-name-")) ADD_FAILURE() << cut.describe();
    }
    auto* line = find<T3kSlotAttributionLine>("qor-slot-credit-ir-1");
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->attribution()) << "the credit stands beside the name";
    // Closed before the next size, so that the next round finds only its own dialog.
    pressIn("qor-slots-dialog", "qor-slots-close");
  }
}

TEST_F(QorSlotsDialogTest, AnUnreadNameShowsADashAndTheEmberCrateNamesItsCloneSlots) {
  // On this variant the clone slots go by another name, in the dialog's title as well as in the
  // column's header.
  connect(QorMockVariant::emberCrateQor15);
  openDialog({QorKind::ir, QorKind::clone});
  EXPECT_EQ(textIn("qor-slots-dialog", "qor-slots-title"), "User IR & Sound Snare slots");
  auto* header = find("qor-slot-column-clone");
  ASSERT_TRUE(header);
  bool snare = false;
  // Compared in upper case, so the check does not depend on how the header is capitalised.
  for (KitText* text : header->findChildren<KitText*>()) snare = snare || text->text().toUpper() == "SOUND SNARE 1–10";
  EXPECT_TRUE(snare);
  // Drops what the probe found while the dialog is open; the dialog has to follow and fall back to
  // its text for an unprobed pedal.
  container.notifier(qorControllerProvider).reset();
  settle();
  EXPECT_EQ(textIn("qor-slots-dialog", "qor-slots-description"), "Not probed yet.");
}

TEST_F(QorSlotsDialogTest, TheNameDialogKeepsThePedalsCharactersWithinTheLimit) {
  connect(QorMockVariant::stock);
  openDialog({QorKind::ir});
  // The offered name is the file's name without its extension, quotes and backticks: "Big Hall",
  // which is 8 of the 10 characters stock firmware allows.
  nextPick("/irs/\"Big\" `Hall`.wav", fixtures::wavFile(std::vector<double>(300, 0.1), 48000, 16, 1));
  press("qor-slot-load-ir-1");
  ASSERT_TRUE(openPage("qor-name-dialog"));
  EXPECT_EQ(windows->openWindows.at(0).title, "Load into User IR 1");
  EXPECT_EQ(windows->openWindows.at(0).extensions, (std::vector<std::string>{"wav", "bin"}));
  EXPECT_EQ(textIn("qor-name-dialog", "qor-name-title"), "Name for User IR 1");
  EXPECT_EQ(textIn("qor-name-dialog", "qor-name-hint"), "Stock firmware: 10 characters.");
  auto* dialog = openPage("qor-name-dialog")->findChild<QorNameDialog*>("qor-name-dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->candidate(), "Big Hall");
  EXPECT_EQ(textIn("qor-name-dialog", "qor-name-counter"), "8/10");
  // Spaces alone do not make a name, so OK loses its handler and only Cancel is left.
  typeName("   ");
  EXPECT_FALSE(dialog->valid());
  EXPECT_FALSE(openPage("qor-name-dialog")->findChild<ZumbButton*>("qor-name-ok")->params().onPressed);
  pressIn("qor-name-dialog", "qor-name-cancel");
  EXPECT_FALSE(openPage("import-progress-dialog")) << "a cancelled name ends the load quietly";
}

TEST_F(QorSlotsDialogTest, RefusedFilesEndInUploadFailedAndARawIrIsHeldInRange) {
  connect();
  openDialog({QorKind::ir, QorKind::clone});
  // The name is nothing but ".wav", so it counts as having no extension, and the message shows the
  // dot with nothing after it.
  load(QorKind::ir, 1, "/irs/.wav", Bytes(64, 1));
  EXPECT_EQ(textIn("qor-message", "qor-message-title"), "Upload failed");
  EXPECT_EQ(textIn("qor-message", "qor-message-text"), "Could not read .wav:\nunsupported file type . for User IR");
  pressIn("qor-message", "qor-message-ok");

  // One byte too few here and one too many below: the size must match exactly, with no padding or
  // cutting.
  load(QorKind::ir, 1, "/irs/cab.bin", Bytes(2047, 0));
  EXPECT_EQ(textIn("qor-message", "qor-message-text"),
            "Could not read cab.bin:\na raw IR .bin must be 2048 bytes (got 2047)");
  pressIn("qor-message", "qor-message-ok");
  load(QorKind::ir, 1, "/irs/cab.bin", Bytes(2049, 0));
  EXPECT_TRUE(textIn("qor-message", "qor-message-text").contains("must be 2048 bytes (got 2049)"));
  pressIn("qor-message", "qor-message-ok");

  // 0x7FFFFFFF is 2147483647, far above the largest signed 24-bit value, 2^23 - 1 = 8388607. The
  // load lowers it to that value and does not refuse the file.
  load(QorKind::ir, 2, "/irs/hot.bin", rawIr(0x7FFFFFFF));
  EXPECT_EQ(textIn("qor-message", "qor-message-title"), "Upload done");
  ASSERT_TRUE(pedal()->slotData(QorKind::ir, 1));
  EXPECT_EQ(firstTap(*pedal()->slotData(QorKind::ir, 1)), 8388607) << "the tap held at the 24-bit range";
  EXPECT_EQ(pedal()->slotName(QorKind::ir, 1), "hot");
}

TEST_F(QorSlotsDialogTest, AConvertedCloneReachesSlot3AndAnUnsupportedModelOffersNoRetry) {
  connect();
  openDialog({QorKind::ir, QorKind::clone});
  load(QorKind::clone, 3, "/models/Plexi.nam", Bytes(kModel.begin(), kModel.end()));
  EXPECT_EQ(textIn("qor-message", "qor-message-title"), "Upload done");
  EXPECT_EQ(converter->calls, 1);
  // Index 2 on the pedal is clone slot 3 in the dialog.
  ASSERT_TRUE(pedal()->slotData(QorKind::clone, 2));
  EXPECT_EQ(pedal()->slotData(QorKind::clone, 2)->size(), 2696u);
  EXPECT_EQ(pedal()->slotName(QorKind::clone, 2), "Plexi");
  pressIn("qor-message", "qor-message-ok");
  EXPECT_EQ(textIn("qor-slots-dialog", "qor-slot-name-clone-3"), "Plexi") << "read back";

  // An architecture that cannot be converted would fail again in the same way, so it ends in a
  // plain message without Retry, and the converter's count stays at 1.
  const std::string lstm = R"({"architecture":"LSTM"})";
  load(QorKind::clone, 4, "/models/old.nam", Bytes(lstm.begin(), lstm.end()));
  EXPECT_EQ(textIn("qor-message", "qor-message-title"), "Upload failed");
  EXPECT_FALSE(openPage("qor-conversion-failed"));
  pressIn("qor-message", "qor-message-ok");

  // From here the scripted converter fails, which makes this load its second call and leaves the
  // flow waiting in the dialog that offers Retry.
  converter->failure = "out of memory";
  load(QorKind::clone, 4, "/models/Plexi.nam", Bytes(kModel.begin(), kModel.end()));
  ASSERT_TRUE(openPage("qor-conversion-failed"));
  EXPECT_EQ(textIn("qor-conversion-failed", "qor-conversion-failed-title"), "Conversion failed");
  // Cleared before Retry is pressed, or the third call would fail like the second.
  converter->failure.reset();
  pressIn("qor-conversion-failed", "qor-conversion-failed-action");
  work();
  EXPECT_EQ(textIn("qor-message", "qor-message-title"), "Upload done");
  EXPECT_EQ(converter->calls, 3) << "Retry converts again (the unsupported model was never converted)";
}

TEST_F(QorSlotsDialogTest, AnUploadNotSavedIsRetriedWithTheSameDataAndNothingConverted) {
  connect();
  openDialog({QorKind::ir, QorKind::clone});
  // Only one upload goes wrong, so the retry succeeds.
  pedal()->setUploadFaults(1);
  load(QorKind::clone, 2, "/models/Plexi.nam", Bytes(kModel.begin(), kModel.end()));
  ASSERT_TRUE(openPage("qor-upload-refused"));
  EXPECT_EQ(textIn("qor-upload-refused", "qor-upload-refused-title"), "Upload not saved");
  // Retry sends the bytes already converted; the call count of 1 and the log line with 2696 bytes
  // both show it.
  pressIn("qor-upload-refused", "qor-upload-refused-action");
  work();
  EXPECT_EQ(textIn("qor-message", "qor-message-title"), "Upload done");
  EXPECT_EQ(converter->calls, 1) << "nothing converted again";
  EXPECT_TRUE(logged("Plexi.nam: retry, same data (2696 bytes)"));
}

TEST_F(QorSlotsDialogTest, RenameAndClearReportWhatThePedalDid) {
  connect();
  openDialog({QorKind::ir});
  // Row 4 in the dialog is index 3 on the pedal, which is checked below.
  press("qor-slot-rename-ir-4");
  ASSERT_TRUE(openPage("qor-name-dialog"));
  EXPECT_EQ(textIn("qor-name-dialog", "qor-name-title"), "Rename User IR 4");
  EXPECT_EQ(textIn("qor-name-dialog", "qor-name-hint"), "≤ 10 characters: stock rename 11 22; longer: 11 28.");
  typeName("Studio");
  pressIn("qor-name-dialog", "qor-name-ok");
  work();
  EXPECT_EQ(textIn("qor-message", "qor-message-title"), "Renamed");
  EXPECT_EQ(pedal()->slotName(QorKind::ir, 3), "Studio");
  pressIn("qor-message", "qor-message-ok");

  press("qor-slot-clear-ir-4");
  EXPECT_EQ(textIn("qor-clear-slot", "qor-clear-slot-title"), "Clear User IR 4?");
  pressIn("qor-clear-slot", "qor-clear-slot-action");
  work();
  EXPECT_EQ(textIn("qor-message", "qor-message-title"), "Cleared");
  // The log collects the notices shown, so an empty one covers both flows at once.
  EXPECT_EQ(log, Log{}) << "rename and clear show no notices";
}

// A plain function rather than a coroutine lambda: the shared pointer is a parameter and so lives
// in the coroutine's own frame, however long the caller's closure lasts.
QCoro::Task<void> markDone(std::shared_ptr<bool> done) {
  *done = true;
  co_return;
}

// What the slot now holds is recorded at the end of the upload, also when the view that started
// the load went meanwhile (its cell made again); only the report needs the view.
TEST_F(QorSlotsDialogTest, ALoadThePedalTookIsRecordedAlsoWhenItsViewWentDuringTheUpload) {
  connect();
  // The QPointer turns null when the widget is deleted, which is how the test can tell that the
  // view is really gone.
  QPointer<QWidget> view = w->add(new QWidget);
  auto recorded = std::make_shared<bool>(false);
  QorAfterUpload record = [recorded](std::string) { return markDone(recorded); };
  detach(qorLoadSlot(view, container, QorKind::ir, 2, QorPicked{.name = "room.bin", .bytes = rawIr(1000)}, record),
         "the test's load");
  settle();
  // The flow was started directly and not through press(), so its notice has to be answered here.
  notices.answer([this] { settle(); });
  typeName("Room B");
  pressIn("qor-name-dialog", "qor-name-ok");
  // deleteLater() alone would wait for the event loop. Sending the deferred deletes makes the view
  // go now, after the name was accepted and before work() lets the upload finish.
  view->deleteLater();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(view);
  work();
  EXPECT_TRUE(*recorded);
  EXPECT_EQ(pedal()->slotName(QorKind::ir, 1), "Room B") << "the pedal holds the upload";
  EXPECT_FALSE(openPage("qor-message")) << "nothing to report on";
}

// Each await of the rename, clear and load flows with their view deleted during it (a cell made
// again): the flow ends quietly right there, shows nothing after it, and what the pedal was
// already asked for still happens.
TEST_F(QorSlotsDialogTest, AFlowWhoseViewGoesDuringAnAwaitEndsQuietlyThere) {
  connect();
  // Like pressIn() but without settle(), whose advance of the clock could carry the flow past the
  // very await in which the view is meant to go.
  const auto click = [this](const char* page, const char* key) {
    QWidget* open = openPage(page);
    ASSERT_TRUE(open) << page;
    auto* button = open->objectName() == key ? static_cast<ZumbButton*>(open) : open->findChild<ZumbButton*>(key);
    ASSERT_TRUE(button) << key;
    test::userClick(button);
    // The answer comes on the next turn: the flow goes on to its next await.
    w->clock->flush();
  };
  // Types a name and accepts it, again without advancing the clock; the name dialog must be open.
  const auto name = [this, click](const char* typed) {
    auto* field = openPage("qor-name-dialog")->findChild<ZumbField*>("qor-name-field");
    field->editor()->selectAll();
    QTest::keyClicks(field->editor(), typed);
    click("qor-name-dialog", "qor-name-ok");
  };
  using Flow = std::function<QCoro::Task<void>(QWidget*)>;
  // All three flows work on User IR 3, which is index 2 on the pedal in the checks below.
  const Flow rename = [this](QWidget* view) { return qorRenameSlot(view, container, QorKind::ir, 3, "Old"); };
  const Flow clear = [this](QWidget* view) { return qorClearSlot(view, container, QorKind::ir, 3); };
  const Flow load = [this](QWidget* view) {
    return qorLoadSlot(view, container, QorKind::ir, 3, QorPicked{.name = "room.bin", .bytes = rawIr(1000)});
  };
  struct Case {
    const char* name;
    Flow flow;
    std::function<void()> before;  // up to the await the view goes in
    std::function<void()> after;   // what the user still does in the dialogs left open
    bool changed;                  // whether User IR 3 ends other than it was
  };
  // `changed` is true only where the pedal had already been asked before the view went, during the
  // write and during the delete. In the other cases the user still answers the open dialog
  // afterwards, and that answer must have no effect.
  const Case cases[] = {
      {"rename, during the name dialog", rename, [] {}, [name] { name("Studio"); }, false},
      {"rename, during the write", rename, [name] { name("Studio"); }, [] {}, true},
      {"clear, during the question", clear, [] {}, [click] { click("qor-clear-slot", "qor-clear-slot-action"); },
       false},
      {"clear, during the delete", clear, [click] { click("qor-clear-slot", "qor-clear-slot-action"); }, [] {}, true},
      {"load, during the risk notice", load, [] {}, [this] { notices.answer([this] { settle(); }); }, false},
      {"load, during the name dialog", load, [this] { notices.answer([this] { settle(); }); },
       [name] { name("Room C"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the same used slot named "Before"; otherwise a change left by an
    // earlier case would be counted as this one's.
    pedal()->setSlotName(QorKind::ir, 2, "Before");
    pedal()->setSlotUsed(QorKind::ir, 2, true);
    log.clear();
    QPointer<QWidget> view = w->add(new QWidget);
    // Started through the helper and not detached, so that the end of the flow and any error can
    // be checked.
    const auto flow = test_support::start<void>(clock, c.flow(view));
    settle();
    c.before();
    view->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(view);
    // Runs only once the view is gone: it stands for a user answering a dialog that outlived it.
    c.after();
    work();
    EXPECT_TRUE(flow->done) << "the flow ended";
    EXPECT_EQ(flow->error, "");
    EXPECT_FALSE(openPage("qor-message")) << "nothing is reported without the view";
    EXPECT_FALSE(openPage("qor-name-dialog")) << "no dialog after the view went";
    // A rename shows in the name and a clear in the used flag, so one condition covers both flows.
    EXPECT_EQ(pedal()->slotName(QorKind::ir, 2) != "Before" || !pedal()->slotUsed(QorKind::ir, 2), c.changed);
  }
}

}  // namespace
}  // namespace zumbralo
