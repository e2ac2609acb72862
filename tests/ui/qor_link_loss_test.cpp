// The link-loss dialogs over the preset editor's fake pedal: what each shows, what its answer
// leads to, that a notice opens one dialog however often it is replaced, and that a closed
// dialog always clears its notice, so that the next loss is shown again.
#include "zumbralo/ui/qor_link_loss.h"

#include <memory>
#include <optional>

#include <gtest/gtest.h>

#include <QTest>

#include "tests/state/preset_editor_env.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The last field tells whether the app already tried to reopen the ports by itself. With true the
// dialog has the line about reopened ports, with false it leaves it out.
const LinkLostNotice kUsbNotice{TransportKind::usb, "no reply to 3 frames in a row", true};
const LinkLostNotice kBleNotice{TransportKind::ble, "the pedal stopped answering", false};

// Joins the preset editor's fake pedal and container to a real window. The link watch runs on a
// page inside that window, so a test drives it by setting a provider and reads the result from the
// dialog layers.
class QorLinkLossTest : public state_test::PresetEditorTest {
 protected:
  // The order matters: open() sets up the editor environment first, the window then takes over its
  // shared clock, and the watch comes last because it needs both the page and the container. With
  // one clock, advancing the window also moves the time the connection code sees.
  QorLinkLossTest() {
    open();
    w = std::make_unique<test::KitWindow>(QSize{900, 800}, false, "graphite", 0, sharedClock);
    page = new QWidget(w->content);
    watch = qorWatchLink(page, *container);
  }
  ~QorLinkLossTest() override {
    // Ends the watch while the window still exists. The page is a child of the window's content,
    // so resetting w first would destroy the page under a live subscription.
    watch.cancel();
    w.reset();
  }

  // The pages of the dialogs open now (not fading out) with `key`.
  int open(const char* key) const {
    int n = 0;
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      // A layer that is fading out is still a child of the window. Skipping it lets a test expect
      // 0 directly after a close and keeps a closing dialog from being counted beside its
      // successor.
      if (!layer->closing() && layer->findChild<QWidget*>(key)) ++n;
    }
    return n;
  }
  using PresetEditorTest::open;
  // Looks for a widget by object name and type in the layers that are not closing, and gives null
  // when there is none. A widget of that name but another type does not match, so text() finds
  // only KitText.
  template <typename T = QWidget>
  T* find(const char* key) const {
    for (DialogLayer* layer : w->window->findChildren<DialogLayer*>()) {
      if (layer->closing()) continue;
      if (T* found = layer->findChild<T*>(key)) return found;
    }
    return nullptr;
  }
  QString text(const char* key) const {
    auto* view = find<KitText>(key);
    // The placeholder turns a missing text into a readable mismatch in the test output instead of
    // a null dereference.
    return view ? view->text() : QString("<none>");
  }
  // Clicks the centre of the named widget and settles, so the expectations after it see the
  // finished outcome. ASSERT_TRUE leaves only this helper: the calling test goes on, with the
  // failure recorded.
  void press(const char* key) {
    QWidget* target = find(key);
    ASSERT_TRUE(target) << key;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
    settle();
  }
  // Settles once so that a pending open or close starts, runs the clock through the transition it
  // began, then settles again for the work that the end of the transition sets off, such as the
  // answer of a closed dialog.
  void settle() {
    w->settle();
    w->advance(DialogLayer::transition);
    w->settle();
  }
  // Publishes a notice the way the connection code does, through the provider, and waits until the
  // watch has reacted. An empty optional would clear it.
  void notify(std::optional<LinkLostNotice> notice) {
    set(linkLostNoticeProvider, std::move(notice));
    settle();
  }

  std::unique_ptr<test::KitWindow> w;
  // Owned by the window's content. A test may delete it to play a layout change, and has to make a
  // new page and a new watch before it expects another dialog.
  QWidget* page = nullptr;
  Subscription watch;
};

// Goes through three notices in turn: USB after a recovery attempt, Bluetooth, and USB without
// that attempt. Each is closed before the next, because a notice that arrives while a dialog is
// open gets none of its own.
TEST_F(QorLinkLossTest, AUsbNoticeShowsTheGuideAndABluetoothNoticeOnlyItsAdvice) {
  notify(kUsbNotice);
  ASSERT_EQ(open("qor-link-lost-dialog"), 1);
  EXPECT_EQ(text("qor-link-lost-title"), "Pedal not answering");
  // The expected colour comes from the theme in force at the title itself, so the check does not
  // depend on the colourway the window was made with.
  EXPECT_EQ(find<KitText>("qor-link-lost-title")->color(), qcolor(appTheme(find("qor-link-lost-title")).error));
  EXPECT_TRUE(text("qor-link-lost-well").startsWith("The pedal still receives commands but its replies don't reach"));
  EXPECT_EQ(text("qor-link-lost-reopened"), "The app already closed and reopened the MIDI ports: that did not help.");
  EXPECT_TRUE(text("qor-link-lost-guide").startsWith("Guide (Windows 11): Device Manager → your pedal"));
  EXPECT_EQ(text("qor-link-lost-report"), "For a report: About ⓘ → MIDI diagnostics → Copy all for a bug report.");
  EXPECT_EQ(text("qor-link-lost-details"), "Details: no reply to 3 frames in a row");
  // A click outside does not close it.
  QTest::mouseClick(w->window->findChild<DialogLayer*>(), Qt::LeftButton, {}, {3, 3});
  settle();
  EXPECT_EQ(open("qor-link-lost-dialog"), 1);
  press("qor-link-lost-close");
  EXPECT_EQ(open("qor-link-lost-dialog"), 0);
  EXPECT_EQ(read(linkLostNoticeProvider), std::nullopt) << "Close clears the notice";
  EXPECT_EQ(open("device-dialog"), 0) << "and does nothing else";

  notify(kBleNotice);
  ASSERT_EQ(open("qor-link-lost-dialog"), 1);
  EXPECT_EQ(text("qor-link-lost-well"),
            "The pedal is connected but not answering. Switch the pedal off and on, then press Connect. If it keeps "
            "happening, use a USB cable.");
  // The port line, the Windows guide and the diagnostics hint belong to the MIDI ports, which a
  // Bluetooth link does not use.
  EXPECT_FALSE(find("qor-link-lost-reopened"));
  EXPECT_FALSE(find("qor-link-lost-guide"));
  EXPECT_FALSE(find("qor-link-lost-report"));
  EXPECT_EQ(text("qor-link-lost-details"), "Details: the pedal stopped answering");
  press("qor-link-lost-close");

  // A USB notice without a soft recovery has no line about the reopened ports.
  notify(LinkLostNotice{TransportKind::usb, "gone", false});
  EXPECT_FALSE(find("qor-link-lost-reopened"));
  // The guide depends on the transport alone, so it stays although the line about reopened ports
  // is gone.
  EXPECT_TRUE(find("qor-link-lost-guide"));
  press("qor-link-lost-close");
}

// Presses the same button under both connection states. The notice is cleared in each case; only
// the disconnected state goes on to the device picker.
TEST_F(QorLinkLossTest, ReconnectOpensThePickerOnlyWhileNoPedalIsConnected) {
  set(connectionStateProvider, true);  // the pedal came back meanwhile
  notify(kUsbNotice);
  press("qorLinkLostReconnect");
  EXPECT_EQ(read(linkLostNoticeProvider), std::nullopt);
  EXPECT_EQ(open("device-dialog"), 0) << "a pedal that reconnected is left alone";

  set(connectionStateProvider, false);
  notify(kUsbNotice);
  press("qorLinkLostReconnect");
  EXPECT_EQ(read(linkLostNoticeProvider), std::nullopt);
  EXPECT_EQ(open("device-dialog"), 1) << "the device picker";
}

// The second notice reaches the provider while the first dialog is open. The dialog keeps the text
// it was opened with, and closing it empties the provider, so the Bluetooth notice does not pop up
// afterwards.
TEST_F(QorLinkLossTest, ANoticeThatReplacesAnotherOpensNoSecondDialog) {
  notify(kUsbNotice);
  notify(kBleNotice);
  EXPECT_EQ(open("qor-link-lost-dialog"), 1);
  EXPECT_EQ(text("qor-link-lost-details"), "Details: no reply to 3 frames in a row") << "the first one's";
  press("qor-link-lost-close");
  EXPECT_EQ(open("qor-link-lost-dialog"), 0);
  EXPECT_EQ(read(linkLostNoticeProvider), std::nullopt) << "cleared together with the first";
}

// A dialog lives in the window, not in the page that opened it, so it can outlast that page. If
// its closing cleared the notice only while the page was there, the old notice would stay behind
// and block the next one.
TEST_F(QorLinkLossTest, ADialogClosedAfterThePageWentStillClearsItsNoticeSoTheNextLossShows) {
  notify(kUsbNotice);
  ASSERT_EQ(open("qor-link-lost-dialog"), 1);
  // The page goes (another layout) while the dialog stays in the window.
  watch.cancel();
  // Deleted only after the watch is cancelled, so nothing reacts on its behalf any more. The
  // dialog layer is untouched, which is why the button can still be pressed.
  delete page;
  press("qorLinkLostReconnect");
  EXPECT_EQ(read(linkLostNoticeProvider), std::nullopt);
  EXPECT_EQ(open("device-dialog"), 0) << "the picker needs the page";

  // A fresh page and watch play the layout that replaced the old one. The notice set next has to
  // open a dialog through this new watch.
  page = new QWidget(w->content);
  watch = qorWatchLink(page, *container);
  notify(kBleNotice);
  EXPECT_EQ(open("qor-link-lost-dialog"), 1) << "the next loss is shown";
  press("qor-link-lost-close");

  // The same for a failed Bluetooth connect.
  set(bleConnectFailedProvider, std::optional<BleConnectException>(
                                    BleConnectException(BleConnectStep::gattConnect, "refused", false, false)));
  settle();
  ASSERT_EQ(open("qor-ble-connect-failed-dialog"), 1);
  watch.cancel();
  // No new page follows: the rest of the test reads only the provider, and the fixture's
  // destructor does not touch the page pointer.
  delete page;
  press("qor-ble-connect-failed-close");
  EXPECT_EQ(read(bleConnectFailedProvider), std::nullopt);
}

// The exception carries the step and a raw system text. The dialog is expected to name the step in
// words and to explain the dropped link in a sentence, so "Device NOT CONNECTED" does not appear
// in the details.
TEST_F(QorLinkLossTest, AFailedBluetoothConnectSaysWhereItStopped) {
  set(bleConnectFailedProvider, std::optional<BleConnectException>(BleConnectException(
                                    BleConnectStep::discoverServices, "Device NOT CONNECTED", true, false)));
  settle();
  ASSERT_EQ(open("qor-ble-connect-failed-dialog"), 1);
  EXPECT_EQ(text("qor-ble-connect-failed-title"), "Bluetooth connection failed");
  EXPECT_EQ(text("qor-ble-connect-failed-body"),
            "The Bluetooth connection stopped at: reading the pedal's Bluetooth services (no answer in time).");
  EXPECT_EQ(text("qorBleTipsTitle"), "On Windows, try:");
  EXPECT_EQ(text("qor-ble-tip-1"),
            "•  If the pedal is paired in Windows Settings → Bluetooth & devices, remove it there, then try again.");
  EXPECT_EQ(text("qor-ble-tip-4"), "•  USB is recommended anyway, especially for IR / Clone uploads.");
  EXPECT_EQ(text("qor-ble-connect-failed-details"),
            "Details: the pedal dropped the Bluetooth link while the device was reading its services");
  // Retry both clears the failure and opens the picker. No pedal is connected in this test, so
  // nothing holds the picker back.
  press("qorBleConnectRetry");
  EXPECT_EQ(read(bleConnectFailedProvider), std::nullopt);
  EXPECT_EQ(open("device-dialog"), 1) << "Try again opens the picker";
}

// Comes at the dialog from the connection code instead of setting the notice by hand: first
// through the handler for a lost USB port, then through the service's link-lost stream. Both have
// to end in the same notice provider and open one dialog.
TEST_F(QorLinkLossTest, AVanishedUsbPortAndALinkHealthLossEachShowTheirDialogOnce) {
  set(connectionStateProvider, true);
  pedal.silent = true;  // the replies no longer reach the app: the soft recovery fails
  // The handler is a coroutine that waits on the fake clock, so it is run with a limit of two
  // minutes. The done check below tells a handler that finished from one that ran into the limit.
  auto lost = run(qorHandleUsbPortLost(*container), 2min);
  ASSERT_TRUE(lost->done);
  settle();
  // Asserts before the dereference: without a notice the next line would read an empty optional.
  ASSERT_TRUE(read(linkLostNoticeProvider));
  EXPECT_EQ(read(linkLostNoticeProvider)->reason, kUsbPortLostReason);
  EXPECT_EQ(open("qor-link-lost-dialog"), 1);
  EXPECT_EQ(text("qor-link-lost-details"), QString("Details: ") + kUsbPortLostReason);
  press("qor-link-lost-close");
  EXPECT_EQ(open("qor-link-lost-dialog"), 0);

  // The link health's verdict goes the same way, with its own reason.
  set(connectionStateProvider, true);
  // Adding to the stream returns at once and leaves no task to wait for, so the test runs the
  // clock until the notice turns up, or for two minutes at most. The assertion after it catches
  // the second case.
  service()->linkLost().add(LinkLost{"no reply to 3 frames in a row"});
  test_support::runUntil(clock, [this] { return read(linkLostNoticeProvider).has_value(); }, 2min);
  settle();
  ASSERT_TRUE(read(linkLostNoticeProvider));
  EXPECT_EQ(read(linkLostNoticeProvider)->reason, "no reply to 3 frames in a row");
  EXPECT_EQ(open("qor-link-lost-dialog"), 1);
  press("qor-link-lost-close");
}

}  // namespace
}  // namespace zumbralo
