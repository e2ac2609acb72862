// The controller's info, settings and brightness: info changes pushed or polled, setting and
// brightness writes through the runner on a pedal that applies them, the brightness chain, and
// the delay time turned on the pedal. Whatever an exchange reads over a wire that was replaced
// meanwhile must not land on the next pedal's state.
#include <climits>
#include <functional>
#include <limits>

#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo::testing {
namespace {

// Fixes the fields these tests don't vary, so two infos built here differ only in their settings,
// version or second capability word. Comparing whole QorInfo values then points to what the test
// changed. The capability word 0x1 lacks the 0x200 bit that the delay time test adds for tap
// tempo.
QorInfo infoWith(std::vector<std::pair<int, int>> settings, std::string version = "Qor1.0", std::uint32_t caps2 = 0) {
  return QorInfo{1, std::move(version), 0x1, 30, std::move(settings), caps2};
}

class QorControllerInfoTest : public QorControllerEnv {
 protected:
  void SetUp() override { openScripted(); }

  // Puts the info on the scripted pedal first, because detection reads it from there, then lets
  // the fake clock run far enough for the probe to end. The asserts return from this helper only:
  // a caller carries on after a failure here. The first scripted wire has to be the chosen one,
  // since the info is put on `pedal`.
  void detectWith(const QorInfo& info) {
    pedal.info = info;
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    ASSERT_EQ(state().caps->info, info);
  }
  // Empty in two cases: nothing is detected, or the detected pedal gave no info. Tests that need
  // to tell them apart look at state().caps.
  std::optional<QorInfo> info() { return state().caps ? state().caps->info : std::nullopt; }
  // The settings writes the pedal received, as [11 2A id value].
  std::vector<Bytes> settingWrites() { return pedal.messages(0x11, 0x2A); }
};

// ---- info changes ----

TEST_F(QorControllerInfoTest, AChangedSettingIsLoggedOnceWithItsLabelAndValueText) {
  const int stomp = id(QorSetting::stompMode);
  const int scene = id(QorSetting::activeScene);
  const QorInfo start = infoWith({{1, 0}, {2, 50}, {stomp, 0}, {scene, 0}});
  const std::string theme = label(QorSetting::theme);
  // One pushed info and the exact lines it must add to the log, in order. An empty list means the
  // info is taken over silently.
  struct Case {
    QorInfo pushed;
    std::vector<std::string> logged;
  };
  // Each entry is derived from `start`, not from the entry before it. Settings 1 and 2 are the
  // theme and the brightness. A value with a known name is logged by that name (theme 3 as
  // Synthwave), a value beyond the names as the bare number (theme 9, scene 5), and an id without
  // a label as "setting 77".
  const std::vector<Case> cases = {
      {start.withSetting(1, 3), {"changed on the pedal: " + theme + " = Synthwave"}},
      {start.withSetting(1, 5), {"changed on the pedal: " + theme + " = Moss LCD"}},
      {start.withSetting(1, 9), {"changed on the pedal: " + theme + " = 9"}},
      {start.withSetting(stomp, 1), {"changed on the pedal: " + label(QorSetting::stompMode) + " = STOMP"}},
      {start.withSetting(scene, 2), {"changed on the pedal: " + label(QorSetting::activeScene) + " = SC2"}},
      {start.withSetting(scene, 5), {"changed on the pedal: " + label(QorSetting::activeScene) + " = 5"}},
      {start.withSetting(77, 4), {"changed on the pedal: setting 77 = 4"}},
      {start.withSetting(2, 60).withSetting(1, 1),
       // In the order of the pushed info.
       {"changed on the pedal: " + theme + " = Amber CRT",
        "changed on the pedal: " + label(QorSetting::brightness) + " = 60"}},
      // Only the firmware or the capabilities changed: kept, nothing to log.
      {QorInfo{1, "Qor1.1", 0x1, 30, start.settings, 0}, {}},
      {start.withCaps2(0x80), {}},
  };
  // Detecting again in each round puts the kept info back to `start`. Without that, the changes of
  // earlier rounds would show up as further differences and further log lines.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logged.empty() ? c.pushed.version : c.logged.front());
    detectWith(start);
    // Counted after the detection, so that the probe's own lines stay out of the comparison below.
    const std::size_t before = lines().size();
    // The return value tells whether the kept info changed, not whether something was logged: it
    // is true for the firmware-only and capability-only pushes as well.
    EXPECT_TRUE(controller().applyInfoPush(buildQorInfoReply(c.pushed)));
    EXPECT_EQ(info(), c.pushed);
    const std::vector<std::string> all = lines();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()), c.logged);
    // The same push again changes nothing.
    EXPECT_FALSE(controller().applyInfoPush(buildQorInfoReply(c.pushed)));
    EXPECT_EQ(lines().size(), all.size());
  }
}

TEST_F(QorControllerInfoTest, PushesThatCannotBeKeptAreIgnored) {
  const QorInfo start = infoWith({{1, 0}});
  // A well-formed push that would set the theme to 3. It is refused below only because of when it
  // arrives, first with no info to compare against and later in the middle of a probe.
  const Bytes theme3 = buildQorInfoReply(start.withSetting(1, 3));
  // Before any info.
  EXPECT_FALSE(controller().applyInfoPush(theme3));
  detectWith(start);
  // A header without a body, a different second byte, and an empty message: none may be parsed as
  // an info or read past its end.
  for (const Bytes& broken : {Bytes{0x12, 0x2A}, Bytes{0x12, 0x2B, 0x01}, Bytes{}}) {
    EXPECT_FALSE(controller().applyInfoPush(broken));
  }
  // During a detection.
  pedal.replyDelay = 500ms;
  // begin() runs the detection up to its first wait, and the 500 ms reply delay keeps it there, so
  // the push really arrives while probing is set.
  auto detecting = begin(controller().detect());
  ASSERT_TRUE(state().probing);
  EXPECT_FALSE(controller().applyInfoPush(theme3));
  clock->advance(20s);
  ASSERT_TRUE(detecting->done);
  // The theme is still 0. Had the push been kept or queued during the probe, it would read 3 here.
  EXPECT_EQ(info(), start);
}

TEST_F(QorControllerInfoTest, APollKeepsWhatChangedAndGivesWayToEverythingElse) {
  const QorInfo start = infoWith({{1, 0}, {2, 50}});
  detectWith(start);
  // A poll that left no value counts as true, so the EXPECT_FALSE checks below cannot pass merely
  // because a poll never finished. The 3 s also let other work already started on the clock go on.
  auto poll = [this] {
    auto done = begin(controller().pollInfo());
    clock->advance(3s);
    EXPECT_TRUE(done->done);
    return done->value.value_or(true);
  };
  EXPECT_FALSE(poll()) << "unchanged";
  pedal.info = start.withSetting(1, 4);
  EXPECT_TRUE(poll());
  EXPECT_EQ(info(), pedal.info);
  EXPECT_EQ(countLogged("changed on the pedal: " + label(QorSetting::theme) + " = Stage Hi-Contrast"), 1);
  // Polls log nothing of their own exchange.
  EXPECT_EQ(lines().back(), "changed on the pedal: " + label(QorSetting::theme) + " = Stage Hi-Contrast");

  pedal.info = start.withSetting(1, 2);
  // The number of info requests so far. Comparing it after the two suppressed polls shows that
  // they sent nothing, which their false result alone would not prove: an unchanged info gives
  // false too.
  const std::size_t asked = pedal.messages(0x12, 0x2A).size();
  container->set(presetLoadingProvider, true);
  EXPECT_FALSE(poll());
  container->set(presetLoadingProvider, false);
  // Holds the pause for 1 s. The poll below starts inside it and then moves the clock 3 s, so the
  // pause is over when poll() returns. The request count stays the same even so: a poll that meets
  // a pause is dropped, not postponed until the pause ends.
  auto slow = [clock = clock]() -> QCoro::Task<int> {
    co_await clock->sleep(1s);
    co_return 0;
  };
  auto paused = begin(controller().withPollsPaused(slow));
  EXPECT_FALSE(poll());
  ASSERT_TRUE(paused->done);
  EXPECT_EQ(pedal.messages(0x12, 0x2A).size(), asked);

  // Over a wire replaced during the read: nothing is kept.
  auto rewired = begin(controller().pollInfo());
  // Switched after the poll has begun and before the clock moves, so the answer belongs to a wire
  // that is no longer the current one. The switch also clears the detected capabilities, and the
  // late answer must not bring them back.
  container->set(testWireChoice, 1);
  clock->advance(3s);
  ASSERT_TRUE(rewired->done);
  EXPECT_FALSE(*rewired->value);
  EXPECT_FALSE(state().caps);
}

// ---- a rewire in the middle ----

// Each of these reads the pedal's info at its end; the old pedal answers late, after the new one
// was probed, and what it says must stay off the new pedal's state.
TEST_F(QorControllerInfoTest, WhatAnExchangeReadsOverAReplacedWireStaysOffTheNewState) {
  // The two infos differ in version, theme and brightness, so a single value leaking from the old
  // pedal is enough to make the comparison fail.
  const QorInfo oldInfo = infoWith({{1, 0}, {2, 50}});
  const QorInfo newInfo = infoWith({{1, 4}, {2, 70}}, "Qor2.0");
  using Start = std::function<std::shared_ptr<Outcome<bool>>(QorController&)>;
  const std::vector<std::pair<std::string, Start>> exchanges = {
      {"refreshInfo", [this](QorController& c) { return begin(c.refreshInfo()); }},
      {"writeSetting",
       [this](QorController& c) {
         // The wrapper drops the QorOpResult so that the three exchanges fit one Start type. The
         // task is passed as a parameter, not captured: a parameter lives in the coroutine frame,
         // while a capture would go with the temporary lambda as soon as the call returns.
         return begin([](QCoro::Task<QorOpResult> t) -> QCoro::Task<void> { (void)co_await std::move(t); }(
             c.writeSetting(QorSetting::theme, 3)));
       }},
      {"writeBrightness",
       [this](QorController& c) {
         return begin([](QCoro::Task<QorOpResult> t) -> QCoro::Task<void> { (void)co_await std::move(t); }(
             c.writeBrightness(80)));
       }},
  };
  for (const auto& [name, startExchange] : exchanges) {
    SCOPED_TRACE(name);
    // Back to the first wire with a quick pedal, because the round before ended on the second wire
    // and left the reply delay at 1000 ms.
    container->set(testWireChoice, 0);
    pedal.replyDelay = 20ms;
    detectWith(oldInfo);
    // A backlight of 3 matches none of the brightness values in play (50, 70 and 80 percent), so a
    // stray update of the stock settings by the old exchange would be seen.
    const GlobalSettings stock = GlobalSettings{}.copyWith({.backlight = 3});
    container->set(globalSettingsProvider, std::optional<GlobalSettings>(stock));
    // The delay sets the order of events. The exchange starts on the old pedal, the wire is
    // switched, and the new pedal's probe is over by 500 ms. The old pedal's first answer comes at
    // 1000 ms or later, within the 10 s that follow, when the new state is already in place.
    pedal.replyDelay = 1000ms;
    auto exchange = startExchange(controller());
    container->set(testWireChoice, 1);
    otherPedal.info = newInfo;
    auto probe = begin(controller().detect());
    clock->advance(500ms);
    ASSERT_TRUE(probe->done);
    ASSERT_EQ(info(), newInfo);
    clock->advance(10s);
    ASSERT_TRUE(exchange->done);
    EXPECT_EQ(info(), newInfo);
    EXPECT_EQ(container->read(globalSettingsProvider), std::optional<GlobalSettings>(stock));
    // 70 is the new pedal's own value. 50 would come from the old info, 80 from the old write, and
    // 30 from the stock backlight.
    EXPECT_EQ(controller().currentBrightness(), 70);
  }
}

// ---- setting writes ----

TEST_F(QorControllerInfoTest, ASettingWriteRunsThroughTheRunnerAndKeepsTheInfoReadBack) {
  const QorInfo start = infoWith({{1, 0}, {2, 50}});
  detectWith(start);
  // The write runs up to its first wait inside begin(), so busy and the status text can be checked
  // before the clock moves.
  auto written = begin(controller().writeSetting(QorSetting::theme, 3));
  EXPECT_TRUE(state().busy);
  EXPECT_EQ(status(), "Setting " + label(QorSetting::theme) + "…");
  clock->advance(5s);
  ASSERT_TRUE(written->done);
  // The result message gives the raw value 3, unlike the log line for a change made on the pedal,
  // which names the theme. "(verified)" depends on the info read back after the write.
  EXPECT_EQ(*written->value,
            (QorOpResult{true, label(QorSetting::theme) + " = 3 (verified)", std::nullopt, QorOpCode::done}));
  EXPECT_EQ(settingWrites(), (std::vector<Bytes>{{0x11, 0x2A, 0x01, 0x03}}));
  EXPECT_EQ(info(), start.withSetting(1, 3));
  EXPECT_FALSE(state().busy);

  // Refused: the message says why, the info stays as it was.
  pedal.nakFor[0x2A] = 2;
  // The pedal now refuses messages of this kind with status 2, which the message renders as "value
  // out of range". The theme stays at 3, the value last accepted, not the 4 that was asked for.
  auto refused = begin(controller().writeSetting(QorSetting::theme, 4));
  clock->advance(5s);
  ASSERT_TRUE(refused->done);
  EXPECT_EQ(refused->value->message, label(QorSetting::theme) + ": refused (value out of range)");
  EXPECT_EQ(info(), start.withSetting(1, 3));

  // A note from another path changes a listed setting only.
  controller().noteSetting(1, 2);
  // Setting 40 is not in the info, so the note must not add it. The comparison below would fail on
  // an extra entry.
  controller().noteSetting(40, 1);
  EXPECT_EQ(info(), start.withSetting(1, 2));
}

// Over the device service, on a pedal that applies what it is sent: each write goes out as its
// own frames, followed by the info request that reads it back.
TEST_F(QorControllerInfoTest, SettingAndBrightnessWritesOverTheDeviceServiceSendTheirExactFrames) {
  openDevice();
  container->set(connectionStateProvider, true);
  // Read for its side effect: this makes the transport that the next line looks up by kind.
  container->read(deviceServiceProvider);
  PedalTransport& transport = *transports.at(container->read(transportKindProvider));
  const QorInfo start = infoWith({{1, 0}, {2, 50}});
  // The frames go to the transport's own pedal here, not to the fixture's `pedal`. That is why
  // detectWith() is not used and the detection is spelled out.
  transport.pedal->info = start;
  auto detected = begin(controller().detect());
  clock->advance(20s);
  ASSERT_TRUE(detected->done);
  ASSERT_EQ(info(), start);

  struct Case {
    std::string what;
    std::function<QCoro::Task<QorOpResult>()> write;
    Bytes message;
    QorInfo kept;
  };
  // Both writes go to the same pedal one after the other, so the second expected info still holds
  // theme 3 from the first. The order of the entries matters.
  const std::vector<Case> cases = {
      {"theme", [this] { return controller().writeSetting(QorSetting::theme, 3); }, Bytes{0x11, 0x2A, 0x01, 0x03},
       start.withSetting(1, 3)},
      {"brightness", [this] { return controller().requestBrightness(70); }, brightnessTlvWrite(70, false),
       start.withSetting(1, 3).withSetting(2, 70)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = transport.delivered.size();
    auto done = begin(c.write());
    clock->advance(10s);
    ASSERT_TRUE(done->done);
    EXPECT_TRUE(done->value->ok) << done->value->message;
    // The whole tail of delivered frames is compared, so a repeated write, a second read-back or
    // any other frame in between fails the test as well.
    std::vector<std::string> expected = QorProtocol::frames(c.message);
    for (const std::string& frame : QorProtocol::frames(qorInfoRequest())) expected.push_back(frame);
    EXPECT_EQ(std::vector<std::string>(transport.delivered.begin() + static_cast<std::ptrdiff_t>(before),
                                       transport.delivered.end()),
              expected);
    EXPECT_EQ(info(), c.kept);
  }
}

// ---- brightness ----

TEST_F(QorControllerInfoTest, BrightnessRequestsMadeDuringAWriteSendOnlyTheLatest) {
  const QorInfo start = infoWith({{2, 50}});
  detectWith(start);
  // The first request starts writing 40 at once. 60 and 80 come while that write is under way, and
  // 80 replaces 60, so 60 never goes out. All three callers get the outcome of the last write,
  // even the one that asked for 40.
  auto first = begin(controller().requestBrightness(40));
  auto second = begin(controller().requestBrightness(60));
  auto third = begin(controller().requestBrightness(80));
  clock->advance(10s);
  ASSERT_TRUE(first->done && second->done && third->done);
  const std::vector<Bytes> writes = pedal.messages(0x11, 0x11);
  EXPECT_EQ(writes, (std::vector<Bytes>{brightnessTlvWrite(40, false), brightnessTlvWrite(80, false)}));
  const QorOpResult eighty{true, "Brightness 80 % (verified)", std::nullopt, QorOpCode::done};
  EXPECT_EQ(*first->value, eighty);
  EXPECT_EQ(*second->value, eighty);
  EXPECT_EQ(*third->value, eighty);
  EXPECT_EQ(controller().currentBrightness(), 80);

  // Out of range, the nearest end is asked for.
  for (const auto& [asked, sent] : std::vector<std::pair<int, int>>{{5, 10}, {150, 100}}) {
    // The request is limited to 10 to 100 percent before it is sent: 5 goes out as 10 and 150 as
    // 100. The brightness known afterwards is the limited value, not the one asked for.
    auto done = begin(controller().requestBrightness(asked));
    clock->advance(5s);
    ASSERT_TRUE(done->done);
    EXPECT_EQ(pedal.messages(0x11, 0x11).back(), brightnessTlvWrite(sent, false)) << asked;
    EXPECT_EQ(controller().currentBrightness(), sent);
  }
}

TEST_F(QorControllerInfoTest, ABrightnessWriteRefusedAsBusyIsTriedAgainEvery150msTwentyTimes) {
  detectWith(infoWith({{2, 50}}));
  struct Case {
    Millis operation;  // how long another operation holds the runner
    bool written;
  };
  // With 1 s the runner is free again before the retries run out: the seventh, at 1050 ms, is the
  // first after the other operation ends. With 10 s all twenty are used up after 20 × 150 ms = 3
  // s, while the runner is still held.
  for (const Case c : {Case{1s, true}, Case{10s, false}}) {
    SCOPED_TRACE(c.operation.count());
    QorOp slow = [clock = clock, length = c.operation](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
      co_await clock->sleep(length);
      co_return QorOpResult{true, "saved", std::nullopt, QorOpCode::done};
    };
    const std::size_t before = pedal.messages(0x11, 0x11).size();
    auto other = begin(controller().runQorOp("Saving", slow));
    auto brightness = begin(controller().requestBrightness(c.written ? 70 : 30));
    clock->advance(c.operation + 5s);
    ASSERT_TRUE(other->done && brightness->done);
    // A try refused as busy puts nothing on the wire, so there is one write after several tries in
    // the first case and none in the second.
    EXPECT_EQ(pedal.messages(0x11, 0x11).size() - before, c.written ? 1u : 0u);
    EXPECT_EQ(brightness->value->ok, c.written) << brightness->value->message;
    if (!c.written) {
      // Both tasks began at the same moment. The other one ended at that moment plus its length,
      // so taking the length off again gives the start.
      EXPECT_EQ(brightness->value->message, "busy: another operation is running");
      // Given up after 20 retries, 3 s after the first refusal.
      EXPECT_EQ(brightness->at, other->at - c.operation + 3s);
    }
  }
}

// Only the busy code is tried again: a failure whose text starts with "busy" ends the chain at once.
TEST_F(QorControllerInfoTest, ABrightnessFailureWhoseTextStartsWithBusyIsNotTriedAgain) {
  detectWith(infoWith({{2, 50}}));
  wire->sectionsFail = "busy line: the port is held by another program";
  // The clock at the start. The outcome must carry this same time, since even one retry would have
  // moved it on by 150 ms.
  const Millis asked = clock->now();
  auto brightness = begin(controller().requestBrightness(70));
  clock->advance(5s);
  ASSERT_TRUE(brightness->done);
  EXPECT_EQ(brightness->value->message, "busy line: the port is held by another program");
  EXPECT_EQ(brightness->at, asked);
  EXPECT_EQ(countLogged("Brightness failed: busy line: the port is held by another program"), 1);
}

TEST_F(QorControllerInfoTest, TheBrightnessKnownFollowsTheInfoTheStockSettingsOrTheLastWrite) {
  // A Cinder Vane that lists no brightness and reads back no info: the written percent is kept.
  detectWith(infoWith({{1, 0}}));
  EXPECT_EQ(controller().currentBrightness(), std::nullopt);
  // With no info to read back the write cannot be verified. The message says "(sent)" instead of
  // "(verified)", and the controller falls back on the percent it wrote.
  pedal.info.reset();
  auto done = begin(controller().requestBrightness(60));
  clock->advance(10s);
  ASSERT_TRUE(done->done);
  EXPECT_EQ(done->value->message, "Brightness 60 % (sent)");
  EXPECT_EQ(controller().currentBrightness(), 60);
  controller().noteBrightness(30);
  EXPECT_EQ(controller().currentBrightness(), 30);

  // An Ember Crate counts its backlight in tenths: the stock settings say it, and follow a write.
  detectWith(infoWith({}, "EC-Qor1.0"));
  container->set(globalSettingsProvider, std::optional<GlobalSettings>(GlobalSettings{}.copyWith({.backlight = 5})));
  // Backlight 5 is read as 5 × 10 = 50 percent. The 30 noted before this detection no longer
  // counts. In the other direction, writing 70 percent sets the backlight to 7.
  EXPECT_EQ(controller().currentBrightness(), 50);
  auto ember = begin(controller().writeBrightness(70));
  clock->advance(10s);
  ASSERT_TRUE(ember->done);
  ASSERT_TRUE(ember->value->ok) << ember->value->message;
  EXPECT_EQ(pedal.messages(0x11, 0x11).back(), brightnessTlvWrite(70, true));
  EXPECT_EQ(container->read(globalSettingsProvider)->backlight, 7);
  EXPECT_EQ(controller().currentBrightness(), 70);
}

// ---- the delay time turned on the pedal ----

class CountingScenes final : public QorScenesController {
 public:
  // Static because the provider's factory makes the object and the test holds no pointer to it. It
  // outlives the container, so a test has to set it to zero before use.
  static inline int dlyNotes = 0;
  void onDlyTimeNotify() override { ++dlyNotes; }
};

TEST_F(QorControllerInfoTest, TheDelayTimeTurnedOnThePedalIsNotedAndTheTempoPolled) {
  // The container from SetUp has the ordinary scenes controller. It is replaced as a whole, with
  // the same clock and wire, so that the counting one can be put in.
  container.reset();
  std::vector<Override> overrides;
  overrides.push_back(overrideClock(clock));
  overrides.push_back(wallClockProvider.overrideWithValue(wallClockOf(clock)));
  overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<CountingQorController>(); }));
  overrides.push_back(qorWireProvider.overrideWithValue(wire));
  overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
  overrides.push_back(qorScenesProvider.overrideWith([] { return std::make_unique<CountingScenes>(); }));
  container = std::make_unique<ProviderContainer>(std::move(overrides));
  CountingScenes::dlyNotes = 0;
  // Tap tempo on this firmware (caps bit 200).
  detectWith(QorInfo{1, "Qor1.0", 0x201, 30, {}, 0});
  // Taken after the detection, so only polls caused by the pushes below are counted.
  const int tempoPolls = controller().tempoPolls;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Bytes message;
    std::optional<int> noted;
  };
  // Only a push with 7 and 1 in the first two places carries the delay time. Its float is rounded
  // to the nearest integer, halves away from zero: 375.6 gives 376 and -2.5 gives -3. 1e12 does
  // not fit an int and is held at INT_MAX, and NaN is dropped because it has no integer. A message
  // cut short is dropped too.
  const std::vector<Case> cases = {
      {paramPush(7, 1, 375.6f), 376}, {paramPush(7, 1, -2.5f), -3},   {paramPush(7, 1, 1e12f), INT_MAX},
      {paramPush(7, 2, 375.6f), {}},  {paramPush(3, 1, 375.6f), {}},  {paramPush(7, 1, nan), {}},
      {Bytes{0x12, 0x48, 7}, {}},      {Bytes{0x12, 0x2A}, {}},
  };
  int handled = 0;
  for (const Case& c : cases) {
    const std::vector<int> before = controller().dlyTimes;
    EXPECT_EQ(controller().handleParamNotify(c.message), c.noted.has_value());
    if (c.noted) {
      ++handled;
      ASSERT_EQ(controller().dlyTimes.size(), before.size() + 1);
      EXPECT_EQ(controller().dlyTimes.back(), *c.noted);
    } else {
      EXPECT_EQ(controller().dlyTimes, before);
    }
  }
  // Three of the cases are handled, and each must cause exactly one tempo poll and one note to the
  // scenes. The ignored ones must cause neither, or the totals would differ.
  EXPECT_EQ(controller().tempoPolls - tempoPolls, handled);
  EXPECT_EQ(CountingScenes::dlyNotes, handled);
}

}  // namespace
}  // namespace zumbralo::testing
