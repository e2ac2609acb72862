// The risk and Bluetooth upload notices over a real settings file: what they store, when they
// show, and that callers asking while a dialog is open share its one answer.
#include "zumbralo/ui/kit/qor_notices.h"

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/transport_kind.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using test::KitWindow;

// The settings file in the temporary folder outlives start(), which is how a test plays a restart.
// A task started by risk() or ble() keeps a reference to the container that start() destroys, so
// notices are answered before start() is called again.
class QorNoticesTest : public ::testing::Test {
 protected:
  QorNoticesTest() { start(); }

  // The app as it starts: the preferences read from the settings file.
  void start(TransportKind kind = TransportKind::ble, bool demo = false) {
    container.reset();
    prefs = std::make_shared<AppearancePrefs>(std::make_shared<SettingsPreferencesStore>(path()));
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(w.clock), appearancePrefsProvider.overrideWithValue(prefs),
        qorDemoActiveProvider.overrideWithValue(demo)});
    container->set(transportKindProvider, kind);
  }
  std::string path() const { return dir.filePath("prefs.ini").toStdString(); }
  // What a fresh read of the file says.
  std::optional<bool> stored(const char* key) const { return SettingsPreferencesStore(path()).getBool(key); }

  using Answer = std::shared_ptr<std::optional<bool>>;
  // Starts the check as a detached task and lets a dialog open fully. The result stays empty while
  // a dialog waits for the user, and is already set on return when no dialog was needed.
  Answer risk() {
    auto out = std::make_shared<std::optional<bool>>();
    detach([](QWidget* context, ProviderContainer& c, Answer a) -> QCoro::Task<void> {
      *a = co_await ensureQorRiskAcknowledged(context, c);
    }(w.content, *container, out));
    settle();
    return out;
  }
  Answer ble() {
    auto out = std::make_shared<std::optional<bool>>();
    detach([](QWidget* context, ProviderContainer& c, Answer a) -> QCoro::Task<void> {
      *a = co_await ensureBleUploadAcknowledged(context, c);
    }(w.content, *container, out));
    settle();
    return out;
  }
  // A closing dialog stays in the window's tree while it fades and has the same keys as a new one,
  // so its layer is skipped.
  template <typename T = QWidget>
  T* find(const char* key) const {
    for (DialogLayer* layer : w.window->findChildren<DialogLayer*>()) {
      if (layer->closing()) continue;
      if (T* found = layer->findChild<T*>(key)) return found;
    }
    return nullptr;
  }
  // Counts the layers instead of stopping at the first, so that a second dialog opened by mistake
  // would show as 2.
  int open(const char* key) const {
    int n = 0;
    for (DialogLayer* layer : w.window->findChildren<DialogLayer*>()) {
      if (!layer->closing() && layer->findChild<QWidget*>(key)) ++n;
    }
    return n;
  }
  void press(const char* key) {
    QWidget* target = find(key);
    // A failed ASSERT returns from press() alone; the test that called it goes on, with the
    // failure recorded.
    ASSERT_TRUE(target) << key;
    QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(target->width() / 2, target->height() / 2));
    settle();
  }
  // The first pass lets waiting work open or close a dialog, the clock then moves through the
  // transition, and the last pass runs what was waiting for its end.
  void settle() {
    w.settle();
    w.advance(DialogLayer::transition);
    w.settle();
  }

  // The container is declared last and so destroyed first, while the window whose clock it was
  // given still exists.
  QTemporaryDir dir;
  KitWindow w{{900, 800}};
  std::shared_ptr<AppearancePrefs> prefs;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(QorNoticesTest, TheRiskNoticeShowsUntilItIsUnderstoodAndThenNeverAgain) {
  auto first = risk();
  EXPECT_EQ(open("qor-risk-dialog"), 1);
  // This tests whether there is an answer at all, not its value: an answer of false would fail
  // here too.
  EXPECT_FALSE(*first) << "waits for the user";
  EXPECT_EQ(find<KitText>("qor-risk-title")->text(), "Before you write to the pedal");
  EXPECT_EQ(find<KitText>("qor-risk-line-1")->text(), "⚠ AT YOUR OWN RISK. Unofficial, not affiliated with Helvaran.");
  EXPECT_EQ(find<KitText>("qor-risk-line-3")->text(), "Provided as is, without warranty.");
  EXPECT_TRUE(find<KitText>("qor-risk-line-3")->params().font.italic());
  // A click outside does not close it.
  QTest::mouseClick(w.window->findChild<DialogLayer*>(), Qt::LeftButton, {}, {3, 3});
  settle();
  EXPECT_EQ(open("qor-risk-dialog"), 1);

  press("qor-risk-cancel");
  // An empty optional does not equal false, so this also shows that the answer has come.
  EXPECT_EQ(*first, false);
  EXPECT_EQ(stored("qor_risk_notice_ack"), std::nullopt) << "Cancel stores nothing";

  auto second = risk();
  EXPECT_EQ(open("qor-risk-dialog"), 1) << "asks again at the next write";
  press("qor-risk-accept");
  EXPECT_EQ(*second, true);
  // Read through a new store, so the value must have reached the file and not just the memory of
  // prefs.
  EXPECT_EQ(stored("qor_risk_notice_ack"), true);

  start();  // a restart
  auto later = risk();
  // Nothing was pressed: the stored acknowledgement alone gives the answer.
  EXPECT_EQ(*later, true);
  EXPECT_EQ(open("qor-risk-dialog"), 0);
}

TEST_F(QorNoticesTest, WritesStartedWhileTheRiskDialogIsOpenShareItsAnswer) {
  // Cancel has to come first. Accepting stores the acknowledgement, after which no further dialog
  // would open in this test.
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "understood" : "cancelled");
    auto a = risk();
    // The second call finds the dialog open and waits for the same answer, so one press must
    // settle both.
    auto b = risk();
    EXPECT_EQ(open("qor-risk-dialog"), 1) << "one dialog, not two";
    press(accept ? "qor-risk-accept" : "qor-risk-cancel");
    EXPECT_EQ(*a, accept);
    EXPECT_EQ(*b, accept);
  }
}

TEST_F(QorNoticesTest, TheBluetoothNoticeIsDueOnlyOverBluetoothWithARealPedal) {
  struct Case {
    TransportKind kind;
    bool demo;
    bool due;
  } cases[] = {{TransportKind::ble, false, true}, {TransportKind::usb, false, false}, {TransportKind::ble, true, false},
               {TransportKind::usb, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << transportKindName(c.kind) << (c.demo ? " demo" : ""));
    start(c.kind, c.demo);
    // The plain query and the upload check below have to agree: where the query says no, ble()
    // answers true without asking.
    EXPECT_EQ(qorBleUploadNoticeDue(*container), c.due);
    auto answer = ble();
    if (c.due) {
      EXPECT_EQ(open("qor-ble-upload-dialog"), 1);
      // Closes the dialog and ends its task before the next case replaces the container.
      press("qor-ble-upload-cancel");
    } else {
      EXPECT_EQ(*answer, true) << "goes on without a dialog";
      EXPECT_EQ(open("qor-ble-upload-dialog"), 0);
    }
  }
}

TEST_F(QorNoticesTest, ContinueGoesOnAndOnlyWithDontShowAgainSwitchesTheAdviceOff) {
  auto first = ble();
  EXPECT_EQ(find<KitText>("qor-ble-upload-title")->text(), "Bluetooth connection");
  EXPECT_FALSE(find<ZumbToggle>("qorBleUploadDontShow")->params().value) << "off when the dialog opens";
  press("qor-ble-upload-continue");
  EXPECT_EQ(*first, true);
  EXPECT_EQ(stored("qor_ble_upload_hint_dismissed"), std::nullopt);

  // The switch on, then Cancel: nothing stored, the upload stops.
  auto second = ble();
  // Continue without the switch let the first upload go on but left the advice in force.
  ASSERT_EQ(open("qor-ble-upload-dialog"), 1) << "shows again at the next upload";
  press("qorBleUploadDontShow");
  EXPECT_TRUE(find<ZumbToggle>("qorBleUploadDontShow")->params().value);
  press("qor-ble-upload-cancel");
  EXPECT_EQ(*second, false);
  // The switch takes effect through Continue; on its own, followed by Cancel, it leaves no trace
  // in the file.
  EXPECT_EQ(stored("qor_ble_upload_hint_dismissed"), std::nullopt);

  // The label flips the switch too; Continue with it on switches the advice off for good.
  auto a = ble();
  auto b = ble();
  EXPECT_EQ(open("qor-ble-upload-dialog"), 1);
  press("qor-ble-upload-dont-show-label");
  EXPECT_TRUE(find<ZumbToggle>("qorBleUploadDontShow")->params().value);
  press("qor-ble-upload-continue");
  EXPECT_EQ(*a, true);
  // The second upload asked while the dialog was open and goes on with the first one's answer.
  EXPECT_EQ(*b, true);
  EXPECT_EQ(stored("qor_ble_upload_hint_dismissed"), true);
  // The new preferences know of the dismissal from the file alone.
  start();
  auto later = ble();
  EXPECT_EQ(*later, true);
  EXPECT_EQ(open("qor-ble-upload-dialog"), 0);
}

}  // namespace
}  // namespace zumbralo
