// The settings watch in virtual time over a controller that only counts its polls: the periods on
// real USB, BLE and the virtual pedal, the polls that events make due, "nopoll", and the routing
// of the pedal's pushes (frames built as the pedal builds them, joined as the device layer joins
// them) to their handlers.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/qor/scripted_qor_wire.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/device/inbound_message.h"
#include "zumbralo/model/qor/qor_pedal_ui_order.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_geq_state.h"
#include "zumbralo/state/qor/qor_param_notify.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"
#include "zumbralo/state/qor/qor_settings_watch.h"
#include "zumbralo/state/qor/qor_tempo_state.h"
#include "zumbralo/state/qor/qor_tuner_state.h"

namespace zumbralo::testing {
namespace {

// Replaces the polls by entries of kind and virtual time, without touching the wire. The
// coroutines never suspend and a QCoro task starts at once, so a poll is already counted when the
// call that caused it returns. The tests can therefore check counts without advancing the clock.
class PollCountingController final : public QorController {
 public:
  void publish(QorState state) { setState(std::move(state)); }
  QCoro::Task<bool> pollTempo(bool = false) override { co_return note("tempo"); }
  QCoro::Task<bool> pollStomp(bool = false) override { co_return note("stomp"); }
  QCoro::Task<bool> pollInfo() override { co_return note("info"); }
  QCoro::Task<bool> pollLoad() override { co_return note("load"); }
  QCoro::Task<bool> pollBattery() override { co_return note("battery"); }

  // Must be set before the first poll, since note() dereferences it. open() does this before it
  // creates the watch.
  std::shared_ptr<VirtualClock> clock;
  std::map<std::string, std::vector<Millis>> polls;
  std::vector<int> dlyTimes;

 protected:
  // Only records the value, so a test can tell that a pushed DLY time went to the controller and
  // not into the parameters.
  void noteDlyTime(int value) override { dlyTimes.push_back(value); }

 private:
  bool note(const std::string& kind) {
    polls[kind].push_back(clock->now());
    return false;
  }
};

// Counts the tuner checks and answers false each time; its state stays at the default.
class CountingTuner final : public QorTunerController {
 public:
  QorTunerState build(Ref&) override { return QorTunerState{}; }
  QCoro::Task<bool> checkPedalTuner() override {
    ++checks;
    co_return false;
  }
  int checks = 0;
};

class CountingAppVersion final : public QorAppVersionNotifier {
 public:
  std::optional<std::string> build(Ref&) override { return std::nullopt; }
  QCoro::Task<void> check() override {
    ++checks;
    co_return;
  }
  int checks = 0;
};

// Feeds qorNoPollProvider through ref.watch, so a test can switch polling off while the watch is
// already running.
const StateProvider<bool> testNoPoll("testNoPoll", false);

// Read from the source tree, so the routing is tested with the order file in the assets and not
// with a copy that could drift.
QorPedalUiOrder shippedUiOrder() {
  std::ifstream file(std::string(ZUMB_SOURCE_DIR) + "/assets/data/qor_pedal_ui_order.json");
  std::stringstream text;
  text << file.rdbuf();
  return readQorPedalUiOrder(text.str());
}

// Tap tempo, STOMP, DSP load, Global EQ; the live tuner, the parameter pushes and the four
// Global EQ slots; with `statePush` the pedal pushes its state.
QorInfo watchedInfo(bool statePush) {
  QorInfo info;
  info.version = "Qor1.5";
  // The two words differ between tests in one bit only, the one statePush adds; everything else
  // the watch sees stays the same.
  info.caps = 0x200 | 0x400 | 0x100 | 0x40000 | (statePush ? 0x4000000 : 0);
  info.caps2 = 0x1 | 0x8000 | 0x2000;
  // Setting 2 starts at 50. The push test later sends 70, which must arrive, and 90, which must
  // not.
  info.settings = {{2, 50}, {6, 0}};
  return info;
}

class QorSettingsWatchTest : public ::testing::Test {
 protected:
  ~QorSettingsWatchTest() override {
    // The watch was built on a reference to the container and has to go first. Running the clock
    // until idle then lets unfinished coroutines end while the clock, wire and broadcast members
    // still exist.
    watch.reset();
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  // May be called several times in one test. It drops the previous watch and container but keeps
  // the clock running, which is why times are measured from start and not from zero.
  void open(TransportKind kind = TransportKind::ble, std::optional<QorMockVariant> demo = std::nullopt,
            bool statePush = false) {
    watch.reset();
    container.reset();
    std::vector<Override> overrides;
    overrides.push_back(overrideClock(clock));
    overrides.push_back(wallClockProvider.overrideWithValue(wallClockOf(clock)));
    overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<PollCountingController>(); }));
    overrides.push_back(qorTunerProvider.overrideWith([] { return std::make_unique<CountingTuner>(); }));
    overrides.push_back(qorAppVersionProvider.overrideWith([] { return std::make_unique<CountingAppVersion>(); }));
    overrides.push_back(qorWireProvider.overrideWithValue(std::shared_ptr<QorWire>(wire)));
    overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    overrides.push_back(inboundProvider.overrideWithValue(inbound));
    overrides.push_back(qorNoPollProvider.overrideWith([](Ref& ref) { return ref.watch(testNoPoll); }));
    overrides.push_back(qorPedalUiOrderProvider.overrideWithValue(shippedUiOrder()));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    container->set(transportKindProvider, kind);
    container->set(qorDemoProvider, demo);
    container->set(detectedDeviceModelProvider, DeviceModel::cinderVane);
    // The first access builds the controller through its override, so the clock can only be handed
    // over after the container exists.
    controller().clock = clock;
    QorState detected;
    detected.caps = QorCapabilities{};
    detected.caps->longNames = true;
    detected.caps->info = watchedInfo(statePush);
    // The detected pedal is published before the watch is created, so the watch finds its
    // capabilities from the beginning.
    controller().publish(detected);
    start = clock->now();
    watch = std::make_unique<QorSettingsWatch>(*container, QorSettingsWatch::Periods{});
  }

  PollCountingController& controller() {
    // The cast holds only because open() overrides the provider with this very class; the tuner
    // and version helpers below depend on their overrides in the same way.
    return static_cast<PollCountingController&>(container->notifier(qorControllerProvider));
  }
  CountingTuner& tuner() { return static_cast<CountingTuner&>(container->notifier(qorTunerProvider)); }
  int versionChecks() { return static_cast<CountingAppVersion&>(container->notifier(qorAppVersionProvider)).checks; }
  // Returns the times relative to the last open(), so an expected list can start at the first
  // period.
  std::vector<Millis> polls(const std::string& kind) {
    std::vector<Millis> since;
    for (const Millis at : controller().polls[kind]) since.push_back(at - start);
    return since;
  }
  // operator[] inserts an empty entry for a kind not polled yet. A test that checks polls.empty()
  // must not call count() or polls() first, or the map is no longer empty.
  std::size_t count(const std::string& kind) { return controller().polls[kind].size(); }
  // Clears the records but not start, so later times still count from open().
  void forget() { controller().polls.clear(); }

  // The message as the pedal sends it: its chunk frames, joined as the device layer joins them.
  void push(const Bytes& message) {
    // A new joiner for each message, so chunks of an earlier push cannot mix with this one.
    MultiPacketReassembler joiner;
    for (const std::string& frame : QorProtocol::frames(message)) {
      Bytes packet;
      // Frames are hex text. The first four characters, two bytes of header, are skipped and the
      // rest is read in pairs: "8080F001" gives F0 and 01.
      for (std::size_t i = 4; i + 1 < frame.size(); i += 2) {
        packet.push_back(static_cast<std::uint8_t>(std::stoi(frame.substr(i, 2), nullptr, 16)));
      }
      // The joiner returns a value only once a message is complete, so a message of several chunks
      // reaches the listeners once.
      if (const std::optional<std::string> joined = joiner.addPacket(packet)) {
        inbound->add(InboundMessage::classify(*joined));
      }
    }
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<ScriptedQorWire> wire = std::make_shared<ScriptedQorWire>(clock);
  std::shared_ptr<Broadcast<InboundMessagePtr>> inbound = std::make_shared<Broadcast<InboundMessagePtr>>();
  std::unique_ptr<ProviderContainer> container;
  std::unique_ptr<QorSettingsWatch> watch;
  Millis start{0};
};

// The end is included: every(10s, 10s, 60s) gives six times, 10 s to 60 s.
std::vector<Millis> every(Millis first, Millis step, Millis until) {
  std::vector<Millis> times;
  for (Millis t = first; t <= until; t += step) times.push_back(t);
  return times;
}

TEST_F(QorSettingsWatchTest, ThePeriodsFollowTheLink) {
  struct Case {
    std::string why;
    TransportKind kind;
    std::optional<QorMockVariant> demo;
    Millis tempo, dly, load;
    std::size_t fastIn10s;
  };
  // fastIn10s adds two sources. On real USB the fast timer makes 20 polls in 10 s, one per 500 ms,
  // and the 10 s ticker one more. On BLE it is 40, one per 250 ms, plus 5 from the 2 s ticker. The
  // third case shows that a virtual pedal gets the BLE periods even on a USB kind.
  const std::vector<Case> cases = {
      {"real USB", TransportKind::usb, std::nullopt, 10s, 2s, 2s, 20 + 1},
      {"BLE", TransportKind::ble, std::nullopt, 2s, 1s, 1s, 40 + 5},
      {"the virtual pedal on a USB kind", TransportKind::usb, QorMockVariant::qor15, 2s, 1s, 1s, 40 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    open(c.kind, c.demo);
    clock->advance(20s);
    EXPECT_EQ(polls("tempo"), every(c.tempo, c.tempo, 20s));
    EXPECT_EQ(polls("load"), every(c.load, c.load, 20s));

    open(c.kind, c.demo);
    container->set(selectedModuleProvider, std::optional<int>(7));
    clock->advance(10s);
    EXPECT_EQ(polls("tempo"), every(c.dly, c.dly, 10s)) << "the DLY block selected";
    // Another block: the period again, counted from the last poll of the ticker.
    container->set(selectedModuleProvider, std::optional<int>(2));
    forget();
    clock->advance(c.tempo);
    EXPECT_EQ(polls("tempo"), std::vector<Millis>{10s + c.tempo});

    open(c.kind, c.demo);
    container->set(qorTempoFastPollProvider, true);
    clock->advance(10s);
    EXPECT_EQ(count("tempo"), c.fastIn10s) << "the fast readout beside the ticker";
    container->set(qorTempoFastPollProvider, false);
    forget();
    // One normal period contains exactly one ticker poll; a fast timer still running would add
    // more.
    clock->advance(c.tempo);
    EXPECT_EQ(count("tempo"), 1u) << "the fast timer stopped";
  }
}

TEST_F(QorSettingsWatchTest, TheSlowTimerChecksTheTunerEveryTickAndTheInfoLessOftenWhenThePedalPushes) {
  for (const bool statePush : {false, true}) {
    SCOPED_TRACE(statePush ? "state pushes" : "no state pushes");
    open(TransportKind::ble, std::nullopt, statePush);
    clock->advance(60s);
    EXPECT_EQ(tuner().checks, 6);
    // The slow timer ticks every 10 s. Without state pushes each tick polls the info; with them
    // only every third does, at 30 s and 60 s. The battery keeps to 30 s either way.
    const std::vector<Millis> infoAt = statePush ? std::vector<Millis>{30s, 60s} : every(10s, 10s, 60s);
    EXPECT_EQ(polls("info"), infoAt);
    EXPECT_EQ(polls("stomp"), infoAt) << "the STOMP state with the info";
    EXPECT_EQ(polls("battery"), (std::vector<Millis>{30s, 60s}));
  }
}

TEST_F(QorSettingsWatchTest, EventsPollWhatTheyMakeStale) {
  open();
  // Sets the current preset. The clock stands still throughout this test, so whatever is counted
  // comes from an event and not from a timer.
  const auto preset = [&](int number) {
    container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, number}));
  };
  preset(3);
  EXPECT_EQ(count("tempo"), 1u);
  EXPECT_EQ(count("stomp"), 1u);
  preset(3);
  EXPECT_EQ(count("tempo"), 1u) << "the same preset again";

  // The change to preset 9 happens while the flag is set, and clearing the flag afterwards does
  // not make up for the skipped poll.
  container->set(qorPresetMovingProvider, true);
  preset(9);
  container->set(qorPresetMovingProvider, false);
  EXPECT_EQ(count("tempo"), 1u) << "while a new order moves the presets";

  forget();
  container->set(presetLoadingProvider, true);
  container->set(presetLoadingProvider, false);
  EXPECT_EQ(count("tempo"), 1u);
  EXPECT_EQ(count("stomp"), 1u);
  // The battery poll depends on there being no reading. The counting controller never stores one,
  // so that condition holds for the whole test.
  EXPECT_EQ(count("battery"), 1u) << "no battery reading yet";

  forget();
  const DecodedPresetState state(false, 100, 120, {}, {"NR"}, 1, 0);
  container->set(currentPresetStateProvider, std::optional<DecodedPresetState>(state));
  container->set(currentPresetStateProvider, std::optional<DecodedPresetState>(state.copyWith({.presetVolume = 80})));
  // Neither the first state to arrive nor the new volume polls STOMP. Only the changed footswitch
  // masks below do.
  EXPECT_EQ(count("stomp"), 0u) << "the volume changes no group";
  container->set(currentPresetStateProvider, std::optional<DecodedPresetState>(state.withFootswitchMasks(1, 4)));
  EXPECT_EQ(count("stomp"), 1u);

  forget();
  // Coming back to the app polls at once instead of waiting for the next slow tick.
  watch->resumed();
  EXPECT_EQ(count("info"), 1u);
  EXPECT_EQ(count("stomp"), 1u);
  EXPECT_EQ(count("battery"), 1u);
  EXPECT_EQ(versionChecks(), 1);
}

TEST_F(QorSettingsWatchTest, NopollStopsEveryPollButNotThePushesOrTheVersionCheck) {
  open();
  // Set before the clock has moved, so no timer had a chance to poll earlier.
  container->set(testNoPoll, true);
  container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::user, 4}));
  container->set(presetLoadingProvider, true);
  container->set(presetLoadingProvider, false);
  container->set(qorTempoFastPollProvider, true);
  watch->resumed();
  // Two minutes cover even the 30 s polls several times over.
  clock->advance(2min);
  EXPECT_TRUE(controller().polls.empty());
  EXPECT_EQ(tuner().checks, 0);
  EXPECT_EQ(versionChecks(), 1);
  // The third byte is the protocol version and the last one the tuner state, here open. Pushes are
  // still handled because they cost no request.
  push({0x12, 0x3E, 0x01, 0x01});
  EXPECT_EQ(container->read(qorTunerOnProvider), true);
}

TEST_F(QorSettingsWatchTest, EveryPushKindReachesItsHandler) {
  open();
  // 12 48 of the DLY time: the controller alone.
  push(paramPush(7, 1, 380.0));
  EXPECT_EQ(controller().dlyTimes, std::vector<int>{380});

  // Any other 12 48: into the current parameters.
  SelectedEffects selected;
  // The effect and its parameters must be in place before the push, which changes an existing
  // value: the 10 set here has to become 55.
  selected.set(1, 101);
  container->set(currentSelectedEffectsProvider, selected);
  ParameterValues params;
  OrderedMap<std::int64_t, Number> fx1;
  fx1.set(0, Number(std::int64_t{10}));
  params.set(1, fx1);
  container->set(currentParametersProvider, params);
  push(paramPush(1, 0, 55.0));
  EXPECT_EQ(container->read(currentParametersProvider).find(1)->find(0)->toDouble(), 55.0);
  EXPECT_EQ(controller().dlyTimes.size(), 1u);

  // 12 2A, longer than one chunk: the controller's info.
  const QorInfo changed = watchedInfo(false).withSetting(2, 70);
  const Bytes info = buildQorInfoReply(changed);
  // If the reply ever fitted into one chunk, the joining would go untested, so the test insists on
  // several.
  ASSERT_GT(QorProtocol::frames(info).size(), 1u);
  push(info);
  EXPECT_EQ(container->read(qorControllerProvider).caps->info->setting(2), 70);

  // 12 3E, as the virtual pedal pushes it when its tuner opens.
  std::shared_ptr<MockQorPedal> pedal = create(QorMockVariant::qor15, clock);
  std::vector<Bytes> pushed;
  Subscription heard = pedal->messages().listen([&](const Bytes& m) { pushed.push_back(m); });
  pedal->setTunerOpen(true);
  clock->advance(100ms);
  // Both checks must stop the test, since back() on an empty list is undefined and another message
  // would prove nothing about the tuner.
  ASSERT_FALSE(pushed.empty());
  ASSERT_EQ(pushed.back()[1], 0x3E);
  push(pushed.back());
  EXPECT_EQ(container->read(qorTunerOnProvider), true);
  pedal->close();

  // 12 18 00: the Global EQ slots.
  QorGeqSlotsState slots;
  // The provider needs a value first; the pushed info then replaces the active slot inside it.
  container->set(qorGeqSlotsProvider, std::optional<QorGeqSlotsState>(slots));
  push(buildQorGeqSlotsInfoReply(slots.info.withActive(2)));
  EXPECT_EQ(container->read(qorGeqSlotsProvider)->info.active, 2);
  clock->advance(5s);

  // Another protocol version changes nothing.
  push({0x12, 0x3E, 0x00, 0x00});
  EXPECT_EQ(container->read(qorTunerOnProvider), true);
  QorInfo newer = changed.withSetting(2, 90);
  Bytes newerInfo = buildQorInfoReply(newer);
  // The version byte is changed after the reply is built; push() makes the frames afterwards, so
  // they carry the new version. Setting 2 stays at 70 instead of becoming 90.
  newerInfo[2] = 2;
  push(newerInfo);
  EXPECT_EQ(container->read(qorControllerProvider).caps->info->setting(2), 70);

  // Short frames and other messages are dropped.
  qorRouteWatchedFrame(*container, "8080F00102");
  inbound->add(InboundMessage::classify("8080F0050000010000000201020303F7"));
  EXPECT_EQ(container->read(qorTunerOnProvider), true);
}

}  // namespace
}  // namespace zumbralo::testing
