// The controller's operations when the app state goes while they wait: each operation is started on
// a detected virtual pedal and the container is destroyed at each of its waits in turn. Nothing of
// the controller or the container may be touched afterwards (the sanitizer build catches what is),
// and every operation still ends.
#include <functional>
#include <string>
#include <vector>

#include "tests/qor/qor_eq_fixture.h"
#include "tests/state/qor/qor_controller_env.h"
#include "tests/support/gone_at_every_wait.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/state/qor/qor_geq_state.h"

namespace zumbralo::testing {
namespace {

std::shared_ptr<const DataAssets> eqAssets() {
  auto assets = std::make_shared<DataAssets>();
  assets->qorEqModels = geqEqModels();
  return assets;
}

QorGeqState studio(double bass) {
  QorGeqState state = QorGeqState::defaults(QorGeqModel::studio, geqEqModels(), true);
  state.values[0] = bass;
  return state;
}

QCoro::Task<QorOpResult> readInfoOp(QorOps& ops, QorCapabilities) {
  (void)co_await ops.readInfo();
  co_return QorOpResult{true, "read", std::nullopt, QorOpCode::done};
}

// Swaps the first two presets.
std::vector<int> swapFirstTwo() {
  std::vector<int> order;
  for (int i = 0; i < 50; ++i) order.push_back(i);
  std::swap(order[0], order[1]);
  return order;
}

struct Operation {
  std::string name;
  std::function<QCoro::Task<void>(QorController&)> start;
  // Its errors reach the caller, so an error of the vanished link may end it.
  bool mayThrow = false;
  // Past the first waits, the state goes at every stride-th one: an upload's frames repeat the
  // same few waits a hundred times.
  int stride = 1;
};

template <typename F>
Operation op(std::string name, F call, int stride = 1) {
  return {std::move(name),
          [call](QorController& c) -> QCoro::Task<void> {
            auto task = call(c);
            (void)co_await std::move(task);
          },
          false, stride};
}

// Every operation of the controller that waits on the pedal or the clock.
std::vector<Operation> operations() {
  std::vector<Operation> all;
  all.push_back({"detect", [](QorController& c) { return c.detect(); }});
  all.push_back({"refreshNames", [](QorController& c) { return c.refreshNames(); }, true});
  all.push_back(op("upload", [](QorController& c) { return c.upload(QorKind::ir, 2, Bytes(2048, 0x11), "Room"); }, 5));
  all.push_back(op("rename", [](QorController& c) { return c.rename(QorKind::ir, 2, "Hall"); }));
  all.push_back(op("deleteSlot", [](QorController& c) { return c.deleteSlot(QorKind::ir, 2); }));
  all.push_back(op("runQorOp", [](QorController& c) { return c.runQorOp("Read", &readInfoOp); }));
  all.push_back({"refreshInfo", [](QorController& c) { return c.refreshInfo(); }, true});
  all.push_back(op("pollInfo", [](QorController& c) { return c.pollInfo(); }));
  all.push_back(op("writeSetting", [](QorController& c) { return c.writeSetting(QorSetting::theme, 3); }));
  all.push_back(op("requestBrightness", [](QorController& c) { return c.requestBrightness(40); }));
  all.push_back(op("writeBrightness", [](QorController& c) { return c.writeBrightness(60); }));
  all.push_back(op("pollBattery", [](QorController& c) { return c.pollBattery(); }));
  all.push_back(op("pollLoad", [](QorController& c) { return c.pollLoad(); }));
  all.push_back(op("writePresetOrder", [](QorController& c) { return c.writePresetOrder(swapFirstTwo()); }));
  all.push_back(op("readPresetOrder", [](QorController& c) { return c.readPresetOrder(); }));
  all.push_back(op("readGlobalEq", [](QorController& c) { return c.readGlobalEq(); }));
  all.push_back(op("readGlobalEqSlots", [](QorController& c) { return c.readGlobalEqSlots(); }));
  all.push_back(op("writeGlobalEq", [](QorController& c) { return c.writeGlobalEq(studio(-6)); }));
  all.push_back(op("writeGlobalEqSlot", [](QorController& c) {
    return c.writeGlobalEqSlot(2, qorGeqPayloadOf(studio(-6), geqEqModels()));
  }));
  all.push_back(op("renameGlobalEqSlot", [](QorController& c) { return c.renameGlobalEqSlot(2, "Live"); }));
  all.push_back(op("recallGlobalEqSlot", [](QorController& c) { return c.recallGlobalEqSlot(1); }));
  all.push_back(op("pollTempo", [](QorController& c) { return c.pollTempo(true); }));
  all.push_back(op("requestTempo", [](QorController& c) { return c.requestTempo(132); }));
  all.push_back({"tapTempo", [](QorController& c) -> QCoro::Task<void> {
                   (void)c.tapTempo();
                   (void)c.tapTempo();
                   co_return;
                 }});
  all.push_back(op("pollStomp", [](QorController& c) { return c.pollStomp(true); }));
  all.push_back(op("setPedalMode", [](QorController& c) { return c.setPedalMode(1); }));
  all.push_back(op("assignFootswitch", [](QorController& c) { return c.assignFootswitch(7, FootswitchAssignment::fs1); }));
  return all;
}

class QorControllerGoneTest : public ::testing::TestWithParam<bool> {
 protected:
  ~QorControllerGoneTest() override { close(); }

  void close() {
    container.reset();
    if (virtualWire) virtualWire->close();
    virtualWire.reset();
    test_support::runUntilIdle(*clock);
  }

  // A fresh app state over the virtual pedal, as the wire itself or behind the device service,
  // with the pedal detected and a preset loaded.
  void open(bool device) {
    close();
    std::vector<Override> overrides{overrideClock(clock), wallClockProvider.overrideWithValue(wallClockOf(clock)),
                                    dataAssetsProvider.overrideWithValue(eqAssets())};
    if (device) {
      TransportFactory factory = [this](TransportKind) -> std::unique_ptr<Transport> {
        return std::make_unique<PedalTransport>(clock, create(kVariant, clock));
      };
      overrides.push_back(transportFactoryProvider.overrideWithValue(factory));
    } else {
      virtualWire = create(kVariant, clock);
      overrides.push_back(qorWireProvider.overrideWithValue(std::shared_ptr<QorWire>(virtualWire)));
      overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    }
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    if (device) container->set(connectionStateProvider, true);
    container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 3}));
    container->set(currentPresetStateProvider,
                   std::optional<DecodedPresetState>(DecodedPresetState(false, 100, 120, {}, {"NR"}, 0, 0)));
    auto detected = start(clock, [](QorController& c) -> QCoro::Task<bool> {
      co_await c.detect();
      co_return true;
    }(controller()));
    clock->advance(30s);
    ASSERT_TRUE(detected->done);
    ASSERT_TRUE(controller().state().isQor());
  }

  QorController& controller() { return container->notifier(qorControllerProvider); }

  // Starts the operation, lets `waits` timers fire and destroys the app state. False once the
  // operation and everything it started had ended before that.
  bool goneAfter(const Operation& operation, bool device, int waits) {
    open(device);
    auto ended = start(clock, [](Operation o, QorController& c) -> QCoro::Task<bool> {
      co_await o.start(c);
      co_return true;
    }(operation, controller()));
    if (!test_support::destroyedAfter(*clock, waits, *ended, [this] { container.reset(); })) return false;
    EXPECT_TRUE(ended->done) << "an operation whose app state went must still end";
    if (!operation.mayThrow) {
      EXPECT_EQ(ended->error, "") << "it never throws";
    }
    return true;
  }

  static constexpr QorMockVariant kVariant = QorMockVariant::qor15;
  static constexpr int kMostWaits = 3000;
  static constexpr int kEachWaitUpTo = 12;
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<MockQorPedal> virtualWire;
  std::unique_ptr<ProviderContainer> container;
};

TEST_P(QorControllerGoneTest, EveryOperationEndsQuietlyWhenTheAppStateGoesAtAnyOfItsWaits) {
  const bool device = GetParam();
  for (const Operation& operation : operations()) {
    SCOPED_TRACE(operation.name);
    const int waits = test_support::goneAtEveryWait([&](int w) { return goneAfter(operation, device, w); },
                                                    operation.stride, kEachWaitUpTo, kMostWaits);
    if (HasFailure()) return;
    EXPECT_LT(waits, kMostWaits) << operation.name << " never ended";
    EXPECT_GT(waits, 0) << operation.name << " did not wait at all";
  }
}

INSTANTIATE_TEST_SUITE_P(Wires, QorControllerGoneTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "DeviceService" : "VirtualPedalAsTheWire");
                         });

// The re-check of a missing info starts by itself, 15 s after a detection that read long names
// but no info; the app state goes while its 12 2A waits for the reply.
class QorControllerGoneRecheckTest : public QorControllerEnv {};

TEST_F(QorControllerGoneRecheckTest, AnInfoReCheckEndsQuietlyWhenTheAppStateGoesWhileItWaits) {
  pedal.info.reset();
  openScripted();
  container->set(connectionStateProvider, true);
  auto detected = begin(controller().detect());
  clock->advance(10s);
  ASSERT_TRUE(detected->done);
  ASSERT_TRUE(state().caps && !state().caps->info);
  const std::size_t asked = pedal.messages(0x12, 0x2A).size();
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return pedal.messages(0x12, 0x2A).size() > asked; }, 30s));
  container.reset();
  EXPECT_TRUE(test_support::runUntilIdle(*clock));
}

}  // namespace
}  // namespace zumbralo::testing
