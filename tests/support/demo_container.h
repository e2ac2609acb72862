// The app state of a test on demo mode's virtual pedals: the test's virtual clock, the shipped
// data assets, a wall clock that reads 10:00 on 6 May 2024 when the virtual clock starts and moves
// with it (so dated names and log lines come out the same on every run), and a transport factory
// that fails the test when anything builds a real transport. The test's own overrides follow.
//   ProviderContainer container{test_support::demoOverrides(clock, {fileWindowsOverride})};
//   test_support::connectDemoPedal(container, clock, QorMockVariant::qor15);
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include <QDateTime>

#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo::test_support {

inline std::vector<Override> demoOverrides(const std::shared_ptr<VirtualClock>& clock, std::vector<Override> more = {}) {
  const std::shared_ptr<const DataAssets> assets{&fixtures::shippedAssets(), [](const DataAssets*) {}};
  std::vector<Override> all{
      overrideClock(clock), dataAssetsProvider.overrideWithValue(assets),
      wallClockProvider.overrideWithValue(
          WallClock([c = clock] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count()); })),
      transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
        throw std::logic_error("a real transport was built in demo mode");
      }))};
  for (Override& o : more) all.push_back(std::move(o));
  return all;
}

// Connects the virtual pedal of `variant` and runs the clock until the controller has probed it.
inline void connectDemoPedal(ProviderContainer& container, const std::shared_ptr<VirtualClock>& clock,
                             QorMockVariant variant) {
  using namespace std::chrono_literals;
  container.set(qorDemoProvider, std::optional<QorMockVariant>(variant));
  const auto connected = start<void>(clock, connectDemo(container));
  runUntil(*clock, [&] { return connected->done; }, 60s);
  runUntil(*clock, [&] { return container.read(qorControllerProvider).caps.has_value(); }, 60s);
}

}  // namespace zumbralo::test_support
