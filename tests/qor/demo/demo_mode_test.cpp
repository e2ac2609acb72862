/*
 * Checks how demo mode is set up from launch parameters and from the chosen pedal variant. The
 * readers turn arguments into settings, qorMockPedalProvider builds a virtual pedal from them, and
 * demoEngineProvider supplies the stock pedal behind it. The provider tests run on a virtual
 * clock, so asynchronous work moves on only when a test advances it. Launch parameters have to be
 * in place before the providers are read.
 */
#include "zumbralo/qor/demo/demo_mode.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "tests/qor/demo/launched_with.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_launch_params.h"
#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

using testing::LaunchedWith;

// All four readers run on each argument list, so a case also shows that one parameter leaves the
// others at their defaults.
TEST(DemoLaunchParameters, EachReaderGivesItsDefaultForWhatItCannotUse) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> tapMs;
    std::optional<int> theme;
    int faults;
    std::optional<std::string> battery;
  };
  // The tap period is given in seconds and read in milliseconds: 30 gives 30,000. "0", "OFF" and
  // an empty value mean off, 5 and 120 are taken as they are, and 4, 121 or a word fall back to
  // 20,000. Themes 0 and 5 are taken, -1 and 6 are not. "upload" counts in any case but only as
  // the whole word, and the battery text is passed on unread.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, 0, std::nullopt},
      {{"qortapdemo=0", "qortheme=5", "qorfault=Upload", "qorbatt=3700c"}, std::nullopt, 5, 1, "3700c"},
      {{"qortapdemo=OFF", "qortheme=6", "qorfault=uploads"}, std::nullopt, std::nullopt, 0, std::nullopt},
      {{"qortapdemo=", "qortheme=-1", "qorfault=UPLOAD"}, std::nullopt, std::nullopt, 1, std::nullopt},
      {{"qortapdemo=30", "qortheme=0"}, 30'000, 0, 0, std::nullopt},
      {{"qortapdemo=5", "qortheme=x"}, 5'000, std::nullopt, 0, std::nullopt},
      {{"qortapdemo=120"}, 120'000, std::nullopt, 0, std::nullopt},
      {{"qortapdemo=4"}, 20'000, std::nullopt, 0, std::nullopt},
      {{"qortapdemo=121"}, 20'000, std::nullopt, 0, std::nullopt},
      {{"qortapdemo=fast"}, 20'000, std::nullopt, 0, std::nullopt},
      {{"--qortapdemo"}, 20'000, std::nullopt, 0, std::nullopt},  // the flag's "1" is no period
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Lives for one round of the loop, so each case is read under its own arguments.
    LaunchedWith launched(c.args);
    EXPECT_EQ(initialTapDemoPeriodMs(), c.tapMs);
    EXPECT_EQ(initialDemoTheme(), c.theme);
    EXPECT_EQ(initialUploadFaults(), c.faults);
    EXPECT_EQ(initialDemoBattery(), c.battery);
  }
}

// Each test opens the container itself, after any launch parameters are set, and then picks a
// variant with choose().
class DemoModeProvidersTest : public ::testing::Test {
 protected:
  // The container goes first, and the clock then runs until idle, so work left over from disposal
  // finishes while the clock is still there.
  ~DemoModeProvidersTest() override {
    container.reset();
    test_support::runUntilIdle(*clock);
  }
  void choose(std::optional<QorMockVariant> variant) { container->set(qorDemoProvider, variant); }
  // Starts the provider's future and advances by 0 ms, which runs what is due without moving time.
  // A build that did not finish is reported here and gives null, so callers ASSERT before they use
  // the result.
  std::shared_ptr<DemoPresetEngine> engine() {
    const auto out = test_support::start(clock, container->future(demoEngineProvider));
    clock->advance(0ms);
    EXPECT_TRUE(out->done) << out->error;
    return out->value.value_or(nullptr);
  }
  void open() {
    // The deleter does nothing because the fixtures own the assets; this pointer only lends them
    // to the provider.
    const std::shared_ptr<const DataAssets> assets(&fixtures::shippedAssets(), [](const DataAssets*) {});
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideClock(clock), dataAssetsProvider.overrideWithValue(assets)});
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<ProviderContainer> container;
};

// Theme 5 has to reach setting 1 and the one upload fault has to be armed. The seeded slots carry
// the demo tables' names, and IR slot 9 is the one left unused.
TEST_F(DemoModeProvidersTest, TheVirtualPedalIsSeededAndTunedByTheLaunchParameters) {
  LaunchedWith launched({"qortheme=5", "qorfault=upload"});
  open();
  choose(QorMockVariant::qor12);
  const std::shared_ptr<MockQorPedal> pedal = container->read(qorMockPedalProvider);
  ASSERT_TRUE(pedal->info());
  EXPECT_EQ(pedal->info()->setting(1), 5);
  EXPECT_EQ(pedal->uploadFaults(), 1);
  for (int i = 0; i < MockQorPedal::kSlots; ++i) {
    SCOPED_TRACE(i);
    const auto index = static_cast<std::size_t>(i);
    EXPECT_EQ(pedal->slotName(QorKind::ir, i), kDemoIrSlotNames[index]);
    EXPECT_EQ(pedal->slotName(QorKind::clone, i), kDemoCloneSlotNames[index]);
    EXPECT_EQ(pedal->slotUsed(QorKind::ir, i), i != 9);
    EXPECT_TRUE(pedal->slotUsed(QorKind::clone, i));
  }

  // A new choice builds a new pedal and closes the earlier one. The test still holds that one
  // through its own pointer, so it can ask whether it was closed.
  choose(QorMockVariant::stock);
  const std::shared_ptr<MockQorPedal> stock = container->read(qorMockPedalProvider);
  EXPECT_FALSE(stock->info()) << "a stock pedal has no theme to set";
  EXPECT_TRUE(pedal->isClosed()) << "the pedal of the earlier choice is closed";
  choose(std::nullopt);
  // With no variant chosen the provider falls back to qor15; a pedal created directly serves as
  // the yardstick for the version.
  EXPECT_EQ(container->read(qorMockPedalProvider)->info()->version, create(QorMockVariant::qor15, clock)->info()->version);
}

// Keeping the engine means keeping the user's demo presets, so identity of the pointer is what
// counts. It survives a change of firmware within one family and edition and is replaced at any
// other change in these steps.
TEST_F(DemoModeProvidersTest, TheStockPedalIsKeptWithinAFamilyAndEditionOnly) {
  open();
  choose(QorMockVariant::emberCrateQor15);
  const std::shared_ptr<DemoPresetEngine> ec = engine();
  ASSERT_TRUE(ec);
  EXPECT_TRUE(ec->isEmberCrate());
  choose(QorMockVariant::emberCrateQor06);
  EXPECT_EQ(engine(), ec) << "another Ember Crate keeps its presets";

  struct Step {
    QorMockVariant variant;
    bool kept;
  };
  const Step steps[] = {
      {QorMockVariant::qor15, false},    // another family
      {QorMockVariant::qor05, true},
      {QorMockVariant::namQor, false},   // the NAM edition's presets are its own
      {QorMockVariant::namQorFx, true},
      {QorMockVariant::qor12, false},    // and a Cinder Vane after it gets stock presets again
      {QorMockVariant::torvane2Qor15, false},
      {QorMockVariant::torvane2Stock, true},
  };
  // Moves on with every step, so kept compares with the variant just before and not with the first
  // one.
  std::shared_ptr<DemoPresetEngine> last = ec;
  for (const Step& step : steps) {
    SCOPED_TRACE(name(step.variant));
    choose(step.variant);
    const std::shared_ptr<DemoPresetEngine> now = engine();
    ASSERT_TRUE(now);
    EXPECT_EQ(now == last, step.kept);
    EXPECT_EQ(now->isTorvane2(), torvane2(step.variant));
    EXPECT_EQ(now->isEmberCrate(), emberCrate(step.variant));
    last = now;
  }
  choose(std::nullopt);
  EXPECT_NE(engine(), last) << "demo mode off";
}

// The engine's build waits for the assets, and the transport holds the future of that build.
// Finishing the load must complete this future without the provider announcing a new value, since
// a new value would rebuild whatever depends on it.
TEST_F(DemoModeProvidersTest, TheDemoTransportWaitsForTheStockPedalWithoutBeingRebuilt) {
  // Holds the asset load open until the test completes it, which makes the waiting state visible.
  Completer<std::shared_ptr<const DataAssets>> loading;
  container = std::make_unique<ProviderContainer>(std::vector<Override>{
      overrideClock(clock), dataAssetsProvider.overrideWith([loading](Ref&) -> QCoro::Task<std::shared_ptr<const DataAssets>> {
        co_return co_await loading;
      })});
  choose(QorMockVariant::qor15);
  const DemoEngineFuture building = container->read(demoEngineBuildProvider);
  EXPECT_FALSE(building.isCompleted());
  int builds = 0;
  // The subscription must stay in scope, and it is made after the first read, so it counts later
  // changes only.
  Subscription watching = container->listen(demoEngineBuildProvider, [&](const DemoEngineFuture*, const DemoEngineFuture&) { ++builds; });
  loading.complete(std::shared_ptr<const DataAssets>(&fixtures::shippedAssets(), [](const DataAssets*) {}));
  // The completed load is picked up when the clock runs its due work, so the future is checked
  // after this.
  clock->advance(0ms);
  EXPECT_TRUE(building.isCompleted());
  EXPECT_EQ(builds, 0) << "the end of the build is no new build";
  ASSERT_TRUE(engine());
}

// The names are fed to the same detection that a real device name goes through. A changed demo
// name has to stay recognisable there, or the app would not know the family.
TEST(DemoDeviceNames, NameTheFamilyAsTheModelDetectionKnowsIt) {
  EXPECT_EQ(demoDeviceNameOf(QorMockVariant::emberCrateStock), "Ember Crate (demo)");
  EXPECT_EQ(demoDeviceNameOf(QorMockVariant::torvane2Qor02), "Torvane 2 (demo)");
  EXPECT_EQ(demoDeviceNameOf(QorMockVariant::namQorShed), "Cinder Vane (demo)");
  EXPECT_EQ(demoDeviceNameOf(QorMockVariant::stock), "Cinder Vane (demo)");
  const DeviceCapabilities& capabilities = fixtures::shippedAssets().capabilities;
  EXPECT_EQ(capabilities.detect(TransportKind::usb, "Ember Crate (demo)"), DeviceModel::emberCrate);
  EXPECT_EQ(capabilities.detect(TransportKind::usb, "Torvane 2 (demo)"), DeviceModel::torvane2);
  EXPECT_EQ(capabilities.detect(TransportKind::usb, "Cinder Vane (demo)"), DeviceModel::cinderVane);
}

}  // namespace
}  // namespace zumbralo
