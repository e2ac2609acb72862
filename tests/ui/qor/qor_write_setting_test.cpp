// The settings views' write path on the virtual pedal: the risk notice first, a declined notice
// sends and shows nothing, a refused write shows "<label> not changed" with the controller's
// reason, and a view gone during the notice gets no write, one gone during the write no message.
#include "zumbralo/ui/qor/qor_write_setting.h"

#include <QPointer>

#include "tests/state/qor/answering_pedal_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/ui/kit/kit_window.h"
#include "tests/ui/kit/notice_answers.h"
#include "zumbralo/platform/fake_file_windows.h"
#include "zumbralo/qor/midi/qor_midi_builtin.h"
#include "zumbralo/qor/midi/qor_midi_file.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/ui/qor/qor_settings_parts.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo::testing {
namespace {

// Runs the setting write and the MIDI map export as coroutines in a test window, against a virtual
// pedal that records what it hears. A test starts the flow, settles until the risk notice is up,
// answers it and settles again. It then compares the bytes the pedal took and looks for an open
// message dialog. The window, the notice and the controller depend on one virtual clock, so
// nothing proceeds unless a test advances it.
class QorWriteSettingTest : public QorControllerEnv {
 protected:
  void SetUp() override {
    // The window is made first because the notice helper asks for it through a lambda that reads w
    // at each call.
    w = std::make_unique<test::KitWindow>(QSize{700, 500}, false, "graphite", 0, clock);
    notices = std::make_unique<test::NoticeAnswers>([this] { return w->window.get(); }, &log);
    extraOverrides.push_back(notices->prefsOverride());
    extraOverrides.push_back(fileWindowsProvider.overrideWithValue(std::shared_ptr<FileWindows>(windows)));
    pedal1 = std::make_shared<AnsweringPedalWire>(clock, QorMockVariant::qor15);
    // Both wire arguments get the same pedal, so its record holds whatever is sent on either.
    openWires(pedal1, pedal1);
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    // Detection has its own traffic; clearing it leaves only what the test itself causes.
    pedal1->heard.clear();
  }
  // The notice helper goes before the window that its lambda dereferences.
  void TearDown() override {
    notices.reset();
    w.reset();
  }
  // Passes the dialog transition, so an opening or closing dialog is done, then 5 s more for the
  // pedal's answer and what follows from it.
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->advance(5s);
    w->settle();
  }
  template <typename T = QWidget>
  T* find(const char* key) const {
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      // A dismissed dialog stays in the widget tree while it fades, so closing layers are skipped.
      // Otherwise a message already on its way out would count as shown.
      if (layer->closing()) continue;
      if (T* found = layer->findChild<T*>(key)) return found;
    }
    return nullptr;
  }
  void write(QWidget* context, QorSetting setting, int value) {
    // The coroutine is started without waiting for its end, since it stops at the notice. The
    // caller answers the notice afterwards.
    detach(qorWriteSettingFromUi(context, *container, setting, value));
    settle();
  }

  // The notice helper keeps a pointer to this log, so the log is declared first and destroyed
  // after it.
  std::vector<std::string> log;
  std::shared_ptr<FakeFileWindows> windows = std::make_shared<FakeFileWindows>();
  std::unique_ptr<test::KitWindow> w;
  std::unique_ptr<test::NoticeAnswers> notices;
  std::shared_ptr<AnsweringPedalWire> pedal1;
};

TEST_F(QorWriteSettingTest, TheNoticeComesFirstAndADeclineSendsNothing) {
  notices->risk = false;
  write(w->content, QorSetting::midiChannel, 5);
  notices->answer([this] { settle(); });
  EXPECT_EQ(log, std::vector<std::string>{"risk"});
  EXPECT_TRUE(pedal1->taken(0x11, 0x2A).empty());
  EXPECT_EQ(find("qor-message"), nullptr) << "a declined notice shows no error";

  // The decline is not held against the next attempt: the same write, now accepted, reaches the
  // pedal.
  notices->risk = true;
  write(w->content, QorSetting::midiChannel, 5);
  notices->answer([this] { settle(); });
  // The bytes are the command 11 2A, the setting 12 (18 in decimal, the MIDI channel) and the
  // value 05. The list has one entry, so the declined attempt left nothing behind.
  EXPECT_EQ(pedal1->taken(0x11, 0x2A), std::vector<std::string>{"11 2A 12 05"});
  EXPECT_EQ(find("qor-message"), nullptr);
}

TEST_F(QorWriteSettingTest, ARefusedWriteShowsTheSettingNotChanged) {
  // The write goes out as 11 2A 12 05; this key holds its first three bytes and leaves out the
  // value.
  pedal1->answers[Bytes{0x11, 0x2A, 18}] = {AnsweringPedalWire::Answer::nak, 2};
  write(w->content, QorSetting::midiChannel, 5);
  notices->answer([this] { settle(); });
  ASSERT_NE(find("qor-message"), nullptr);
  EXPECT_EQ(find<KitText>("qor-message-title")->text(), "MIDI channel not changed");
  // Only the beginning is compared, because the rest is the controller's own wording of the
  // refusal.
  EXPECT_TRUE(find<KitText>("qor-message-text")->text().startsWith("MIDI channel: refused"))
      << find<KitText>("qor-message-text")->text().toStdString();
}

TEST_F(QorWriteSettingTest, AViewGoneDuringTheNoticeWritesNothing) {
  auto* view = new QWidget(w->content);
  view->show();
  write(view, QorSetting::midiChannel, 5);
  // The view is deleted while the notice still waits, so the answer arrives in a flow whose view
  // no longer exists.
  delete view;
  notices->answer([this] { settle(); });
  EXPECT_TRUE(pedal1->taken(0x11, 0x2A).empty());
}

// The view goes during each await of the write path (the notice, then the pedal's refusal of the
// write): the flow ends quietly right there, and a refusal shows nothing without its view.
TEST_F(QorWriteSettingTest, AViewGoneDuringAnAwaitEndsTheWriteQuietlyWithoutAMessage) {
  pedal1->answers[Bytes{0x11, 0x2A, 18}] = {AnsweringPedalWire::Answer::nak, 2};
  struct Case {
    const char* name;
    bool checked;  // the write whose answer the caller awaits
    // True drops the view before the notice is answered, false after the write has gone out but
    // before its refusal is handled.
    bool goneAtTheNotice;
  };
  const Case cases[] = {{"a write, during the notice", false, true},
                        {"a write, during the pedal's answer", false, false},
                        {"a checked write, during the notice", true, true},
                        {"a checked write, during the pedal's answer", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pedal1->heard.clear();
    // The QPointer turns null when the widget is destroyed, which lets the test confirm the drop
    // and avoid repeating it.
    QPointer<QWidget> view = new QWidget(w->content);
    view->show();
    // Both pointers share one outcome for a checked write. For the other kind the second stays
    // null, and the check of its value is skipped.
    std::shared_ptr<test_support::Ending> ended;
    std::shared_ptr<test_support::Outcome<bool>> checked;
    if (c.checked) {
      checked = begin(qorWriteSettingChecked(view, *container, QorSetting::midiChannel, 5));
      ended = checked;
    } else {
      ended = begin(qorWriteSettingFromUi(view, *container, QorSetting::midiChannel, 5));
    }
    settle();
    const auto drop = [&view] {
      view->deleteLater();
      // Delivers the deferred delete at once, so the view is gone at this exact point of the flow
      // and not at some later turn of the event loop.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_FALSE(view);
    };
    if (c.goneAtTheNotice) drop();
    notices->answer([&] {
      // The notice's answer comes on the next turn; the write then waits for the pedal.
      w->clock->flush();
      // The test of view keeps a second run of this callback from dropping a view that has already
      // gone.
      if (!c.goneAtTheNotice && view) drop();
      settle();
    });
    settle();
    EXPECT_TRUE(ended->done);
    EXPECT_EQ(ended->error, "");
    if (checked) {
      // A caller of the checked write gets false in both cases, with no exception, whether the
      // write was never sent or was refused.
      EXPECT_EQ(checked->value, false);
    }
    EXPECT_EQ(pedal1->taken(0x11, 0x2A).empty(), c.goneAtTheNotice) << "a write sent before the view went stands";
    EXPECT_EQ(find("qor-message"), nullptr);
  }
}

TEST_F(QorWriteSettingTest, ExportWritesTheBuiltInMapUnderItsLabelsNameAndReadsBack) {
  const QorMidiTable& generic = qorMidiGenericTable();
  const std::string name = label(QorMidiMapKind::generic);
  // One path is queued and the first export uses it up, so the second export finds no answer,
  // which counts as a cancelled window.
  windows->saveAnswers.push_back("/maps/Generic-MIDI.cvmidimap.json");
  detach(qorExportMidiMap(w->content, *container, name, qorMidiMapToJson(name, generic.options, generic.entries)));
  settle();
  ASSERT_EQ(windows->saveWindows.size(), 1u);
  EXPECT_EQ(windows->saveWindows[0].title, "Save the MIDI map");
  EXPECT_EQ(windows->saveWindows[0].suggestedName, "Generic-MIDI.cvmidimap.json");
  EXPECT_EQ(windows->saveWindows[0].extensions, std::vector<std::string>{"json"});
  const Bytes& saved = windows->files.at("/maps/Generic-MIDI.cvmidimap.json");
  // Reading the file back proves that entries and options survive the round trip without fixing
  // the exact JSON text.
  const QorMidiMapRead read = qorMidiMapFromJson(std::string(saved.begin(), saved.end()));
  ASSERT_TRUE(read.map.has_value());
  EXPECT_EQ(read.map->entries, generic.entries);
  EXPECT_EQ(read.map->options, generic.options);
  EXPECT_EQ(find("qor-message"), nullptr) << "a written file is not announced";

  // A cancelled window ends quietly; a failed write says so.
  detach(qorExportMidiMap(w->content, *container, name, "{}"));
  settle();
  EXPECT_EQ(find("qor-message"), nullptr);
  windows->saveAnswers.push_back("/maps/again.json");
  // A path is queued this time, so the export gets past the window and fails at the writing
  // itself.
  windows->writeError = "disk full";
  detach(qorExportMidiMap(w->content, *container, name, "{}"));
  settle();
  ASSERT_NE(find("qor-message"), nullptr);
  EXPECT_EQ(find<KitText>("qor-message-title")->text(), "MIDI map not saved");
  EXPECT_TRUE(find<KitText>("qor-message-text")->text().contains("disk full"));
}

}  // namespace
}  // namespace zumbralo::testing
