/*
 * Runs the demo connection against virtual pedals and reads the outcome back through the
 * container's providers. A test puts a variant into qorDemoProvider, then either calls connectDemo
 * itself or registers the toolbar listeners, which start the connection in reaction to the choice.
 * Time is virtual: a started task moves on when the test advances the shared clock, so results are
 * read after a finish, settle or runUntil. Writes are checked by reading them back from the pedal
 * or from the providers that a write refreshes. The last test does without the fixture because it
 * needs assets that fail to load.
 */
#include "zumbralo/state/demo_connection.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/parameter_edit.h"
#include "zumbralo/state/preset_edits.h"
#include "zumbralo/state/preset_load.h"
#include "tests/qor/demo/launched_with.h"
#include "tests/model/stock_pedal_fixtures.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_toolbar_links.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test_support::start;

// Bits of the caps word in the pedal's info. They are independent of one another: 0x2 raises the
// IR slots and leaves the clone slots alone.
constexpr std::uint32_t kCapsLongNames = 0x1;
constexpr std::uint32_t kCaps10Ir = 0x2;
constexpr std::uint32_t kCaps10Clone = 0x4;

// The state container as the application builds it in demo mode, on a virtual clock; a real
// transport is never built.
class DemoConnectionTest : public ::testing::Test {
 protected:
  DemoConnectionTest() {
    // The deleter does nothing because the fixture library owns the assets; a normal shared_ptr
    // would delete an object it did not allocate.
    const std::shared_ptr<const DataAssets> assets(&fixtures::shippedAssets(), [](const DataAssets*) {});
    // The wall clock lambda captures this copy of the pointer rather than the fixture, so it keeps
    // the clock alive by itself. The wall time is a fixed start plus the virtual time elapsed and
    // moves in step with the timers.
    const std::shared_ptr<VirtualClock> c = clock;
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(clock), dataAssetsProvider.overrideWithValue(assets),
        wallClockProvider.overrideWithValue(WallClock([c] { return QDateTime(QDate(2024, 5, 6), QTime(10, 0)).addMSecs(c->now().count()); })),
        transportFactoryProvider.overrideWithValue(TransportFactory([](TransportKind) -> std::unique_ptr<Transport> {
          // Throwing turns an attempt to open a real link into a visible failure instead of a test
          // that quietly talks to hardware.
          throw std::logic_error("a real transport was built in demo mode");
        }))});
  }
  // The container goes first, then the work still scheduled on the clock is run out. Members are
  // destroyed after this body, so the clock is still there for both steps.
  ~DemoConnectionTest() override {
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  // Starts the task and advances virtual time until it is done or the limit is reached. A timeout
  // or an error is recorded as a test failure but does not stop the test, so callers assert on the
  // returned optional before using it. When T is itself an optional, the outer one comes from here
  // and the inner one is the task's own answer.
  template <typename T>
  std::optional<T> finish(QCoro::Task<T> task, Millis limit = 60s) {
    const auto out = start<T>(clock, std::move(task));
    test_support::runUntil(*clock, [&] { return out->done; }, limit);
    EXPECT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
    return out->value;
  }
  void finish(QCoro::Task<void> task, Millis limit = 60s) {
    const auto out = start<void>(clock, std::move(task));
    test_support::runUntil(*clock, [&] { return out->done; }, limit);
    EXPECT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
  }
  // Gives work that goes on after a task has returned two seconds of virtual time to finish before
  // the providers are read.
  void settle(Millis d = 2s) { clock->advance(d); }

  ProviderContainer& c() { return *container; }
  QorController& controller() { return container->notifier(qorControllerProvider); }
  QorState state() { return container->read(qorControllerProvider); }
  bool has(QorFeature f) { return container->read(qorFeatureProvider(f)); }
  std::shared_ptr<MockQorPedal> pedal() { return container->read(qorMockPedalProvider); }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::unique_ptr<ProviderContainer> container;
};

// What detection finds on a pedal that announces this info, with or without long names.
QorCapabilities expectedCaps(const MockQorPedal& pedal) {
  // Works the expectation out from the pedal itself, so the variant loop needs no table. With long
  // names both slot counts are 10. Without them the bits decide: caps of 0x2 give 10 IR slots and
  // 5 clone slots, and caps of 0x1 report long names yet leave both counts at 5. A pedal without
  // info counts as having no bits set.
  QorCapabilities caps;
  const std::uint32_t bits = pedal.info() ? pedal.info()->caps : 0;
  caps.longNames = pedal.longNames() || (bits & kCapsLongNames) != 0;
  caps.irSlots = pedal.longNames() || (bits & kCaps10Ir) ? 10 : 5;
  caps.cloneSlots = pedal.longNames() || (bits & kCaps10Clone) ? 10 : 5;
  caps.info = pedal.info();
  return caps;
}

TEST_F(DemoConnectionTest, EveryVariantConnectsLoadsP01AndKeepsWhatTheAppWrites) {
  // One container passes through the whole list of variants, so the device state is cleared before
  // each connection; otherwise values left by the previous pedal could satisfy the checks.
  for (const QorMockVariant variant : kQorMockVariants) {
    SCOPED_TRACE(name(variant));
    c().set(qorDemoProvider, std::optional<QorMockVariant>(variant));
    clearDeviceState(c(), "next");
    finish(connectDemo(c()));
    settle();

    // Connected under the family's name, detected as the info says.
    EXPECT_TRUE(c().read(connectionStateProvider));
    EXPECT_FALSE(c().read(demoConnectingProvider));
    EXPECT_EQ(c().read(connectedDeviceNameProvider), demoDeviceNameOf(variant));
    const std::shared_ptr<MockQorPedal> p = pedal();
    const QorCapabilities expected = expectedCaps(*p);
    // An assert rather than an expect, because the lines below dereference caps.
    ASSERT_TRUE(state().caps);
    EXPECT_EQ(state().caps->label(), expected.label());
    EXPECT_EQ(state().caps->longNames, expected.longNames);
    EXPECT_EQ(state().caps->irSlots, expected.irSlots);
    EXPECT_EQ(state().caps->cloneSlots, expected.cloneSlots);
    EXPECT_EQ(state().caps->info.has_value(), expected.info.has_value());
    if (emberCrate(variant)) {
      EXPECT_EQ(c().read(effectiveDeviceModelProvider), DeviceModel::emberCrate);
    } else if (torvane2(variant)) {
      EXPECT_EQ(c().read(effectiveDeviceModelProvider), DeviceModel::torvane2);
    } else {
      EXPECT_EQ(c().read(effectiveDeviceModelProvider), DeviceModel::cinderVane);
    }

    // P01, as the first template holds it (the NAM edition has presets of its own).
    EXPECT_EQ(c().read(currentPresetProvider), (PresetRef{PresetBank::user, 1}));
    const std::optional<DecodedPresetState> p01 = c().read(currentPresetStateProvider);
    ASSERT_TRUE(p01);
    EXPECT_EQ(c().read(presetNamesProvider).size(), 100u);
    // The template follows from (number - 1) / 5, counted from zero: preset 8 gives 1, the second
    // template, and preset 50 gives 9, the tenth.
    if (namEdition(variant)) {
      // The edition's factory records: template by number, model slot by five.
      EXPECT_EQ(c().read(presetNamesProvider).at(PresetRef{PresetBank::user, 1}), "01 Clean");
      EXPECT_EQ(c().read(presetNamesProvider).at(PresetRef{PresetBank::user, 8}), "02 Crunch");
      EXPECT_EQ(c().read(presetNamesProvider).at(PresetRef{PresetBank::user, 50}), "10 Boost");
      EXPECT_EQ(p01->presetVolume, 50);
    } else {
      EXPECT_EQ(p01->presetVolume, 60);
      EXPECT_EQ(p01->presetBpm, 120);
      EXPECT_EQ(p01->fs1Mask, 0x4);
      EXPECT_EQ(p01->fs2Mask, 0x180);
      // The comparison works both ways: a block named here must be on, and a block that is not
      // named must be off.
      const std::set<std::string> on{"NR", "DRV", "AMP", "IR", "EQ", "DLY", "RVB"};
      for (const auto& [block, enabled] : p01->moduleStates) EXPECT_EQ(enabled, on.count(block) == 1) << block;
    }
    EXPECT_TRUE(c().read(globalSettingsProvider));

    const bool qor = state().isQor();
    const bool nam = namEngineOf(state().caps->info);
    if (qor && !nam) {
      // The upload addresses slot 3 while the name is found at index 2: slots count from one, the
      // list of names from zero. The names are refreshed in between so that the check sees what
      // the pedal holds.
      const std::optional<QorOpResult> uploaded = finish(controller().upload(QorKind::ir, 3, Bytes(2048, 0x11), "Demo Room"));
      ASSERT_TRUE(uploaded);
      EXPECT_TRUE(uploaded->ok) << uploaded->message;
      finish(controller().refreshNames());
      EXPECT_EQ(state().names.at(QorKind::ir).at(2).name, "Demo Room");
    }
    if (has(QorFeature::presetOrder)) {
      // Starts from the identity order and swaps positions 3 and 4, counted from zero, which are
      // presets 4 and 5. The name of preset 4 must then appear at preset 5.
      std::vector<int> order(50);
      for (int i = 0; i < 50; ++i) order[static_cast<std::size_t>(i)] = i;
      std::swap(order[3], order[4]);
      // Taken before the write, because the write changes the names that the last check compares
      // with.
      const std::string p04 = c().read(presetNamesProvider).at(PresetRef{PresetBank::user, 4});
      const std::optional<QorOpResult> written = finish(controller().writePresetOrder(order));
      ASSERT_TRUE(written);
      EXPECT_TRUE(written->ok) << written->message;
      const std::optional<std::optional<QorPresetOrder>> read = finish(controller().readPresetOrder());
      // Both levels are checked: the outer optional says that the task finished, the inner one
      // that the pedal returned an order.
      ASSERT_TRUE(read && *read);
      EXPECT_EQ((*read)->order, order);
      EXPECT_EQ(c().read(presetNamesProvider).at(PresetRef{PresetBank::user, 5}), p04);
    }
    if (has(QorFeature::globalEq)) {
      QorGeqState wanted = QorGeqState::defaults(QorGeqModel::studio, fixtures::shippedAssets().qorEqModels, true);
      // Moves one value of the default state; the read must then return the whole state equal to
      // the one written, not just this value.
      wanted.values[0] = -6;
      const std::optional<QorOpResult> written = finish(controller().writeGlobalEq(wanted));
      ASSERT_TRUE(written);
      EXPECT_TRUE(written->ok) << written->message;
      const std::optional<std::optional<QorGeqState>> read = finish(controller().readGlobalEq());
      ASSERT_TRUE(read && *read);
      EXPECT_EQ(**read, wanted);
    }
  }
}

// The value the editor holds for a block's parameter, as a double; NaN when it holds none.
double valueOf(ProviderContainer& c, int block, std::int64_t algId) {
  // Kept in a local because the pointers taken below refer into it and must not outlive it.
  const ParameterValues values = c.read(currentParametersProvider);
  const OrderedMap<std::int64_t, Number>* map = values.find(block);
  const Number* n = map ? map->find(algId) : nullptr;
  // NaN is unequal to every number, itself included, so an EXPECT_EQ on a parameter that is not
  // there fails instead of passing by chance.
  return n ? n->toDouble() : std::nan("");
}

// Returns a copy of the id, or an empty optional when the block has no selection. An empty
// optional differs from any id, so a comparison fails cleanly without a null pointer being read.
std::optional<std::int64_t> selectedIn(ProviderContainer& c, int block) {
  const SelectedEffects selected = c.read(currentSelectedEffectsProvider);
  const std::int64_t* id = selected.find(block);
  return id ? std::optional<std::int64_t>(*id) : std::nullopt;
}

TEST_F(DemoConnectionTest, TheNamDemosLoadP01AsNamBlocksAndEditsSendNamFrames) {
  struct Case {
    QorMockVariant variant;
    NamFeatures features;
  };
  // The features are both an expectation and a switch: fx decides whether blocks 7 and 8 must show
  // effects 9004 and 9006, and ir whether the cab effect is checked in block 4.
  for (const Case& v : {Case{QorMockVariant::namQor, {}}, Case{QorMockVariant::namQorFx1, {.fx = true, .ir = false}},
                        Case{QorMockVariant::namQorFx, {.fx = true, .ir = true}},
                        Case{QorMockVariant::namQor100, {.fx = true, .ir = true}}}) {
    SCOPED_TRACE(name(v.variant));
    c().set(qorDemoProvider, std::optional<QorMockVariant>(v.variant));
    clearDeviceState(c(), "next");
    finish(connectDemo(c()));
    settle();
    ASSERT_TRUE(c().read(namModeProvider));
    EXPECT_EQ(c().read(namFeaturesProvider), v.features);

    // P01 "01 Clean" as NAM blocks, the Clone side shown.
    const std::optional<DecodedPresetState> p01 = c().read(currentPresetStateProvider);
    ASSERT_TRUE(p01);
    EXPECT_TRUE(p01->isCloneMode);
    ASSERT_TRUE(c().read(namRecordViewProvider));
    EXPECT_EQ(c().read(namRecordViewProvider)->record.ids()[9], 0x0F000000u);
    EXPECT_EQ(selectedIn(c(), 0), 9000);
    EXPECT_EQ(selectedIn(c(), 2), 9001);
    EXPECT_EQ(selectedIn(c(), 9), 9100);
    EXPECT_EQ(selectedIn(c(), 5), 551) << "the Studio EQ";
    EXPECT_EQ(valueOf(c(), 0, 0), 30);
    EXPECT_EQ(valueOf(c(), 0, 2), 100);
    EXPECT_EQ(valueOf(c(), 9, 0), -3);
    // Compares two truth values, so the case without fx is tested too: there the block may be
    // empty or hold another effect, but not 9004.
    EXPECT_EQ(selectedIn(c(), 7).has_value() && *selectedIn(c(), 7) == 9004, v.features.fx);
    EXPECT_EQ(selectedIn(c(), 8).has_value() && *selectedIn(c(), 8) == 9006, v.features.fx);
    if (v.features.fx) {
      EXPECT_EQ(valueOf(c(), 7, 1), 400);
    }
    if (v.features.ir) {
      EXPECT_EQ(selectedIn(c(), 4), namCabFxOf(0x0A000001, fixtures::shippedAssets()));
    }

    // A knob turn goes out as the NAM frame, snapped to the parameter's step; the pedal's dump
    // read again holds what it took. A value that is not a number sends nothing.
    finish(setParameter(c(), 0, 2, 123));
    settle();
    finish(setParameter(c(), 9, 0, 3.3));
    settle();
    finish(setParameter(c(), 0, 2, std::nan("")));
    settle();
    finish(refreshDecodedState(c()));
    settle();
    EXPECT_EQ(valueOf(c(), 0, 2), 120);
    EXPECT_EQ(valueOf(c(), 9, 0), 3.5);

    // A model pick selects the slot's record id.
    finish(setEffectType(c(), 9, 9102));
    settle();
    finish(refreshDecodedState(c()));
    settle();
    EXPECT_EQ(selectedIn(c(), 9), 9102);
    // Effect id and record id move together: 9100 stood for 0x0F000000 above, and picking 9102,
    // two further on, must store 0x0F000002.
    EXPECT_EQ(c().read(namRecordViewProvider)->record.ids()[9], 0x0F000002u);
  }
}

TEST_F(DemoConnectionTest, TheBatteryDemoAndAPresetSelectReachTheVirtualPedal) {
  // Set up before the variant is chosen, so the launch parameter is already in force when the
  // virtual pedal is first used.
  testing::LaunchedWith launched({"qorbatt=2"});
  c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  finish(connectDemo(c()));
  settle();
  // value_or(false) lets a poll that did not finish fail in the same way as one that reports
  // false.
  ASSERT_TRUE(finish(controller().pollBattery()).value_or(false));
  ASSERT_TRUE(c().read(qorBatteryProvider));
  EXPECT_EQ(c().read(qorBatteryProvider)->millivolts, 3630) << "the launch parameter pins the battery";

  // Opened directly on the virtual pedal, past the app. Its closing therefore shows that the
  // preset select arrived there and did not merely change the app's state.
  pedal()->setTunerOpen(true);
  finish(loadPreset(c(), PresetRef{PresetBank::user, 2}));
  settle();
  EXPECT_EQ(c().read(currentPresetProvider), (PresetRef{PresetBank::user, 2}));
  EXPECT_FALSE(pedal()->tunerOpen()) << "a preset select closes the tuner";
}

TEST_F(DemoConnectionTest, AChosenDemoConnectsByItselfAndEndingItClearsTheDevice) {
  // These listeners make the choice start a connection; the test itself does not call connectDemo.
  Subscription toolbar = qorToolbarListeners(c());
  std::vector<std::string> statuses;
  // Registered before the choice, since the first status belongs to the very start of the attempt.
  // Cleared statuses are skipped, so the list holds the texts in the order they were shown.
  Subscription onStatus = c().listen(presetLoadStatusProvider, [&](const std::optional<std::string>*, const std::optional<std::string>& next) {
    if (next) statuses.push_back(*next);
  });
  c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor11));
  // True before the clock has moved. The wait below looks for the flag to fall and would end at
  // once if it had not risen yet.
  EXPECT_TRUE(c().read(demoConnectingProvider));
  test_support::runUntil(*clock, [&] { return !c().read(demoConnectingProvider); }, 60s);
  ASSERT_GE(statuses.size(), 2u);
  EXPECT_EQ(statuses[0], "starting the demo…");
  EXPECT_EQ(statuses[1], "Demo: virtual pedal with Qor 1.1. Nothing is sent to any device.");
  EXPECT_EQ(c().read(currentPresetProvider), (PresetRef{PresetBank::user, 1}));
  EXPECT_EQ(c().read(connectedDeviceNameProvider), "Cinder Vane (demo)");

  // An empty optional means no demo. Name, presets, settings and connection must all go, so that
  // nothing of the virtual pedal stays on display.
  c().set(qorDemoProvider, std::optional<QorMockVariant>());
  settle();
  EXPECT_EQ(c().read(presetLoadStatusProvider), "demo ended");
  EXPECT_FALSE(c().read(connectionStateProvider));
  EXPECT_EQ(c().read(connectedDeviceNameProvider), std::nullopt);
  EXPECT_TRUE(c().read(presetNamesProvider).empty());
  EXPECT_EQ(c().read(globalSettingsProvider), std::nullopt);
  EXPECT_EQ(c().read(currentPresetProvider), std::nullopt);
  EXPECT_FALSE(c().read(demoConnectingProvider));
}

TEST_F(DemoConnectionTest, AVariantChosenDuringAnAttemptIsConnectedOnceTheAttemptEnds) {
  Subscription toolbar = qorToolbarListeners(c());
  c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  // Lands in the middle of the first attempt. The assert that follows proves it; without an
  // attempt in progress the second choice would be an ordinary connection.
  clock->advance(50ms);
  ASSERT_TRUE(c().read(demoConnectingProvider));
  c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::emberCrateQor12));
  test_support::runUntil(*clock, [&] { return !c().read(demoConnectingProvider); }, 60s);
  settle();
  // Read again after settling, so that an attempt started late would show up. The device must be
  // the one chosen second.
  EXPECT_FALSE(c().read(demoConnectingProvider));
  EXPECT_TRUE(c().read(connectionStateProvider));
  EXPECT_EQ(c().read(connectedDeviceNameProvider), "Ember Crate (demo)");
  ASSERT_TRUE(state().caps && state().caps->info);
  EXPECT_EQ(state().caps->label(), "Ember Crate Qor 1.2");
  EXPECT_EQ(c().read(effectiveDeviceModelProvider), DeviceModel::emberCrate);
}

TEST_F(DemoConnectionTest, AnotherPedalOfTheFamilyKeepsTheStockPresetsAndTheirEdits) {
  Subscription toolbar = qorToolbarListeners(c());
  c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::emberCrateQor15));
  test_support::runUntil(*clock, [&] { return !c().read(demoConnectingProvider); }, 60s);
  // Holding the engine here also keeps its address taken. Were it freed, a new engine could land
  // at the same address and the inequality at the end would mean nothing.
  const std::shared_ptr<DemoPresetEngine> engine = *c().read(demoEngineProvider).value();
  // Stores the first preset's record at index 6, counted from zero, as an edit of P07. The stored
  // text is kept to prove later that the edit survived the change of pedal.
  engine->storePresetRecord(6, *engine->presetRecord(0));
  const std::string p07 = engine->storedPreset(6);

  // A different firmware but the same family: the engine must be the same object, not an equal
  // copy.
  c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::emberCrateQor06));
  test_support::runUntil(*clock, [&] { return !c().read(demoConnectingProvider); }, 60s);
  settle();
  EXPECT_EQ(*c().read(demoEngineProvider).value(), engine);
  EXPECT_EQ(engine->storedPreset(6), p07);
  EXPECT_EQ(state().caps->label(), "Ember Crate Qor 0.6");

  c().set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  test_support::runUntil(*clock, [&] { return !c().read(demoConnectingProvider); }, 60s);
  settle();
  EXPECT_NE(*c().read(demoEngineProvider).value(), engine) << "another family, new presets";
  EXPECT_TRUE(c().read(connectionStateProvider));
}

TEST(DemoConnectionFailure, AStockPedalThatCannotBeBuiltEndsTheAttemptWithItsError) {
  auto clock = std::make_shared<VirtualClock>();
  {
    // The container lives in its own block so that it is destroyed before the clock is run out
    // below, the same order as in the fixture's destructor.
    ProviderContainer c({overrideClock(clock), dataAssetsProvider.overrideWith([](Ref&) -> QCoro::Task<std::shared_ptr<const DataAssets>> {
                           throw std::runtime_error("effects.json: unreadable");
                           // Not reached, but its co_return makes the lambda a coroutine. The
                           // exception is then stored in the task and surfaces when the task is
                           // awaited, instead of being thrown out of the call itself.
                           co_return std::shared_ptr<const DataAssets>();
                         })});
    c.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
    const auto out = start<void>(clock, connectDemo(c));
    clock->advance(1s);
    EXPECT_TRUE(out->done);
    // The exception's own text follows the prefix, and the connecting flag must fall as well, or
    // the failed attempt would look as if it were still running.
    EXPECT_EQ(c.read(presetLoadStatusProvider), "demo failed: effects.json: unreadable");
    EXPECT_FALSE(c.read(demoConnectingProvider));
    EXPECT_FALSE(c.read(connectionStateProvider));
  }
  test_support::runUntilIdle(*clock);
}

}  // namespace
}  // namespace zumbralo
