/*
 * Runs a controller for a pedal against a scripted wire and a clock that moves only when a test
 * advances it, then checks the state, status text, progress and log it leaves behind. A test
 * starts a coroutine with begin, advances the clock and reads the end time, value or error from
 * the record it got back. Nearly every test detects the pedal first, since the runner refuses
 * operations until the capabilities are known. The state belongs to the current wire, while the
 * loading flag, status and progress live in the container and outlast a change of wire, so several
 * tests check the two apart.
 */
#include "tests/state/qor/qor_controller_env.h"

namespace zumbralo::testing {
namespace {

class QorControllerTest : public QorControllerEnv {
 protected:
  void SetUp() override { openScripted(); }

  // Detects the scripted pedal as Qor with long names and an info.
  void detectQor(std::uint32_t caps = 0x1) {
    // The info has to be in place before detect asks for it. Twenty seconds of scripted time cover
    // the whole probe, so callers start from a finished detection.
    pedal.info = qorInfo(caps);
    auto done = begin(controller().detect());
    clock->advance(20s);
    ASSERT_TRUE(done->done);
    ASSERT_TRUE(state().isQor());
  }
};

// ---- the log ----

TEST_F(QorControllerTest, LogLinesCarryTheWallClockTimeAndTheLast300AreKept) {
  controller().log("first");
  EXPECT_EQ(linkLog().front(), "10:04:05  first");
  for (int i = 2; i <= 301; ++i) controller().log("line " + std::to_string(i));
  ASSERT_EQ(linkLog().size(), 300u);
  EXPECT_EQ(linkLog().front(), "10:04:05  line 2");
  EXPECT_EQ(linkLog().back(), "10:04:05  line 301");
}

// ---- the runner ----

TEST_F(QorControllerTest, TheRunnerRefusesWithoutCapabilitiesOrWhileSomethingRuns) {
  // A marker text: a refused run must leave the status alone, so "before" has to be there still
  // after each refusal.
  container->set(presetLoadStatusProvider, std::optional<std::string>("before"));
  int ran = 0;
  QorOp op = [&ran](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    ++ran;
    co_return QorOpResult{true, "done", std::nullopt, QorOpCode::done};
  };
  auto unprobed = begin(controller().runQorOp("Saving", op));
  ASSERT_TRUE(unprobed->done);
  EXPECT_EQ(*unprobed->value, (QorOpResult{false, "not connected / not probed", std::nullopt, QorOpCode::failed}));

  // Detection writes its own status and log lines, so the marker is set again and the log is
  // measured only after it.
  detectQor();
  container->set(presetLoadStatusProvider, std::optional<std::string>("before"));
  const std::size_t logSize = linkLog().size();
  // The flag is raised from outside, with no operation of the runner active. The runner must heed
  // it as well as its own busy state.
  container->set(presetLoadingProvider, true);
  auto loading = begin(controller().runQorOp("Saving", op));
  ASSERT_TRUE(loading->done);
  EXPECT_EQ(*loading->value, (QorOpResult{false, "busy: another operation is running", std::nullopt, QorOpCode::busy}));
  container->set(presetLoadingProvider, false);
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(status(), "before");
  EXPECT_EQ(linkLog().size(), logSize);

  // Two started together: the second finds the first busy.
  QorOp slow = [clock = clock](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(1s);
    co_return QorOpResult{true, "saved", std::nullopt, QorOpCode::done};
  };
  // begin runs the coroutine up to its first wait, so the first operation is already asleep and
  // marked busy when the second is started. The second is refused without waiting and its record
  // is done at once.
  auto first = begin(controller().runQorOp("Saving", slow));
  auto second = begin(controller().runQorOp("Saving", slow));
  EXPECT_TRUE(state().busy);
  EXPECT_TRUE(container->read(presetLoadingProvider));
  EXPECT_EQ(status(), "Saving…");
  ASSERT_TRUE(second->done);
  EXPECT_EQ(second->value->message, "busy: another operation is running");
  clock->advance(1s);
  ASSERT_TRUE(first->done);
  EXPECT_TRUE(first->value->ok);
  // The label with its ellipsis is shown only while the operation runs; the message of its result
  // then takes its place.
  EXPECT_EQ(status(), "saved");
  EXPECT_FALSE(state().busy);
  EXPECT_FALSE(container->read(presetLoadingProvider));
}

// whenIdle resumes its waiters at the moment the controller's exclusive work ends: an operation of
// the runner, a preset load and a detection, one after another.
TEST_F(QorControllerTest, WhenIdleResumesExactlyWhenTheExclusiveWorkEnds) {
  detectQor();
  auto atOnce = begin(endsQuietly(controller().whenIdle()));
  EXPECT_TRUE(atOnce->done) << "an idle controller";

  // The clock is captured as a copy of its own. A coroutine lambda reads its captures from the
  // closure and not from the coroutine frame, so the closure must live until the body has
  // finished.
  QorOp slow = [clock = clock](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(3s);
    co_return QorOpResult{true, "saved", std::nullopt, QorOpCode::done};
  };
  const Millis start = clock->now();
  auto op = begin(controller().runQorOp("Saving", slow));
  auto waiting = begin(endsQuietly(controller().whenIdle()));
  // Stepping to the moment the operation ends, and not past it, lets the two end times be compared
  // exactly.
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return op->done; }, 10s));
  EXPECT_EQ(op->at, start + 3s);
  // Advancing by zero runs what is due at this instant without moving the time. The waiter may
  // need that extra turn, yet must still end at the same time as the operation.
  clock->advance(0ms);
  ASSERT_TRUE(waiting->done);
  EXPECT_EQ(waiting->at, op->at);

  // No operation runs here, so the loading flag alone has to hold the waiter back for the five
  // seconds.
  container->set(presetLoadingProvider, true);
  auto afterLoad = begin(endsQuietly(controller().whenIdle()));
  clock->advance(5s);
  EXPECT_FALSE(afterLoad->done) << "a preset load keeps the runner away";
  container->set(presetLoadingProvider, false);
  const Millis loaded = clock->now();
  clock->advance(0ms);
  ASSERT_TRUE(afterLoad->done);
  EXPECT_EQ(afterLoad->at, loaded);

  auto detecting = begin(controller().detect());
  ASSERT_TRUE(state().probing);
  auto afterProbe = begin(endsQuietly(controller().whenIdle()));
  // The wait is for the probing flag and not for the detect coroutine, because the waiter is
  // released when the flag falls. That the coroutine itself ends is checked separately below.
  ASSERT_TRUE(test_support::runUntil(*clock, [&] { return !state().probing; }, 20s));
  const Millis probed = clock->now();
  clock->advance(0ms);
  ASSERT_TRUE(afterProbe->done);
  EXPECT_EQ(afterProbe->at, probed);
  EXPECT_TRUE(test_support::runUntil(*clock, [&] { return detecting->done; }, 20s));
}

// A waiter whose app state goes ends quietly at once; nothing of it stays behind on the clock.
TEST_F(QorControllerTest, AWaiterForAnIdleControllerEndsWithTheAppState) {
  detectQor();
  QorOp slow = [clock = clock](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(30s);
    co_return QorOpResult{true, "saved", std::nullopt, QorOpCode::done};
  };
  auto op = begin(controller().runQorOp("Saving", slow));
  auto waiting = begin(endsQuietly(controller().whenIdle()));
  clock->advance(1s);
  ASSERT_FALSE(waiting->done);
  const Millis gone = clock->now();
  // Destroys the app state one second into a 30 second operation. The waiter must end at that
  // second, although the operation's sleep has 29 seconds left on the clock.
  container.reset();
  EXPECT_TRUE(test_support::runUntilIdle(*clock));
  ASSERT_TRUE(waiting->done);
  EXPECT_EQ(waiting->at, gone) << "it does not wait for the operation";
  EXPECT_EQ(waiting->error, "");
}

// A new wire starts the controller's state again, busy flag included, while an operation of the
// old wire still runs: the loading flag, which that operation keeps raised until it ends, still
// keeps the next operation away, also once the new pedal has been probed.
TEST_F(QorControllerTest, AnOperationOnAReplacedWireStillKeepsTheNextOneAway) {
  detectQor();
  QorOp slow = [clock = clock](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(30s);
    co_return QorOpResult{true, "saved", std::nullopt, QorOpCode::done};
  };
  int ran = 0;
  QorOp quick = [&ran](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    ++ran;
    co_return QorOpResult{true, "done", std::nullopt, QorOpCode::done};
  };
  // The slow operation starts at 0 s and sleeps until 30 s. The detection on the new wire takes
  // the clock to 20 s, so the quick one is tried while 10 s are left.
  auto first = begin(controller().runQorOp("Saving", slow));
  container->set(testWireChoice, 1);
  EXPECT_FALSE(state().busy);
  // The second wire leads to the other pedal, so its info is scripted here by hand; detectQor
  // would set that of the first.
  otherPedal.info = qorInfo(0x1);
  auto detected = begin(controller().detect());
  clock->advance(20s);
  ASSERT_TRUE(detected->done);
  // The new pedal's capabilities are known and the new state is not busy, which leaves the loading
  // flag as the reason for this refusal.
  auto second = begin(controller().runQorOp("Saving", quick));
  ASSERT_TRUE(second->done);
  EXPECT_FALSE(second->value->ok);
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(container->read(presetLoadingProvider));
  clock->advance(10s);
  ASSERT_TRUE(first->done);
  EXPECT_FALSE(container->read(presetLoadingProvider));
}

TEST_F(QorControllerTest, AnOperationThatThrowsEndsWithItsLabelAndTheErrorText) {
  detectQor();
  // Progress is set to a value beforehand, so that finding none at the end proves the failure path
  // cleared it.
  container->set(importProgressProvider, std::optional<double>(0.5));
  QorOp failing = [](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    throw LinkBackoffException("back-off: 3 frames without a reply from the pedal, read not sent");
    // Never reached, but the co_return makes this lambda a coroutine. Without it the exception
    // would leave the plain call itself instead of coming out where the task is awaited.
    co_return QorOpResult{};
  };
  auto done = begin(controller().runQorOp("Writing the map", failing));
  clock->advance(1s);
  ASSERT_TRUE(done->done);
  const std::string text = "LinkBackoffException: back-off: 3 frames without a reply from the pedal, read not sent";
  // The result holds the exception's type name and its text. The status and the log put the
  // operation's label in front of the same text.
  EXPECT_EQ(*done->value, (QorOpResult{false, text, std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(status(), "Writing the map failed: " + text);
  EXPECT_EQ(lines().back(), "Writing the map failed: " + text);
  EXPECT_FALSE(state().busy);
  EXPECT_FALSE(container->read(presetLoadingProvider));
  EXPECT_EQ(container->read(importProgressProvider), std::nullopt);
}

TEST_F(QorControllerTest, NestedPausesPollOnceWhenTheOutermostEnds) {
  detectQor(0x200 | 0x400 | 0x1);
  CountingQorController& c = controller();
  // Detection has polled already, so the counters are noted here and only their growth is
  // compared.
  const int tempo = c.tempoPolls, stomp = c.stompPolls, battery = c.batteryPolls;
  auto inner = [clock = clock]() -> QCoro::Task<int> {
    co_await clock->sleep(100ms);
    co_return 7;
  };
  // The outer action opens a second pause inside the first, so the pause count is 2 while the
  // inner one sleeps. The inner 7 plus 1 gives the 8 that comes back through both levels.
  auto outer = [&c, inner]() -> QCoro::Task<int> { co_return co_await c.withPollsPaused(inner) + 1; };
  auto done = begin(c.withPollsPaused(outer));
  EXPECT_EQ(c.pollPauses(), 2);
  clock->advance(100ms);
  ASSERT_TRUE(done->done);
  EXPECT_EQ(*done->value, 8);
  EXPECT_EQ(c.pollPauses(), 0);
  // Two pauses end here but each counter grows by one: the inner end only lowers the count, and
  // the polls follow when it reaches 0.
  EXPECT_EQ(c.tempoPolls - tempo, 1);
  EXPECT_EQ(c.stompPolls - stomp, 1);
  EXPECT_EQ(c.batteryPolls - battery, 1);

  // An error passes through and still ends the pause.
  auto failing = []() -> QCoro::Task<int> {
    throw std::runtime_error("gone");
    co_return 0;
  };
  // This action throws before any wait, so it has ended when begin returns and the clock need not
  // move.
  auto failed = begin(c.withPollsPaused(failing));
  EXPECT_EQ(failed->error, "gone");
  EXPECT_EQ(c.pollPauses(), 0);
}

TEST_F(QorControllerTest, NoPollLaunchParameterKeepsThePollsAway) {
  // The overrides are handed over when a container is built, so the one made in SetUp is dropped
  // and another is put together with the no-poll flag set.
  container.reset();
  std::vector<Override> overrides;
  overrides.push_back(overrideClock(clock));
  overrides.push_back(wallClockProvider.overrideWithValue(wallClockOf(clock)));
  overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<CountingQorController>(); }));
  overrides.push_back(qorWireProvider.overrideWithValue(wire));
  overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
  overrides.push_back(qorNoPollProvider.overrideWithValue(true));
  container = std::make_unique<ProviderContainer>(std::move(overrides));
  detectQor(0x200 | 0x400 | 0x1);
  auto action = []() -> QCoro::Task<int> { co_return 1; };
  // The end of this outermost pause would normally start the polls. With the flag set the tempo
  // count stays at the one poll made during detection, and the battery count stays at 0.
  begin(controller().withPollsPaused(action));
  EXPECT_EQ(controller().tempoPolls, 1) << "only the detection's own poll";
  EXPECT_EQ(controller().batteryPolls, 0);
}

TEST_F(QorControllerTest, ProgressShowsTheFirstTwoAndTheLastAndOnePer100msBetween) {
  detectQor();
  struct Step {
    Millis wait;
    int done;
    int total;
    std::optional<std::string> status;  // none: not updated
  };
  // Each wait passes before its report. 1/10 is shown at 0 ms; the reports at 10, 20 and 30 ms
  // come too soon after it; 6/10 at 100 ms is shown. 7/10 comes 1 ms later and is dropped, while
  // 10/10 at 102 ms is shown in spite of the short gap because it is the last. 3/0 is shown with
  // no time passed at all.
  const std::vector<Step> steps = {
      {0ms, 1, 10, "Uploading… 1/10"}, {10ms, 2, 10, std::nullopt},     {10ms, 5, 10, std::nullopt},
      {10ms, 5, 10, std::nullopt},     {70ms, 6, 10, "Uploading… 6/10"}, {1ms, 7, 10, std::nullopt},
      {1ms, 10, 10, "Uploading… 10/10"}, {0ms, 3, 0, "Uploading… 3/0"},
  };
  for (const Step& s : steps) {
    clock->advance(s.wait);
    // Resetting the text before each report tells a skipped update from one that wrote the text of
    // the step before.
    container->set(presetLoadStatusProvider, std::optional<std::string>("unchanged"));
    controller().progress("Uploading", s.done, s.total);
    EXPECT_EQ(status(), s.status.value_or("unchanged")) << s.done << "/" << s.total;
  }
  EXPECT_EQ(container->read(importProgressProvider), std::nullopt) << "3/0 shows no progress";
  // One of four gives the fraction 0.25. A total of 0 has no fraction, which is why the step
  // before left the progress empty.
  controller().progress("Uploading", 1, 4);
  EXPECT_EQ(container->read(importProgressProvider), 0.25);
}

TEST_F(QorControllerTest, QuietPollGivesWayToPausesAndToAChangedWire) {
  detectQor();
  // The reply has three bytes, and the poll below returns the size of what it got, so 3 means the
  // answer really came through.
  pedal.replies[qorBatteryRequest()] = Bytes{0x12, 0x2D, 0x01};
  auto read = [](QorSession& session) -> QCoro::Task<int> {
    const std::optional<Bytes> reply = co_await session.request(qorBatteryRequest(), qorBatteryRequest());
    // A missing reply becomes -1, which keeps it apart from the empty value quietPoll itself gives
    // when it drops a poll.
    co_return reply ? static_cast<int>(reply->size()) : -1;
  };
  auto plain = begin(controller().quietPoll(read));
  clock->advance(1s);
  ASSERT_TRUE(plain->done);
  EXPECT_EQ(*plain->value, std::optional<int>(3));

  auto slow = [clock = clock]() -> QCoro::Task<int> {
    co_await clock->sleep(1s);
    co_return 0;
  };
  // The pause lasts one second and is in force when the poll is started, so the poll gives up at
  // once and its record is done before the clock moves.
  auto pause = begin(controller().withPollsPaused(slow));
  auto paused = begin(controller().quietPoll(read));
  ASSERT_TRUE(paused->done);
  EXPECT_EQ(*paused->value, std::nullopt);
  // Lets the pause run out. Otherwise the next poll would be refused because of it and not because
  // of the changed wire.
  clock->advance(1s);

  // The request is already under way on the old wire when the wire changes, so its answer must not
  // be handed on as a value.
  auto rewired = begin(controller().quietPoll(read));
  container->set(testWireChoice, 1);
  clock->advance(1s);
  ASSERT_TRUE(rewired->done);
  EXPECT_EQ(*rewired->value, std::nullopt);
}

// ---- slot names and operations ----

TEST_F(QorControllerTest, UserNamesMapOntoTheirEffectIds) {
  QorCapabilities ten{true, 10, 10, std::nullopt};
  QorCapabilities five{true, 5, 5, std::nullopt};
  // Slots on both sides of each limit: clone slots 0 and 11 lie outside 1 to 10, and IR slot 3 is
  // unused with an empty name, so none of these may appear in the result.
  const std::map<QorKind, std::vector<QorSlotName>> names = {
      {QorKind::ir, {{1, true, "One"}, {5, true, "Five"}, {6, true, "Six"}, {10, true, "Ten"}, {3, false, ""}}},
      {QorKind::clone, {{0, true, "Zero"}, {1, true, "A"}, {10, true, "J"}, {11, true, "K"}}},
  };
  // IR slots 1 to 5 map to 415 plus the slot, so 5 gives 420. From slot 6 on it is 416 plus the
  // slot, so 6 gives 422 and 421 is left out. Clone slots map to 900 plus the slot.
  EXPECT_EQ(qorUserNames(names, ten),
            (std::map<std::int64_t, std::string>{
                {416, "One"}, {420, "Five"}, {422, "Six"}, {426, "Ten"}, {901, "A"}, {910, "J"}}));
  // With five slots of each kind, IR slots 6 and 10 and clone slot 10 drop out although the names
  // list them.
  EXPECT_EQ(qorUserNames(names, five),
            (std::map<std::int64_t, std::string>{{416, "One"}, {420, "Five"}, {901, "A"}}));
}

TEST_F(QorControllerTest, LongNamesMergeIntoTheUserNamesAndStockNamesChangeNothing) {
  pedal.name(QorKind::ir, 6, "Hall");
  pedal.name(QorKind::clone, 10, "Plexi");
  // Set before the detection, which does the merging. 416 belongs to IR slot 1, whose long name is
  // empty, and 421 belongs to no slot, so both must keep their text.
  container->set(userNamesProvider, std::map<std::int64_t, std::string>{{416, "stock ir"}, {421, "kept"}});
  detectQor();
  EXPECT_EQ(container->read(userNamesProvider),
            (std::map<std::int64_t, std::string>{{416, "stock ir"}, {421, "kept"}, {422, "Hall"}, {910, "Plexi"}}))
      << "an empty name keeps the stock value";

  // Without long names the stock names stay as they are.
  container->set(userNamesProvider, std::map<std::int64_t, std::string>{});
  pedal.longNames = false;
  pedal.info.reset();
  auto redetect = begin(controller().detect());
  clock->advance(20s);
  ASSERT_TRUE(redetect->done);
  EXPECT_FALSE(state().caps->longNames);
  // Called directly, to show that the merge itself adds nothing when the pedal has no long names.
  controller().applyLongNamesToUserNames();
  EXPECT_TRUE(container->read(userNamesProvider).empty());
}

TEST_F(QorControllerTest, RefreshNamesOfOneKindKeepsTheOthers) {
  pedal.name(QorKind::ir, 1, "Room");
  pedal.name(QorKind::clone, 1, "Amp");
  detectQor();
  // Both names change on the pedal but only the clone names are read again, so the state must
  // still hold the old IR name.
  pedal.name(QorKind::ir, 1, "Changed");
  pedal.name(QorKind::clone, 1, "Amp 2");
  auto done = begin(controller().refreshNames({QorKind::clone}));
  clock->advance(5s);
  ASSERT_TRUE(done->done);
  // The name lists count from 0 and the slots from 1, so index 0 is slot 1.
  EXPECT_EQ(state().names.at(QorKind::ir).at(0).name, "Room");
  EXPECT_EQ(state().names.at(QorKind::clone).at(0).name, "Amp 2");
  EXPECT_EQ(container->read(userNamesProvider).at(901), "Amp 2");
}

TEST_F(QorControllerTest, AnUploadShowsItsLabelAndProgressAndStoresTheNamesReadBack) {
  detectQor();
  std::vector<std::string> statuses;
  std::vector<std::optional<double>> progress;
  Subscription onStatus = container->listen(
      presetLoadStatusProvider,
      [&statuses](const std::optional<std::string>*, const std::optional<std::string>& next) {
        // Cleared statuses are left out, so the list holds only texts that were shown.
        if (next) statuses.push_back(*next);
      });
  Subscription onProgress = container->listen(
      importProgressProvider,
      [&progress](const std::optional<double>*, const std::optional<double>& next) { progress.push_back(next); });
  Bytes ir(2048, 0x11);
  auto done = begin(controller().upload(QorKind::ir, 3, ir, "Room"));
  clock->advance(60s);
  ASSERT_TRUE(done->done);
  EXPECT_TRUE(done->value->ok) << done->value->message;
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.at(0), "Uploading User IR 3…");
  EXPECT_TRUE(statuses.at(1).starts_with("Uploading User IR 3… 1/")) << statuses.at(1);
  EXPECT_EQ(statuses.back(), done->value->message);
  ASSERT_GE(progress.size(), 3u);
  // The last entry is the clearing at the end, so the one before it is the final real report.
  EXPECT_GT(progress.at(progress.size() - 2).value_or(0), 0.9) << "the last report before the end";
  EXPECT_EQ(container->read(importProgressProvider), std::nullopt);
  EXPECT_EQ(pedal.slot(QorKind::ir, 3).name, "Room");
  EXPECT_EQ(state().names.at(QorKind::ir).at(2).name, "Room");
  // IR slot 3 has the effect id 415 + 3 = 418, and it sits at index 2 of the name list.
  EXPECT_EQ(container->read(userNamesProvider).at(418), "Room");

  auto renamed = begin(controller().rename(QorKind::clone, 10, "Lead"));
  clock->advance(60s);
  ASSERT_TRUE(renamed->done);
  EXPECT_TRUE(renamed->value->ok) << renamed->value->message;
  EXPECT_EQ(container->read(userNamesProvider).at(910), "Lead");

  auto cleared = begin(controller().deleteSlot(QorKind::ir, 3));
  clock->advance(60s);
  ASSERT_TRUE(cleared->done);
  EXPECT_TRUE(cleared->value->ok) << cleared->value->message;
  EXPECT_FALSE(pedal.slot(QorKind::ir, 3).used);
}

TEST_F(QorControllerTest, AnOperationWhoseWireChangesLeavesNoNamesOnTheNewState) {
  pedal.name(QorKind::clone, 2, "Old");
  detectQor();
  QorOp op = [clock = clock](QorOps&, QorCapabilities) -> QCoro::Task<QorOpResult> {
    co_await clock->sleep(1s);
    // The result brings names along, as a rename does. The runner would store them in the state,
    // which by then belongs to another wire.
    co_return QorOpResult{true, "renamed", std::vector<QorSlotName>{{2, true, "Old pedal's"}}, QorOpCode::done};
  };
  auto renamed = begin(controller().runQorOp("Renaming", op));
  ASSERT_TRUE(state().busy);
  container->set(testWireChoice, 1);
  EXPECT_FALSE(state().busy) << "the new state starts without the old operation";
  EXPECT_FALSE(state().caps);
  container->set(presetLoadingProvider, true);  // as the old run left it
  clock->advance(1s);
  ASSERT_TRUE(renamed->done);
  // The names are dropped because the wire has changed. The status and the loading flag are not
  // tied to a wire, so the old run still writes its message and lowers the flag.
  EXPECT_TRUE(state().names.empty());
  EXPECT_FALSE(state().busy);
  EXPECT_FALSE(container->read(presetLoadingProvider));
  EXPECT_EQ(status(), "renamed");

  // refreshNames likewise drops names read over the old wire.
  container->set(testWireChoice, 0);
  detectQor();
  // The read starts over wire 0, and the wire is changed before its answer can be stored.
  auto refresh = begin(controller().refreshNames({QorKind::clone}));
  container->set(testWireChoice, 1);
  clock->advance(5s);
  ASSERT_TRUE(refresh->done);
  EXPECT_TRUE(state().names.empty());
}

// ---- detection ----

TEST_F(QorControllerTest, AStockPedalOnAQuietLinkIsStockAfterOneAttempt) {
  pedal.longNames = false;
  pedal.info.reset();
  // The status is emptied first, so finding none afterwards shows that a stock result announces
  // nothing.
  container->set(presetLoadStatusProvider, std::optional<std::string>());
  auto done = begin(controller().detect());
  EXPECT_TRUE(state().probing);
  clock->advance(10s);
  ASSERT_TRUE(done->done);
  ASSERT_TRUE(state().caps);
  EXPECT_EQ(state().caps->label(), "stock");
  EXPECT_FALSE(state().isQor());
  EXPECT_FALSE(state().probing);
  // Silence on an undisturbed link settles the matter, so one of the three possible attempts is
  // enough. A disturbed link leads to another try.
  EXPECT_EQ(countLogged("link: sync: qor probe attempt 1/3: 12 28 / 12 29 / 12 2A (essential)"), 1);
  EXPECT_FALSE(logged("link: sync: qor probe attempt 2/3: 12 28 / 12 29 / 12 2A (essential)"));
  EXPECT_TRUE(logged("link: sync: qor probe result: stock"));
  EXPECT_EQ(status(), std::nullopt);
  // The counters only go up, so a sum of 0 means each of them is 0. The battery is polled for a
  // stock pedal too.
  EXPECT_EQ(controller().tempoPolls + controller().stompPolls + controller().geqReads, 0);
  EXPECT_EQ(controller().batteryPolls, 1);
  const std::size_t sent = wire->sent.size();
  // Five minutes would bring out any delayed re-check as an extra frame on the wire.
  clock->advance(5min);
  EXPECT_EQ(wire->sent.size(), sent) << "no re-check";
}

TEST_F(QorControllerTest, TheProbeNamesTheChosenVirtualPedalsVariant) {
  pedal.info = qorInfo();
  container->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::emberCrateQor104));
  auto done = begin(controller().detect());
  clock->advance(10s);
  ASSERT_TRUE(done->done);
  // lines gives the log entries without the time in front, unlike linkLog.
  EXPECT_EQ(lines().front(), "probing Qor capabilities on the DEMO pedal (offline, Ember Crate Qor 1.0.4)…");

  container->set(qorDemoProvider, std::optional<QorMockVariant>());
  done = begin(controller().detect());
  clock->advance(10s);
  ASSERT_TRUE(done->done);
  EXPECT_TRUE(logged("probing Qor capabilities on the connected pedal…"));
}

TEST_F(QorControllerTest, AnAttemptWithFailedSendsIsRetriedAfterOneSecond) {
  pedal.info = qorInfo();
  // Both probes of the first attempt fail to go out.
  wire->script = {ScriptedQorWire::Send::fail, ScriptedQorWire::Send::fail};
  std::vector<Millis> received;
  // Called for messages that reach the pedal. The two failed sends never do, so the first time
  // noted belongs to the second attempt.
  pedal.afterMessage = [this, &received](const Bytes&) { received.push_back(clock->now()); };
  auto done = begin(controller().detect());
  clock->advance(30s);
  ASSERT_TRUE(done->done);
  EXPECT_TRUE(logged("link: sync: qor probe no Qor answer while the link was disturbed: trying again"));
  EXPECT_TRUE(logged("link: sync: qor probe attempt 1: stock; 12 2A no reply, no long names (0 ms; 2 frame(s) not "
                     "sent; the link was disturbed meanwhile)"));
  EXPECT_TRUE(logged("link: sync: qor probe attempt 2/3: 12 28 / 12 29 / 12 2A (essential)"));
  ASSERT_FALSE(received.empty());
  // The clock starts at 0 and the failed attempt took 0 ms, so the one second pause puts the
  // second attempt at exactly 1 s.
  EXPECT_EQ(received.front(), 1s) << "the second attempt follows 1 s later";
  ASSERT_TRUE(state().isQor());
  EXPECT_EQ(state().caps->label(), "Qor 1.0");
  EXPECT_EQ(status(), "Qor 1.0 detected: " + [&] {
    std::string d;
    for (const std::string& part : state().caps->describe()) d += (d.empty() ? "" : ", ") + part;
    return d;
  }());
}

TEST_F(QorControllerTest, LongNamesWithoutAnInfoAreRecheckedAndALateInfoLeadsToAFullDetect) {
  pedal.info.reset();
  container->set(connectionStateProvider, true);
  auto done = begin(controller().detect());
  clock->advance(10s);
  ASSERT_TRUE(done->done);
  // Without an info there is no version to show, so the label is the bare name until a later
  // answer supplies one.
  EXPECT_EQ(state().caps->label(), "Qor");
  EXPECT_TRUE(logged("link: sync: qor probe 12 28 answered but no 12 2A: re-checking 12 2A later"));
  const auto infoRequests = [this] { return pedal.messages(0x12, 0x2A).size(); };
  const std::size_t before = infoRequests();
  // The detection ends after the 12 2A time-out (1.24 s); the first re-check is 15 s later.
  clock->advance(6s);
  EXPECT_EQ(infoRequests(), before);
  // The first re-check is due at about 1.24 + 15 = 16.24 s. The clock stood at 10 + 6 = 16 s, just
  // short of it, and this second takes it past.
  clock->advance(1s);
  EXPECT_EQ(infoRequests(), before + 1);
  clock->advance(1s);
  EXPECT_TRUE(logged("link: sync: qor probe re-check 1/4: 12 2A still no reply"));
  clock->advance(29s);  // the second, 30 s after the first one's time-out
  EXPECT_EQ(infoRequests(), before + 1);
  // The first re-check times out at about 17.48 s, so the second is due near 47.48 s: not yet at
  // 47 s, but sent by 48 s.
  clock->advance(1s);
  EXPECT_EQ(infoRequests(), before + 2);
  // The info turns up only now. The next re-check finds it and starts a full detection, which
  // replaces the bare label with the versioned one.
  pedal.info = qorInfo();
  clock->advance(62s);
  EXPECT_TRUE(logged("link: sync: qor probe re-check: 12 2A answered now: probing again"));
  EXPECT_EQ(state().caps->label(), "Qor 1.0");
}

TEST_F(QorControllerTest, MissingNamesAreReReadAfter3And10And30Seconds) {
  pedal.info = qorInfo();
  container->set(connectionStateProvider, true);
  // The clone names (12 29) do not answer.
  pedal.replies[QorProtocol::namesRequest(QorKind::clone, true)] = Bytes{0x12, 0x00};
  std::vector<Millis> cloneReads;
  pedal.afterMessage = [this, &cloneReads](const Bytes& m) {
    if (m == QorProtocol::namesRequest(QorKind::clone, true)) cloneReads.push_back(clock->now());
  };
  auto done = begin(controller().detect());
  clock->advance(2s);
  ASSERT_TRUE(done->done);
  EXPECT_TRUE(logged("link: sync: qor probe no 12 29 names reply: re-reading the User Profile names later"));
  // Taken from the record and not from the clock, which has already run on to 2 s, since the first
  // re-read is timed from the end of the detection.
  const Millis detected = done->at;
  // Long enough for the waits of 3, 10 and 30 s with their time-outs, and for a fourth re-read to
  // show up if there were one.
  clock->advance(2min);
  ASSERT_EQ(cloneReads.size(), 4u) << "the detection's read and three re-reads";
  EXPECT_EQ(cloneReads[1] - detected, 3s);
  // Each re-read waits for its reply's time-out before the next one is scheduled.
  EXPECT_GT(cloneReads[2] - cloneReads[1], 10s);
  EXPECT_LT(cloneReads[2] - cloneReads[1], 13s);
  EXPECT_GT(cloneReads[3] - cloneReads[2], 30s);
  EXPECT_LT(cloneReads[3] - cloneReads[2], 33s);
  EXPECT_TRUE(logged("link: sync: qor probe names still missing after 3 re-reads: Refresh in the slot list"));
}

TEST_F(QorControllerTest, ANewerDetectSupersedesTheRunningOne) {
  pedal.info = qorInfo();
  // Each reply takes a second, so the first detection is still waiting when the second starts at
  // 100 ms.
  pedal.replyDelay = 1000ms;
  auto first = begin(controller().detect());
  clock->advance(100ms);
  otherPedal.info = qorInfo();
  pedal.info = QorInfo{1, "Qor2.0", 0x1, 30, {}, 0};
  auto second = begin(controller().detect());
  EXPECT_TRUE(logged("a previous probe is still running: superseded by this one"));
  clock->advance(20s);
  // The superseded detection must still end and not hang, but it reports no result: the log has
  // one result line, for the second.
  ASSERT_TRUE(first->done);
  ASSERT_TRUE(second->done);
  EXPECT_EQ(state().caps->label(), "Qor 2.0");
  EXPECT_EQ(countLogged("result: Qor 2.0"), 0);  // the full line carries the description
  EXPECT_EQ(countLogged("link: sync: qor probe result: Qor 2.0"), 1);
  EXPECT_EQ(countLogged("link: sync: qor probe result: Qor 1.0"), 0);
  EXPECT_FALSE(state().probing);
}

TEST_F(QorControllerTest, ResetForgetsThePedalAndLogsOnlyWhenThereWasOne) {
  // Nothing has been detected yet, so this reset has nothing to forget and must not log a
  // disconnection.
  controller().reset();
  EXPECT_TRUE(linkLog().empty());
  detectQor();
  // A battery value is put in by hand, so that finding none after the reset shows it was cleared
  // along with the state.
  container->set(qorBatteryProvider, std::optional<QorBattery>(QorBattery{}));
  controller().reset();
  EXPECT_FALSE(state().caps);
  EXPECT_TRUE(state().names.empty());
  EXPECT_EQ(container->read(qorBatteryProvider), std::nullopt);
  EXPECT_EQ(lines().back(), "disconnected: Qor state cleared");
}

// ---- providers ----

TEST_F(QorControllerTest, UserSlotsFollowTheCapabilities) {
  // Five slots of each kind are assumed while no capabilities are known. Reading before the
  // detection also shows that the later value follows the state and is not the one kept from this
  // read.
  EXPECT_EQ(container->read(qorUserSlotsProvider), (QorUserSlots{5, 5}));
  detectQor();
  EXPECT_EQ(container->read(qorUserSlotsProvider), (QorUserSlots{10, 10}));
}

}  // namespace
}  // namespace zumbralo::testing
