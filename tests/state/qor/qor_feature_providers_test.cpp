// The feature gate in the app state, against the virtual pedal of each firmware in virtual time.
#include "zumbralo/state/qor/qor_feature_providers.h"

#include <set>

#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_pickable.h"
#include "tests/model/stock_pedal_fixtures.h"

namespace zumbralo::testing {
namespace {

using F = QorFeature;
using Features = std::set<QorFeature>;

// Checks which features the app offers for a pedal, by opening a virtual one, running the
// detection in virtual time and reading the providers that depend on what it announced. The
// functions below spell out the expected sets as unions, with plus adding to its own copy so the
// shared base sets stay as they are. One fixture puts the wire straight under the controller;
// another goes through the device service, where a change of transport has to close the gate
// again. The last tests separate what the effect picker's function fixes when made from what it
// reads at each call.
Features plus(Features set, const Features& more) {
  set.insert(more.begin(), more.end());
  return set;
}

const Features kTuner = {F::tunerLive, F::tunerOutput, F::tunerBass, F::sceneOnOff};
const Features kSlots = {F::longNames, F::ir10, F::clone10};

// Starts from the full list and takes six away, so a feature added to kQorFeatures is expected on
// this pedal at once. The other sets are written out and expect a new feature to be off until it
// is named in them.
Features cinderVaneEverything() {
  Features all(kQorFeatures.begin(), kQorFeatures.end());
  for (F f : {F::battOnlySaved, F::pedalFs, F::ecXknobs, F::ecChorusStereo, F::factoryBank, F::cvFxModels}) {
    all.erase(f);
  }
  return all;
}

// Also the base of the Ember Crate Qor 1.5 row: 3 slot features, 4 tuner features and 19 more make
// 26, and that row adds 5. A change here moves both rows.
Features emberCrate06() {
  return plus(plus(kSlots, kTuner), {F::battOnlySaved, F::pedalFs, F::dspLoad, F::uploadResync, F::midiMaps,
                                     F::irAfterClone, F::stomp, F::scenes, F::midiPedals, F::tapTempo, F::tempoV2,
                                     F::tempoV3, F::statePush, F::presetOrder, F::globalEq, F::backup, F::eqModels,
                                     F::otherPedalModels, F::cvFxModels});
}

Features torvane2Everything() {
  return plus(plus(kSlots, kTuner),
              {F::battery, F::midiUnified, F::factoryBank, F::pitchModels, F::dspLoad, F::uploadResync,
               F::irAfterClone, F::midiMaps, F::chorusStereo, F::stomp, F::scenes, F::tapTempo, F::tempoV2,
               F::tempoV3, F::midiPedals, F::backup, F::presetOrder, F::statePush, F::globalEq, F::directMonitor,
               F::usbRec, F::fxExtraKnobs, F::eqModels, F::otherPedalModels, F::ecModels097, F::cvFxModels});
}

class QorFeatureGateOnVirtualPedalTest : public QorControllerEnv {
 protected:
  // Can be called again within one test: the old container goes first, then a new one is built on
  // the same clock, so virtual time runs on. The wire is overridden directly, and the user's model
  // is set even when it is nullopt.
  void open(QorMockVariant variant, std::optional<DeviceModel> userModel = std::nullopt) {
    container.reset();
    std::vector<Override> overrides;
    overrides.push_back(overrideClock(clock));
    overrides.push_back(wallClockProvider.overrideWithValue(wallClockOf(clock)));
    overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<CountingQorController>(); }));
    overrides.push_back(qorWireProvider.overrideWithValue(std::shared_ptr<QorWire>(create(variant, clock))));
    overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    container->set(deviceModelOverrideProvider, userModel);
  }

  // Thirty virtual seconds have to be enough for the detection to finish. A failed ASSERT returns
  // only from this helper, and the test itself goes on with the gate as it is.
  void detect() {
    auto done = begin(controller().detect());
    clock->advance(30s);
    ASSERT_TRUE(done->done);
  }

  // Reads each known feature, so comparing the whole set also shows a feature that is on and
  // should not be.
  Features gate() {
    Features on;
    for (F f : kQorFeatures) {
      if (container->read(qorFeatureProvider(f))) on.insert(f);
    }
    return on;
  }
};

std::string namesOf(const Features& set) {
  std::string s;
  for (F f : set) s += name(f) + " ";
  return s;
}

// What each variant's info announces, worked out by hand from its capability words.
TEST_F(QorFeatureGateOnVirtualPedalTest, EachFirmwareGetsWhatItsInfoAnnounces) {
  // The stock rows name the model by hand because no info announces it, and still expect nothing:
  // choosing a model opens no feature by itself.
  const struct {
    QorMockVariant variant;
    std::optional<DeviceModel> userModel;
    Features on;
  } cases[] = {
      {QorMockVariant::stock, DeviceModel::cinderVane, {}},
      {QorMockVariant::qor05, std::nullopt,
       plus(kSlots, {F::theme, F::brightnessPersist, F::directMonitor, F::usbRec, F::irAfterClone})},
      {QorMockVariant::qor15, std::nullopt, cinderVaneEverything()},
      {QorMockVariant::emberCrateStock, DeviceModel::emberCrate, {}},
      {QorMockVariant::emberCrateQor06, std::nullopt, emberCrate06()},
      {QorMockVariant::emberCrateQor15, std::nullopt,
       plus(emberCrate06(), {F::ecXknobs, F::ecChorusStereo, F::battery, F::midiUnified, F::pitchModels})},
      {QorMockVariant::torvane2Stock, DeviceModel::torvane2, {}},
      {QorMockVariant::torvane2Qor02, std::nullopt,
       plus(plus(kSlots, kTuner), {F::dspLoad, F::uploadResync, F::irAfterClone, F::midiMaps, F::chorusStereo,
                                   F::stomp, F::scenes})},
      {QorMockVariant::torvane2Qor15, std::nullopt, torvane2Everything()},
      {QorMockVariant::namQorFx, std::nullopt,
       plus(plus(kSlots, kTuner), {F::theme, F::brightnessPersist, F::usbRec, F::dspLoad, F::stomp, F::uploadResync,
                                   F::scenes, F::presetOrder, F::eqModels, F::otherPedalModels, F::backup,
                                   F::midiMaps, F::midiPedals, F::statePush, F::battery, F::midiUnified})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(name(c.variant));
    open(c.variant, c.userModel);
    // Reading the gate here also sets the providers up before any info exists, so the second
    // reading has to show that they follow the detection.
    EXPECT_TRUE(gate().empty()) << "nothing before the detection";
    detect();
    const Features got = gate();
    EXPECT_EQ(got, c.on) << "\n got: " << namesOf(got) << "\nwant: " << namesOf(c.on);
  }
}

TEST_F(QorFeatureGateOnVirtualPedalTest, TheSmallProvidersFollowTheInfo) {
  open(QorMockVariant::stock, DeviceModel::cinderVane);
  EXPECT_TRUE(container->read(presetFactoryBankProvider)) << "a Cinder Vane without any info";
  EXPECT_FALSE(container->read(qorEmberCrateQorProvider));

  open(QorMockVariant::namQor100);
  detect();
  EXPECT_FALSE(container->read(presetFactoryBankProvider)) << "the NAM edition";

  open(QorMockVariant::torvane2Qor08);
  detect();
  EXPECT_FALSE(container->read(presetFactoryBankProvider)) << "caps2 F lacks the factory bank";
  open(QorMockVariant::torvane2Qor10);
  detect();
  EXPECT_TRUE(container->read(presetFactoryBankProvider));

  open(QorMockVariant::emberCrateQor);
  EXPECT_FALSE(container->read(qorEmberCrateQorProvider));
  detect();
  EXPECT_TRUE(container->read(qorEmberCrateQorProvider));
  EXPECT_TRUE(container->read(presetFactoryBankProvider));
  EXPECT_EQ(container->read(qorFxLayoutProvider), (QorFxLayout{true, true, false, false}));
  EXPECT_TRUE(container->read(qorFxModelsSupportedProvider));

  // The detection runs to its end here and the user has chosen Ember Crate, yet the provider stays
  // false: it needs an info, not just the family.
  open(QorMockVariant::emberCrateStock, DeviceModel::emberCrate);
  detect();
  EXPECT_FALSE(container->read(qorEmberCrateQorProvider)) << "no info";
}

TEST_F(QorFeatureGateOnVirtualPedalTest, OnlyTheFamilyOrTheCapabilitiesChangeTheGate) {
  open(QorMockVariant::qor15);
  // The listeners record changes only, so the sizes of the vectors count how often dependants
  // would be woken. The whole detection may cost one change, from false to true.
  std::vector<bool> heard;
  auto listening = container->listen(qorFeatureProvider(F::fxModels),
                                     [&](const bool*, const bool& next) { heard.push_back(next); });
  std::vector<bool> layoutHeard;
  auto layout = container->listen(qorFxLayoutProvider,
                                  [&](const QorFxLayout*, const QorFxLayout& l) { layoutHeard.push_back(l.models097); });
  detect();
  EXPECT_EQ(heard, std::vector<bool>{true});
  EXPECT_EQ(layoutHeard, std::vector<bool>{true});

  // The log, the busy flag and the names change the controller's state, not the gate.
  controller().log("a line");
  auto names = begin(controller().refreshNames());
  clock->advance(5s);
  EXPECT_EQ(heard.size(), 1u);

  container->set(deviceModelOverrideProvider, std::optional<DeviceModel>(DeviceModel::emberCrate));
  EXPECT_EQ(heard.size(), 1u) << "the announced family wins over the user's choice";
  EXPECT_EQ(layoutHeard.size(), 1u);

  // Without the info the family falls back to the user's choice, so the next set does change the
  // family; the feature was already false and no third entry appears.
  controller().reset();
  EXPECT_EQ(heard, (std::vector<bool>{true, false}));
  container->set(deviceModelOverrideProvider, std::optional<DeviceModel>(DeviceModel::torvane2));
  EXPECT_EQ(heard.size(), 2u);
}

// ---- over the device service ----

class QorFeatureGateOverTheLinkTest : public QorControllerEnv {};

TEST_F(QorFeatureGateOverTheLinkTest, ARewireClearsTheGate) {
  openDevice(QorMockVariant::qor15);
  container->set(connectedDeviceNameProvider, std::optional<std::string>("Cinder Vane"));
  container->set(connectionStateProvider, true);
  container->read(deviceServiceProvider);
  auto done = begin(controller().detect());
  clock->advance(30s);
  ASSERT_TRUE(done->done);
  EXPECT_TRUE(container->read(qorFeatureProvider(F::scenes)));
  EXPECT_TRUE(container->read(qorFxModelsSupportedProvider));

  // The new transport kind replaces the service under the controller, so what the old link
  // announced no longer counts and caps is empty again.
  container->set(transportKindProvider, TransportKind::ble);
  EXPECT_FALSE(container->read(qorFeatureProvider(F::scenes)));
  EXPECT_FALSE(container->read(qorFxModelsSupportedProvider));
  EXPECT_FALSE(state().caps);
}

// ---- the picker's list ----

class QorPickableOnPedalTest : public QorFeatureGateOnVirtualPedalTest {
 protected:
  std::shared_ptr<const DataAssets> assets =
      std::make_shared<const DataAssets>(fixtures::shippedAssets());
};

bool contains(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// 751 comes from the FX gate, taken when the function is made: the one made early lacks it even
// after the detection, and the later one keeps it after the reset. 710 belongs to the other
// pedals' models, asked for at each call, so the early function has it after the detection and the
// later one loses it with the reset.
TEST_F(QorPickableOnPedalTest, GatesAreTakenWhenMadeAndTheOtherModelsAtEachCall) {
  open(QorMockVariant::qor15);
  const PickableEffects before = qorPickableOnPedalOf(*container, assets);
  detect();
  const PickableEffects after = qorPickableOnPedalOf(*container, assets);

  EXPECT_FALSE(contains(before(7), 751)) << "made before the detection";
  EXPECT_TRUE(contains(after(7), 751));
  EXPECT_TRUE(contains(after(5), 551));
  EXPECT_TRUE(contains(after(6), 651));
  EXPECT_TRUE(contains(before(7), 710)) << "the other pedals' delays are read at the call";
  EXPECT_TRUE(contains(after(1), 119));

  controller().reset();
  EXPECT_FALSE(contains(after(7), 710));
  EXPECT_TRUE(contains(after(7), 751)) << "the FX models stay as they were when it was made";
}

TEST_F(QorPickableOnPedalTest, AFunctionKeptPastTheContainerNeverReachesIt) {
  open(QorMockVariant::qor15);
  detect();
  const PickableEffects pickable = qorPickableOnPedalOf(*container, assets);
  EXPECT_TRUE(contains(pickable(7), 710));
  // The container is destroyed while the function lives on. The call must then answer from what it
  // holds itself, the assets and the gates taken earlier, and treat the other pedals' models as
  // off.
  container.reset();
  const std::vector<std::int64_t> ids = pickable(7);
  EXPECT_TRUE(contains(ids, 751));
  EXPECT_FALSE(contains(ids, 710)) << "without the container, no other pedals' models";
  EXPECT_EQ(ids.front(), 701);
}

}  // namespace
}  // namespace zumbralo::testing
