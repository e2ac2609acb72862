// The settings watcher view: it holds its child as it is, runs on the periods it is given, and
// re-checks the pedal each time the application comes back to the front, and only then.
#include "zumbralo/ui/qor/qor_settings_watcher.h"

#include <gtest/gtest.h>

#include "tests/qor/scripted_qor_wire.h"
#include "tests/ui/qor/block_action_fakes.h"
#include "tests/support/clock_environment.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_app_version.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Takes the place of the version notifier so that the test counts calls to check() and nothing
// else. check() never suspends, so the count is right as soon as the watcher has called it.
class CountingVersionCheck final : public QorAppVersionNotifier {
 public:
  std::optional<std::string> build(Ref&) override { return std::nullopt; }
  QCoro::Task<void> check() override {
    ++checks;
    co_return;
  }
  int checks = 0;
};

TEST(QorSettingsWatcherTest, TheApplicationBackInFrontChecksOnceForEachReturn) {
  // Stands outside the block below because it is still needed to run what is left over once the
  // container is gone.
  auto clock = std::make_shared<VirtualClock>();
  {
    ProviderContainer container({overrideClock(clock),
                                 qorWireProvider.overrideWithValue(std::make_shared<testing::ScriptedQorWire>(clock)),
                                 inboundProvider.overrideWithValue(std::make_shared<Broadcast<InboundMessagePtr>>()),
                                 qorAppVersionProvider.overrideWith([] { return std::make_unique<CountingVersionCheck>(); }),
                                 qorScenesProvider.overrideWith([] { return std::make_unique<test::RecordingScenes>(); })});
    // Made without a parent: the watcher becomes its parent and so deletes it, and the test must
    // not.
    auto* child = new QWidget;
    auto watcher = std::make_unique<QorSettingsWatcher>(
        container, QorSettingsWatcher::Periods{.info = 20s, .load = 2s, .battery = 60s}, child);
    EXPECT_EQ(child->parentWidget(), watcher.get());
    EXPECT_EQ(watcher->periods().info, 20s);
    // The cast holds only because the override above builds a CountingVersionCheck.
    const auto checks = [&] { return static_cast<CountingVersionCheck&>(container.notifier(qorAppVersionProvider)).checks; };

    struct Step {
      Qt::ApplicationState state;
      int checks;
    };
    // The counts add up over the steps. The second Active in a row stays at 1, since the
    // application never left the front; after Hidden and after Suspended, Active counts again,
    // giving 2 and then 3.
    for (const Step& step : {Step{Qt::ApplicationInactive, 0}, Step{Qt::ApplicationActive, 1},
                             Step{Qt::ApplicationActive, 1}, Step{Qt::ApplicationHidden, 1},
                             Step{Qt::ApplicationActive, 2}, Step{Qt::ApplicationSuspended, 2},
                             Step{Qt::ApplicationActive, 3}}) {
      watcher->applicationStateChanged(step.state);
      EXPECT_EQ(checks(), step.checks) << step.state;
    }
    // The watcher goes before the container it was built with.
    watcher.reset();
  }
  test_support::runUntilIdle(*clock);
}

}  // namespace
}  // namespace zumbralo
