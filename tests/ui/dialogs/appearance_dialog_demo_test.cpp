// The appearance dialog against the virtual Cinder Vane on the custom firmware: a tapped screen
// theme is written to the pedal, and the dialog follows the theme the pedal then reports.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "tests/ui/kit/kit_window.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/dialogs/appearance_dialog.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Runs the app's providers on a virtual clock with the shipped assets. The wall clock starts at a
// fixed date and moves with that same virtual clock, so times are the same on every run. A test
// calls connect() first, then builds the window and opens the dialog on the connected container.
class AppearanceDialogDemoTest : public ::testing::Test {
 protected:
  AppearanceDialogDemoTest() {
    // The deleter does nothing because the pointer borrows the object behind shippedAssets() and
    // must not free it.
    const std::shared_ptr<const DataAssets> assets(&fixtures::shippedAssets(), [](const DataAssets*) {});
    const std::shared_ptr<VirtualClock> c = clock;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(clock), dataAssetsProvider.overrideWithValue(assets),
        wallClockProvider.overrideWithValue(
            WallClock([c] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count()); })),
        transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
          // The demo connection has to work without this factory, so a call to it throws instead
          // of reaching for hardware.
          throw std::logic_error("a real transport was built in demo mode");
        }))});
  }
  ~AppearanceDialogDemoTest() override {
    // The window goes before the container, because the dialog in it was given a reference to that
    // container. The clock then runs until idle, so that work still waiting on it can finish.
    w.reset();
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  // Waits up to 60 virtual seconds for the connection, then gives it 2 more to settle. A failed
  // ASSERT here leaves this helper but not the test that called it.
  void connect(QorMockVariant variant) {
    container->set(qorDemoProvider, std::optional<QorMockVariant>(variant));
    const auto out = test_support::start<void>(clock, connectDemo(*container));
    test_support::runUntil(*clock, [&] { return out->done; }, 60s);
    ASSERT_TRUE(out->done);
    clock->advance(2s);
  }
  AppearanceChip* theme(int id) const {
    return w->window->findChild<AppearanceChip*>("appearance-theme-" + QString::number(id));
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<test::KitWindow> w;
};

TEST_F(AppearanceDialogDemoTest, ATappedThemeReachesThePedalAndTheDialogFollowsIt) {
  connect(QorMockVariant::qor15);
  ASSERT_TRUE(container->read(screenThemeFollowsPedalProvider));
  const int before = container->read(screenThemeIdProvider);
  // Picks a theme that differs from the current one, so the tap is a real change: 4 gives 2, and 0
  // gives 4.
  const int chosen = before == 4 ? 2 : 4;
  // The user accepted the risk of writing to the pedal before.
  container->read(appearancePrefsProvider)->acknowledgeRiskNotice();
  w = std::make_unique<test::KitWindow>(QSize{900, 900}, false, "graphite", 0, clock);
  detach(showAppearanceDialog(w->content, *container), "appearance dialog");
  w->advance(DialogLayer::transition);
  ASSERT_TRUE(theme(chosen));
  EXPECT_TRUE(theme(chosen)->tappable());
  QTest::mouseClick(theme(chosen), Qt::LeftButton, {}, {10, 10});
  // Time for the write to reach the virtual pedal and for the theme it reports to come back to the
  // dialog.
  w->advance(5s);
  EXPECT_EQ(container->read(screenThemeIdProvider), chosen);
  EXPECT_TRUE(theme(chosen)->params().selected);
  EXPECT_FALSE(theme(before)->params().selected);
  EXPECT_FALSE(w->window->findChild<QWidget*>("style-not-changed-title")) << "the pedal took it";
  EXPECT_TRUE(w->window->findChild<KitText*>("appearance-footer")
                  ->text()
                  .endsWith(QString::fromStdString(ScreenTheme::byId(chosen).name)));
}

}  // namespace
}  // namespace zumbralo
