// The battery and DSP-load polls on a scripted pedal, on the virtual pedal as the wire and over
// the device service, and the knob pushes of the Ember Crate and the Torvane 2 against the
// shipped screen order.

#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/qor/qor_param_notify.h"


namespace zumbralo::testing {
namespace {

// The two bits sit in different words of QorInfo: this one goes into the last field and is tested
// with has2(), while kDspLoadCap is or-ed into the third field beside 0x1.
constexpr std::uint32_t kBatteryCap2 = 0x80;
constexpr std::uint32_t kDspLoadCap = 0x100;

// Flags 1 stands for a fitted battery whose reading is shown. Flags 0 still makes a valid reply,
// but one that leaves nothing to show, whatever the millivolts say.
QorBattery batteryOf(int flags, int millivolts) {
  QorBattery battery;
  battery.flags = flags;
  battery.millivolts = millivolts;
  return battery;
}

// Valid and live, at that percent, with the main processor's load and peak in its own units.
QorDspLoad loadOf(std::optional<int> percent, double m4 = 0, double m4Max = 0, int flags = 0x03) {
  QorDspLoad load;
  load.flags = flags;
  load.percent = percent;
  load.m4 = m4;
  load.m4Max = m4Max;
  return load;
}

// The scripted pedal answers from a table keyed by request bytes, so a test first sets the
// replies, then detects, then polls. Time is virtual: a started task goes as far as its first wait
// and moves on when the clock is advanced.
class QorControllerPollsTest : public QorControllerEnv {
 protected:
  void SetUp() override { openScripted(); }

  // None: a stock pedal.
  void detectWith(std::optional<QorInfo> info) {
    // Must be in place before detect() starts, since the detection takes the capabilities from it,
    // and the polls decide by those whether to ask at all.
    pedal.info = std::move(info);
    auto done = begin(controller().detect());
    clock->advance(20s);
    // A fatal failure here leaves this helper, not the test that called it, so the checks after a
    // failed detection still run and may fail as a consequence.
    ASSERT_TRUE(done->done);
  }
  // Gives false both for a poll that answered false and for one still unfinished after 5 s. The
  // expectation on done tells the two apart.
  bool run(QCoro::Task<bool> poll) {
    auto done = begin(std::move(poll));
    clock->advance(5s);
    EXPECT_TRUE(done->done);
    return done->value.value_or(false);
  }
  // Replaces the reply for the same request, so the change takes effect with the next battery poll
  // and needs no new detection.
  void battery(std::optional<QorBattery> reply) {
    if (reply) {
      pedal.replies[qorBatteryRequest()] = buildQorBatteryReply(*reply);
    } else {
      pedal.replies[qorBatteryRequest()] = Bytes{0x12, 0x00};  // a request nobody answers
    }
  }
  void load(const QorDspLoad& reply) { pedal.replies[qorDspLoadRequest()] = buildQorDspLoadReply(reply); }
  // What the app would display, not the last reply: empty after the third miss in a row and also
  // after a reading without a fitted battery.
  std::optional<QorBattery> shown() { return container->read(qorBatteryProvider); }
  // Compare counts taken before and after a step rather than expecting zero, because a detection
  // may already have sent the same request.
  std::size_t asked(std::uint8_t op) { return pedal.messages(0x12, op).size(); }
};

TEST_F(QorControllerPollsTest, TheThirdBatteryMissHidesItAndFlagsZeroShowNone) {
  // Built and parsed once, so the expected value has been through the same reply format as the
  // reading the controller gets.
  const QorBattery fitted = parseQorBattery(buildQorBatteryReply(batteryOf(1, 3700)));
  battery(fitted);
  detectWith(QorInfo{1, "Qor1.0", 0x1, 30, {}, kBatteryCap2});
  EXPECT_EQ(shown(), fitted) << "the detection ends with a battery poll";

  // From here the polls go unanswered. Misses one and two return false and leave the old reading
  // up; the third clears it.
  battery(std::nullopt);
  EXPECT_FALSE(run(controller().pollBattery()));
  EXPECT_FALSE(run(controller().pollBattery()));
  EXPECT_EQ(shown(), fitted) << "two misses keep the reading";
  EXPECT_FALSE(run(controller().pollBattery()));
  EXPECT_EQ(shown(), std::nullopt);

  // No battery fitted: a reading, but nothing to show; it still ends the run of misses.
  battery(batteryOf(0, 3700));
  // True means a reading arrived, not that there is something to show.
  EXPECT_TRUE(run(controller().pollBattery()));
  EXPECT_EQ(shown(), std::nullopt);
  battery(std::nullopt);
  EXPECT_FALSE(run(controller().pollBattery()));
  battery(fitted);
  EXPECT_TRUE(run(controller().pollBattery()));
  EXPECT_EQ(shown(), fitted);
  // There was one miss before the last good reading. Had that reading not reset the count, the
  // second miss here would be the third overall and would hide the battery.
  battery(std::nullopt);
  EXPECT_FALSE(run(controller().pollBattery()));
  EXPECT_FALSE(run(controller().pollBattery()));
  EXPECT_EQ(shown(), fitted) << "the count started again";
}

TEST_F(QorControllerPollsTest, WithoutTheBatteryBitNothingIsAskedAndAnOldReadingGoes) {
  struct Case {
    std::string why;
    std::optional<QorInfo> info;
  };
  const std::vector<Case> cases = {
      {"no battery bit", QorInfo{1, "Qor1.0", 0x1, 30, {}, 0}},
      // The tag and the family setting disagree.
      {"no family", QorInfo{1, "EC-Qor1.0", 0x1, 30, {{126, 3}}, kBatteryCap2}},
      {"a stock pedal", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Goes with the presence of an info: set for the pedals that report one, cleared for the stock
    // pedal.
    pedal.longNames = c.info.has_value();
    detectWith(c.info);
    // Planted by hand, so that an empty provider afterwards proves the poll itself removed a
    // reading left from before.
    container->set(qorBatteryProvider, std::optional<QorBattery>(batteryOf(1, 3900)));
    const std::size_t before = asked(0x2D);
    EXPECT_FALSE(run(controller().pollBattery()));
    EXPECT_EQ(shown(), std::nullopt);
    // An unchanged request count shows the poll was turned down before sending, and not merely
    // left without an answer.
    EXPECT_EQ(asked(0x2D), before);
  }
}

TEST_F(QorControllerPollsTest, TheOverloadWarningTurnsOnAt87StaysOnAt85AndOffAt84) {
  load(loadOf(20));
  detectWith(QorInfo{1, "Qor1.0", 0x1 | kDspLoadCap, 30, {}, 0});
  struct Step {
    QorDspLoad reply;
    bool warned;
  };
  // The order matters, because the warning has hysteresis. 86 comes while it is off and must not
  // start it, 87 starts it, 85 keeps it because it is already on, and 84 ends it. With 85 placed
  // first, the expected value would be false.
  const std::vector<Step> steps = {
      {loadOf(86, 60000, 70000), false},
      {loadOf(87, 80000, 90000), true},
      {loadOf(85, 70000, 80000), true},
      {loadOf(84, 60000, 80000), false},
      // Neither valid nor live: kept as the reading, but neither warning nor peak move.
      {loadOf(99, 200000, 250000, 0x02), false},
  };
  // Marked as closed by the user beforehand. The step to 87 must set this back to false, or a new
  // overload would stay hidden behind an old dismissal.
  container->set(qorDspWarnClosedProvider, true);
  double peak = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.reply.percent.value_or(-1));
    load(s.reply);
    EXPECT_TRUE(run(controller().pollLoad()));
    // The expected reading takes the same path through builder and parser, so the comparison
    // covers the fields as they survive the reply format.
    const QorDspLoad read = parseQorDspLoad(buildQorDspLoadReply(s.reply));
    EXPECT_EQ(container->read(qorDspLoadProvider), read);
    EXPECT_EQ(container->read(qorDspWarnProvider), s.warned);
    // The test keeps its own running maximum over load and peak, and skips replies whose lowest
    // flag bit is clear. The 250000 of the last step therefore must not raise it, although it is
    // the largest value.
    if ((s.reply.flags & 1) != 0) peak = std::max({peak, read.m4Percent(), read.m4MaxPercent()});
    EXPECT_EQ(container->read(qorDspPeakProvider), peak);
  }
  EXPECT_FALSE(container->read(qorDspWarnClosedProvider)) << "the warning turned on again";
  // The warning is on for two steps, 87 and 85, but is logged once: the line belongs to turning
  // on, not to each poll that finds it on.
  EXPECT_EQ(countLogged("DSP load 87 %: overload warning shown (from 87 %)"), 1);

  // Without the DSP-load bit nothing is asked.
  detectWith(QorInfo{1, "Qor1.0", 0x1, 30, {}, 0});
  // Taken after the second detection, so that whatever the detections asked is not counted against
  // the poll.
  const std::size_t before = asked(0x2B);
  EXPECT_FALSE(run(controller().pollLoad()));
  EXPECT_EQ(asked(0x2B), before);
}

// A poll started while an operation runs, the polls are paused, a detection runs or a preset
// loads gives false at once and sends nothing.
TEST_F(QorControllerPollsTest, PollsGiveWayToOperationsPausesDetectionsAndPresetLoads) {
  battery(batteryOf(1, 3800));
  load(loadOf(30));
  const QorInfo info{1, "Qor1.0", 0x1 | kDspLoadCap, 30, {{1, 0}}, kBatteryCap2};
  detectWith(info);
  // Sleeps without touching the pedal, so an unchanged send count later speaks for the polls
  // alone. A coroutine lambda reads its captures from the closure object, which is why this and
  // pause are named locals that outlive the 2 s.
  auto slow = [clock = clock](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(2s);
    co_return QorOpResult{true, "done", std::nullopt, QorOpCode::done};
  };
  auto pause = [clock = clock]() -> QCoro::Task<int> {
    co_await clock->sleep(2s);
    co_return 0;
  };
  using Hold = std::function<std::shared_ptr<Outcome<bool>>()>;
  const std::vector<std::pair<std::string, Hold>> holds = {
      {"operation",
       [&] {
         // The wrapper gives the holds one common result type. It takes the task by value, so the
         // task lives in the wrapper's coroutine frame until it finishes, even though the lambda
         // itself is a temporary.
         return begin([](QCoro::Task<QorOpResult> t) -> QCoro::Task<void> { (void)co_await std::move(t); }(
             controller().runQorOp("Saving", slow)));
       }},
      {"pause",
       [&] {
         return begin([](QCoro::Task<int> t) -> QCoro::Task<void> { (void)co_await std::move(t); }(
             controller().withPollsPaused(pause)));
       }},
      {"detection",
       [&] {
         // Slowed from 20 ms to 500 ms per reply to keep the detection busy while the polls are
         // started; the loop puts the delay back at its end.
         pedal.replyDelay = 500ms;
         return begin(controller().detect());
       }},
      {"preset load",
       [&] {
         // The flag alone keeps the polls away. The sleep merely gives the loop a task to wait
         // for, like the other holds.
         container->set(presetLoadingProvider, true);
         return begin([](std::shared_ptr<VirtualClock> c) -> QCoro::Task<void> { co_await c->sleep(2s); }(clock));
       }},
  };
  for (const auto& [name, hold] : holds) {
    SCOPED_TRACE(name);
    // Counted before the hold starts, so whatever the hold itself sends is included.
    const std::size_t sent = wire->sent.size();
    auto held = hold();
    auto batteryPoll = begin(controller().pollBattery());
    auto loadPoll = begin(controller().pollLoad());
    auto infoPoll = begin(controller().pollInfo());
    for (const auto& poll : {batteryPoll, loadPoll, infoPoll}) {
      // The clock has not moved since the polls began, so being done here proves they gave up at
      // once and did not queue behind the hold.
      ASSERT_TRUE(poll->done);
      EXPECT_FALSE(*poll->value);
    }
    // The detection is left out because it sends requests of its own, which would hide whether a
    // poll sent one.
    if (name != "detection") { EXPECT_EQ(wire->sent.size(), sent); }
    // Cleared before the clock runs, so the next hold starts without a preset load in progress.
    container->set(presetLoadingProvider, false);
    clock->advance(20s);
    ASSERT_TRUE(held->done);
    pedal.replyDelay = 20ms;
  }
}

TEST_F(QorControllerPollsTest, AReadingOverAReplacedWireIsDropped) {
  battery(batteryOf(1, 3800));
  load(loadOf(90));
  detectWith(QorInfo{1, "Qor1.0", 0x1 | kDspLoadCap, 30, {}, kBatteryCap2});
  const std::optional<QorBattery> before = shown();
  // One second per reply keeps both polls waiting when the wire is switched on the next step.
  pedal.replyDelay = 1000ms;
  auto batteryPoll = begin(controller().pollBattery());
  auto loadPoll = begin(controller().pollLoad());
  container->set(testWireChoice, 1);
  clock->advance(5s);
  ASSERT_TRUE(batteryPoll->done && loadPoll->done);
  EXPECT_FALSE(*batteryPoll->value);
  EXPECT_FALSE(*loadPoll->value);
  // The switch also clears the reading from the detection, and the late reply must not bring it
  // back. The load reply of 90 would have turned the warning on, had it landed.
  EXPECT_EQ(shown(), std::nullopt);
  EXPECT_EQ(container->read(qorDspLoadProvider), std::nullopt);
  EXPECT_FALSE(container->read(qorDspWarnProvider));
  // Guards against an empty success: there really was a reading to lose.
  EXPECT_TRUE(before.has_value());
}

// ---- the virtual pedal, as the wire and behind the device service ----

// The first firmware that shows its battery and its DSP load.
QorMockVariant variantWithReadouts(const std::shared_ptr<VirtualClock>& clock) {
  // Both readouts are required because the test polls both. If no variant qualifies, the throw
  // fails the test instead of letting it run on a pedal that never answers.
  for (const QorMockVariant variant : kQorMockVariants) {
    const auto pedal = create(variant, clock);
    if (pedal->info() && pedal->info()->has2(kBatteryCap2) && qorSupportsDspLoad(pedal->info())) return variant;
  }
  throw std::logic_error("no firmware shows its battery and DSP load");
}

class QorPollsOnVirtualPedalTest : public QorControllerEnv, public ::testing::WithParamInterface<bool> {
 protected:
  // The pedal as the wire, or behind a device service.
  void open(QorMockVariant variant) {
    // True goes through the device service, which also needs the connection marked as up. False
    // hands the virtual pedal to the controller as its wire and builds the container here.
    if (GetParam()) {
      openDevice(variant);
      container->set(connectionStateProvider, true);
      container->read(deviceServiceProvider);
      return;
    }
    virtualPedal = create(variant, clock);
    std::vector<Override> overrides;
    // Both the timer clock and the wall clock come from the same virtual clock, so advancing it
    // moves timeouts and time stamps together.
    overrides.push_back(overrideClock(clock));
    overrides.push_back(wallClockProvider.overrideWithValue(wallClockOf(clock)));
    overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<CountingQorController>(); }));
    overrides.push_back(qorWireProvider.overrideWithValue(std::shared_ptr<QorWire>(virtualPedal)));
    overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
  }
  std::shared_ptr<MockQorPedal> virtualPedal;
};

TEST_P(QorPollsOnVirtualPedalTest, TheReadoutsArriveAndAnUnchangedInfoIsNoChange) {
  open(variantWithReadouts(clock));
  auto detected = begin(controller().detect());
  clock->advance(30s);
  ASSERT_TRUE(detected->done);
  ASSERT_TRUE(state().isQor());
  ASSERT_TRUE(container->read(qorBatteryProvider)) << "the detection ends with a battery poll";
  // Started together before the clock moves: the polls do not turn each other away, and all three
  // must finish within the 5 s.
  auto loadPoll = begin(controller().pollLoad());
  auto infoPoll = begin(controller().pollInfo());
  auto batteryPoll = begin(controller().pollBattery());
  clock->advance(5s);
  ASSERT_TRUE(loadPoll->done && infoPoll->done && batteryPoll->done);
  EXPECT_TRUE(*loadPoll->value);
  EXPECT_TRUE(container->read(qorDspLoadProvider));
  // The detection has just read the same info, and for this poll false also means that nothing
  // changed.
  EXPECT_FALSE(*infoPoll->value);
  EXPECT_TRUE(*batteryPoll->value);
}

INSTANTIATE_TEST_SUITE_P(Wires, QorPollsOnVirtualPedalTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("OverTheDeviceService") : std::string("AsTheWire");
                         });

// ---- knobs turned on the pedal ----

class QorParamPushTest : public QorControllerEnv {
 protected:
  // Builds a fresh container per case, dropping the old one first, so that no parameters,
  // capabilities or screen order carry over from the case before.
  void open(std::shared_ptr<AssetBundle> bundle) {
    container.reset();
    std::vector<Override> overrides;
    overrides.push_back(overrideClock(clock));
    overrides.push_back(wallClockProvider.overrideWithValue(wallClockOf(clock)));
    overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<CountingQorController>(); }));
    overrides.push_back(qorWireProvider.overrideWithValue(wire));
    overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    overrides.push_back(assetBundleProvider.overrideWithValue(std::move(bundle)));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    // Waits until the screen order has settled. The pushes are applied in a plain call that cannot
    // wait for a load, so an earlier push would find no order. A missing asset passes too, as only
    // completion is checked.
    auto loaded = begin([](ProviderContainer& c) -> QCoro::Task<void> {
      (void)co_await c.future(qorPedalUiOrderProvider);
    }(*container));
    clock->advance(1s);
    ASSERT_TRUE(loaded->done);
  }
  // Reads the assets from the source tree, so a change to the shipped screen order can change the
  // results of these tests.
  static std::shared_ptr<AssetBundle> shipped() {
    return std::make_shared<DirectoryAssetBundle>(std::string(ZUMB_SOURCE_DIR));
  }
  void detectWith(const QorInfo& info) {
    pedal.info = info;
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
  }
  // The Cut 24 EQ model in the EQ block: 24dB (0), Vol (5), Low Cut (6), High Cut (7).
  void cut24() {
    container->set(currentSelectedEffectsProvider, [] {
      SelectedEffects s;
      s.set(5, 552);
      return s;
    }());
    container->set(currentParametersProvider, [] {
      OrderedMap<std::int64_t, Number> eq;
      // All four parameters start at 1, so a push that lands on the wrong one shows up as well as
      // one that does not land.
      for (const std::int64_t alg : {0, 5, 6, 7}) eq.set(alg, Number(std::int64_t{1}));
      ParameterValues p;
      p.set(5, eq);
      return p;
    }());
  }
  // Returns a copy, because the pointers lead into the local params. Empty when the block or the
  // parameter is missing.
  std::optional<Number> eqValue(std::int64_t alg) {
    const ParameterValues params = container->read(currentParametersProvider);
    const auto* eq = params.find(5);
    const Number* value = eq ? eq->find(alg) : nullptr;
    return value ? std::optional<Number>(*value) : std::nullopt;
  }
};

// The Ember Crate and the Torvane 2 show the EQ model's switch after its knobs; the Cinder Vane
// numbers by algorithm id.
TEST_F(QorParamPushTest, APushLandsOnTheParameterTheShippedScreenOrderNames) {
  struct Case {
    std::string version;
    std::int64_t position;
    std::int64_t alg;
  };
  // On the first two families the screen order is 5, 6, 7, 0, so position 0 means Vol and position
  // 3 means the 24dB switch. For plain Qor1.0 the position is the algorithm id itself: 5 stays 5.
  const std::vector<Case> cases = {{"EC-Qor1.0", 0, 5}, {"EC-Qor1.0", 3, 0}, {"T2-Qor1.0", 0, 5},
                                   {"T2-Qor1.0", 3, 0}, {"Qor1.0", 0, 0},    {"Qor1.0", 5, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + " position " + std::to_string(c.position));
    open(shipped());
    detectWith(QorInfo{1, c.version, 0x1, 30, {}, 0x8000});
    cut24();
    EXPECT_TRUE(qorApplyParamNotify(*container, paramPush(5, static_cast<std::uint32_t>(c.position), 42.0f)));
    EXPECT_EQ(eqValue(c.alg), Number(std::int64_t{42}));
    for (const std::int64_t other : {0, 5, 6, 7}) {
      if (other != c.alg) { EXPECT_EQ(eqValue(other), Number(std::int64_t{1})) << other; }
    }
  }
}

TEST_F(QorParamPushTest, PushesAreLeftAloneWhereTheyCannotBeRead) {
  struct Case {
    std::string why;
    std::string version = "EC-Qor1.0";
    std::uint32_t caps2 = 0x8000;
    bool loading = false;
    bool assetMissing = false;
    bool applied = false;
  };
  // The first case is the baseline that gets applied. The three Ember Crate cases without a
  // comment of their own each change one condition, so a refusal can be put down to that
  // condition.
  const std::vector<Case> cases = {
      {"applied", "EC-Qor1.0", 0x8000, false, false, true},
      {"no pitch-model bit", "EC-Qor1.0", 0},
      {"a preset loads", "EC-Qor1.0", 0x8000, true},
      // The Cinder Vane's NAM edition, by its engine bit or by its tag.
      {"the NAM engine's bit", "Qor1.0", 0x8000 | 0x1000},
      {"a NAM edition's tag", "CV-NAM1.0", 0x8000},
      {"no screen order for the Ember Crate", "EC-Qor1.0", 0x8000, false, true},
      {"the Cinder Vane needs none", "Qor1.0", 0x8000, false, true, true},
      {"a family of its own", "XY-Qor1.0", 0x8000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // An empty memory bundle stands for the missing asset. It stops the Ember Crate, which needs
    // the order, but not the Cinder Vane, which takes the position as the id.
    open(c.assetMissing ? std::make_shared<MemoryAssetBundle>() : shipped());
    detectWith(QorInfo{1, c.version, 0x1, 30, {}, c.caps2});
    cut24();
    container->set(presetLoadingProvider, c.loading);
    // Position 0 is Vol (5) on the Ember Crate, 24dB (0) on the Cinder Vane.
    EXPECT_EQ(qorApplyParamNotify(*container, paramPush(5, 0, 9.0f)), c.applied);
    // Looks at the parameter the push would reach if it were applied. When it is refused the value
    // is still 1, so the comparison with 9 is false and matches applied.
    EXPECT_EQ(eqValue(c.version.starts_with("EC-") ? 5 : 0) == Number(std::int64_t{9}), c.applied);
  }
  // Two bytes hold the message's kind but no parameter or value, so it is refused rather than read
  // past its end.
  EXPECT_FALSE(qorApplyParamNotify(*container, Bytes{0x12, 0x2A}));
}

}  // namespace
}  // namespace zumbralo::testing
