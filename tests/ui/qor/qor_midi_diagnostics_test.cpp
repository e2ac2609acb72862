// The link diagnostics panel over the preset editor's fake pedal: what it shows, its redraw each
// second, and the three copies on the fake clipboard.
#include "zumbralo/ui/qor/qor_midi_diagnostics.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/platform/clipboard.h"
#include "zumbralo/platform/fake_clipboard.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Fixture in which the window, the panel's timer and the wall clock all run on sharedClock, so
// redraws, ages and log times are exact. The constructor opens the editor with its overrides,
// connects the device, logs two lines and only then builds the panel, so its first drawing already
// has all of this.
class QorMidiDiagnosticsTest : public state_test::PresetEditorTest {
 protected:
  QorMidiDiagnosticsTest() {
    // The lambda holds its own shared pointer to the clock instead of capturing this. Wall time is
    // 10:00 plus the milliseconds run so far, so w->advance(1s) gives 10:00:01.000.
    const std::shared_ptr<VirtualClock> c = sharedClock;
    open({clipboardProvider.overrideWithValue(std::shared_ptr<Clipboard>(clipboard)),
          wallClockProvider.overrideWithValue(
              WallClock([c] { return QDateTime(QDate(2026, 12, 19), QTime(10, 0)).addMSecs(c->now().count()); }))});
    set(connectionStateProvider, true);
    set(connectedDeviceNameProvider, std::optional<std::string>("Cinder Vane"));
    // One line from each source, both stamped 10:00:00: the diagnostics keep just the "link:"
    // line, while the log copy has both.
    container->notifier(linkLogProvider).add("link: sync: connect start (usb)");
    container->notifier(linkLogProvider).add("qor: probe 12 28");
    w = std::make_unique<test::KitWindow>(QSize{900, 800}, false, "graphite", 0, sharedClock);
    panel = w->add(new QorMidiDiagnostics(*container));
    // A height of zero or less means that the layout gives no height for this width; 500 then
    // stands in, so that the buttons have room to be clicked.
    panel->resize(700, panel->heightForWidth(700) > 0 ? panel->heightForWidth(700) : 500);
  }
  ~QorMidiDiagnosticsTest() override { w.reset(); }

  // The key is the Qt object name. It must exist, because label() and press() use the result
  // without a null check.
  ZumbButton* button(const char* key) const { return panel->findChild<ZumbButton*>(key); }
  QString label(const char* key) const { return button(key)->params().label; }
  // Settles after the click so that the outcome of the copy has reached the labels and the note
  // before a test reads them.
  void press(const char* key) {
    QTest::mouseClick(button(key), Qt::LeftButton, {}, {10, 10});
    w->settle();
  }

  // The same object is handed to clipboardProvider, so a test can read the copied texts and make
  // the clipboard refuse. Member initialisers run before the constructor body, so it is ready for
  // open().
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::unique_ptr<test::KitWindow> w;
  QorMidiDiagnostics* panel = nullptr;
};

TEST_F(QorMidiDiagnosticsTest, ShowsTheCountersButNeitherTheHeadingNorTheLinkLines) {
  const QString shown = panel->shownLines();
  EXPECT_TRUE(shown.startsWith("transport: usb, connected (\"Cinder Vane\")\nbackend: native app: ")) << shown.toStdString();
  EXPECT_TRUE(shown.contains("\nhalf-duplex: on (idle 15 ms after the pedal's last message, reply wait 250 ms, gap 8 ms)"));
  EXPECT_FALSE(shown.contains("MIDI diagnostics ("));
  EXPECT_FALSE(shown.contains("last link log lines:"));
  EXPECT_TRUE(QString::fromStdString(panel->diagnostics()).endsWith("last link log lines:\n10:00:00  link: sync: connect start (usb)"))
      << "copied, not shown";
  EXPECT_EQ(panel->note()->text(),
            "Paste it into a report: the counters, the backend, the QOR log, the last frames on the link.");
}

TEST_F(QorMidiDiagnosticsTest, RedrawsEverySecondWithFreshAges) {
  const std::string before = panel->diagnostics();
  EXPECT_NE(before.find("(2026-12-19T10:00:00.000)"), std::string::npos);
  w->advance(1s);
  EXPECT_EQ(panel->ticks(), 1);
  EXPECT_NE(panel->diagnostics().find("(2026-12-19T10:00:01.000)"), std::string::npos);
  set(connectionStateProvider, false);
  // The clock has not moved since the connection changed, so this redraw cannot come from the
  // one-second timer.
  EXPECT_TRUE(panel->shownLines().startsWith("transport: usb, not connected")) << "at once on a change";
}

TEST_F(QorMidiDiagnosticsTest, EachCopyMarksItsButtonUntilTheNext) {
  press("qor-diagnostics-copy-log");
  ASSERT_EQ(clipboard->texts().size(), 1u);
  EXPECT_EQ(clipboard->texts().back(), "10:00:00  link: sync: connect start (usb)\n10:00:00  qor: probe 12 28");
  EXPECT_EQ(label("qor-diagnostics-copy-log"), "Copied");
  EXPECT_EQ(label("qor-diagnostics-copy"), "Copy diagnostics");
  EXPECT_EQ(label("qor-diagnostics-copy-all"), "Copy all for a bug report");
  w->advance(5s);
  EXPECT_EQ(label("qor-diagnostics-copy-log"), "Copied") << "time does not reset the mark";

  press("qor-diagnostics-copy");
  // Comparing with a fresh diagnostics() call works because no virtual time is advanced in
  // between; a second more would change the time in the text.
  EXPECT_EQ(clipboard->texts().back(), panel->diagnostics());
  EXPECT_EQ(label("qor-diagnostics-copy"), "Copied");
  EXPECT_EQ(label("qor-diagnostics-copy-log"), "Copy log");

  press("qor-diagnostics-copy-all");
  const std::string report = clipboard->texts().back();
  // rfind with position 0 can match only at the start, so a result of 0 means that the report
  // begins with this text. The frames after it are left unchecked.
  EXPECT_EQ(report.rfind("Helvaran QOR bug report\nbuild: (local build, no id)\nweb app: Web app 1.5\n\n== MIDI diagnostics ==\n" +
                             panel->diagnostics() + "\n\n== last frames on the link (oldest first) ==\n",
                         0),
            0u);
  EXPECT_NE(report.find("\n== QOR log (2 lines) ==\n10:00:00  link: sync"), std::string::npos);
  EXPECT_EQ(label("qor-diagnostics-copy-all"), "Copied");

  // A refused copy also takes the mark off the button that had it, here "Copy all", so a stale
  // "Copied" cannot be read as success.
  clipboard->setAccepting(false);
  press("qor-diagnostics-copy-log");
  EXPECT_EQ(label("qor-diagnostics-copy"), "Copy diagnostics");
  EXPECT_EQ(label("qor-diagnostics-copy-log"), "Copy log");
  EXPECT_EQ(label("qor-diagnostics-copy-all"), "Copy all for a bug report");
  EXPECT_EQ(panel->note()->text(),
            "The browser did not allow copying (the page needs the focus): click the button again.");
}

}  // namespace
}  // namespace zumbralo
