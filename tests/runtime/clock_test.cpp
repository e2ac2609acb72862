/*
 * Pins down timing rules: VirtualClock moves only when a test advances or runs it, and fires
 * timers in due order with now() set to each one's due time. Timer, sleep and withTimeout are then
 * checked on top of it, with attention to callbacks that stop or destroy their own timer and to
 * timers left behind. RealClock is tested on a Qt event loop, since its timers run only while the
 * loop does.
 */
#include "zumbralo/runtime/clock.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QEventLoop>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/clock_environment.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

TEST(VirtualClock, FiresDueTimersInTimeOrderAndSetsNowToEachDueTime) {
  VirtualClock clock;
  std::vector<std::pair<std::string, Millis>> fired;
  clock.schedule(300ms, [&] { fired.push_back({"c", clock.now()}); });
  clock.schedule(100ms, [&] { fired.push_back({"a", clock.now()}); });
  clock.schedule(100ms, [&] { fired.push_back({"b", clock.now()}); });  // tie: scheduling order
  clock.advance(200ms);
  ASSERT_EQ(fired.size(), 2u);
  EXPECT_EQ(fired[0], std::make_pair(std::string("a"), Millis(100)));
  EXPECT_EQ(fired[1], std::make_pair(std::string("b"), Millis(100)));
  EXPECT_EQ(clock.now(), 200ms);
  // Reaches exactly 300 ms: a timer due at the end of an advance belongs to it.
  clock.advance(100ms);
  ASSERT_EQ(fired.size(), 3u);
  EXPECT_EQ(fired[2].second, 300ms);
}

TEST(VirtualClock, TimersScheduledWhileAdvancingFireInTheSameAdvanceWhenDue) {
  VirtualClock clock;
  std::vector<Millis> fired;
  clock.schedule(10ms, [&] {
    fired.push_back(clock.now());
    // Due at 20 ms, because now() is 10 ms while the outer callback runs; measured from the end of
    // the advance it would be 35 ms and stay pending.
    clock.schedule(10ms, [&] { fired.push_back(clock.now()); });
  });
  clock.advance(25ms);
  EXPECT_EQ(fired, (std::vector<Millis>{10ms, 20ms}));
}

TEST(VirtualClock, CancelledTimersNeverFireAndZeroDelayWaitsForFlush) {
  VirtualClock clock;
  int count = 0;
  auto id = clock.schedule(5ms, [&] { ++count; });
  clock.cancel(id);
  clock.cancel(id);  // twice is harmless
  clock.schedule(0ms, [&] { ++count; });
  EXPECT_EQ(count, 0) << "a timer never fires inside schedule()";
  clock.flush();
  EXPECT_EQ(count, 1);
  clock.advance(10ms);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

QCoro::Task<Millis> sleeper(Clock& clock, Millis d) {
  co_await clock.sleep(d);
  co_return clock.now();
}

TEST(VirtualClock, RunsUntilIdleFromOneDueTimerToTheNext) {
  VirtualClock clock;
  std::vector<Millis> fired;
  EXPECT_EQ(clock.nextDue(), std::nullopt);
  clock.schedule(5s, [&] {
    fired.push_back(clock.now());
    clock.schedule(1h, [&] { fired.push_back(clock.now()); });  // later than any step would reach
  });
  clock.schedule(2ms, [&] { fired.push_back(clock.now()); });
  EXPECT_EQ(clock.nextDue(), 2ms);
  // True means no timer is left. The last one, set from inside a callback, is due at 1 h 5 s,
  // within the 2 h limit.
  EXPECT_TRUE(clock.runUntilIdle(2h));
  EXPECT_EQ(fired, (std::vector<Millis>{2ms, 5s, 5s + 1h}));
  EXPECT_EQ(clock.now(), 5s + 1h) << "time stops at the last timer, not at the limit";
  EXPECT_EQ(clock.nextDue(), std::nullopt);
}

TEST(VirtualClock, RunUntilIdleStopsAtItsLimitWhileATimerIsLeft) {
  VirtualClock clock;
  int ticks = 0;
  Timer periodic(clock);
  periodic.startPeriodic(1s, [&] { ++ticks; });
  // A periodic timer always has a next due time, so the run can end only at its limit. The tick
  // due at exactly 10 s still fires, which gives ten.
  EXPECT_FALSE(clock.runUntilIdle(10s));
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(clock.now(), 10s);
  EXPECT_EQ(clock.nextDue(), 11s);

  VirtualClock late;
  late.schedule(1min, [] {});
  EXPECT_FALSE(late.runUntilIdle(59s));
  EXPECT_EQ(late.now(), 59s);
  EXPECT_EQ(late.pendingTimers(), 1u) << "a timer beyond the limit is left alone";
}

// An owner that forgets to cancel its tick when it goes: the tick outlives it.
class ForgetfulPoller {
 public:
  explicit ForgetfulPoller(Clock& clock) { tick(clock); }

 private:
  // Static and bound to the clock alone, so each firing sets the next one whether or not a poller
  // still exists.
  static void tick(Clock& clock) {
    clock.schedule(1s, [&clock] { tick(clock); });
  }
};

TEST(ClockEnvironment, RunUntilIdleFailsATestThatLeavesATimerBehind) {
  VirtualClock clock;
  auto poller = std::make_unique<ForgetfulPoller>(clock);
  poller.reset();
  // The helper's failure is what is wanted here, so the macro takes it up and checks its text; the
  // tick renews itself every second and never lets the clock go idle.
  EXPECT_NONFATAL_FAILURE(test_support::runUntilIdle(clock, 1min), "a timer outlived its owner");

  VirtualClock tidy;
  auto timer = std::make_unique<Timer>(tidy);
  timer->startPeriodic(1s, [] {});
  timer.reset();
  EXPECT_TRUE(test_support::runUntilIdle(tidy, 1min)) << "a Timer stops with its owner";
}

TEST(VirtualClock, SleepResumesTheCoroutineAtItsDueTime) {
  VirtualClock clock;
  std::optional<Millis> woke;
  detach([](Clock& c, std::optional<Millis>& out) -> QCoro::Task<void> {
    out = co_await sleeper(c, 180s);
  }(clock, woke));
  clock.advance(179s);
  EXPECT_FALSE(woke);
  clock.advance(1s);
  EXPECT_EQ(woke, Millis(180s));
}

TEST(Timer, OneShotPeriodicAndRestart) {
  VirtualClock clock;
  Timer timer(clock);
  int ticks = 0;
  timer.start(100ms, [&] { ++ticks; });
  EXPECT_TRUE(timer.isActive());
  clock.advance(50ms);
  timer.restart();  // counted again from 50 ms
  // Reaches 149 ms, one short of the new due time of 150 ms.
  clock.advance(99ms);
  EXPECT_EQ(ticks, 0);
  clock.advance(1ms);
  EXPECT_EQ(ticks, 1);
  EXPECT_FALSE(timer.isActive());

  timer.startPeriodic(30ms, [&] { ++ticks; });
  // Ticks at 30, 60 and 90 ms add three to the one already counted.
  clock.advance(95ms);
  EXPECT_EQ(ticks, 4);
  timer.stop();
  clock.advance(1s);
  EXPECT_EQ(ticks, 4);
}

TEST(Timer, CallbackMayStopOrDestroyItsTimer) {
  VirtualClock clock;
  int ticks = 0;
  Timer periodic(clock);
  periodic.startPeriodic(10ms, [&] {
    if (++ticks == 2) periodic.stop();
  });
  clock.advance(100ms);
  EXPECT_EQ(ticks, 2);

  auto owned = std::make_unique<Timer>(clock);
  // The callback destroys the timer that is calling it, so the timer must neither renew itself nor
  // touch its members afterwards.
  owned->startPeriodic(10ms, [&] { owned.reset(); });
  clock.advance(100ms);
  EXPECT_EQ(owned, nullptr);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(Timer, DestroyingATimerCancelsIt) {
  VirtualClock clock;
  int ticks = 0;
  {
    Timer t(clock);
    t.start(10ms, [&] { ++ticks; });
  }
  clock.advance(1s);
  EXPECT_EQ(ticks, 0);
}

TEST(WithTimeout, YieldsTheValueWhenItComesInTime) {
  VirtualClock clock;
  Completer<int> reply;
  std::optional<std::optional<int>> result;
  // The completer is passed by value and still hears reply.complete() below, since copies share
  // one completion.
  detach([](Clock& c, Completer<int> r, auto& out) -> QCoro::Task<void> {
    out = co_await withTimeout(c, 10s, r);
  }(clock, reply, result));
  clock.advance(9s);
  EXPECT_FALSE(result);
  reply.complete(7);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, 7);
  EXPECT_EQ(clock.pendingTimers(), 0u) << "the time-out timer is cancelled";
}

TEST(WithTimeout, YieldsNothingWhenTimeRunsOutAndDropsTheLateValue) {
  VirtualClock clock;
  Completer<int> reply;
  std::optional<std::optional<int>> result;
  detach([](Clock& c, Completer<int> r, auto& out) -> QCoro::Task<void> {
    out = co_await withTimeout(c, 180s, r);
  }(clock, reply, result));
  clock.advance(180s);
  ASSERT_TRUE(result);
  EXPECT_FALSE(*result);
  reply.complete(1);  // late: nobody resumes twice
  EXPECT_FALSE(*result);
}

TEST(WithTimeout, RethrowsTheAwaitedErrorAndWrapsVoidAwaitables) {
  VirtualClock clock;
  Completer<int> failing;
  std::string error;
  detach([](Clock& c, Completer<int> r, std::string& err) -> QCoro::Task<void> {
    try {
      co_await withTimeout(c, 1s, r);
    } catch (const std::runtime_error& e) {
      err = e.what();
    }
  }(clock, failing, error));
  failing.completeError(std::runtime_error("port closed"));
  EXPECT_EQ(error, "port closed");

  std::optional<std::optional<bool>> slept;
  detach([](Clock& c, auto& out) -> QCoro::Task<void> {
    // A void awaitable has no value to give, so true stands for finished in time: 20 ms against a
    // limit of 50 ms.
    out = co_await withTimeout(c, 50ms, c.sleep(20ms));
  }(clock, slept));
  clock.advance(20ms);
  ASSERT_TRUE(slept);
  EXPECT_EQ(*slept, true);
}

TEST(RealClock, RunsTimersOnTheEventLoopAndCancelsThem) {
  RealClock clock;
  QEventLoop loop;
  std::vector<int> fired;
  // Scheduled ahead of the timer that quits the loop, so it would have run first had the cancel
  // not worked.
  const auto cancelled = clock.schedule(0ms, [&] { fired.push_back(0); });
  clock.schedule(0ms, [&] {
    fired.push_back(1);
    loop.quit();
  });
  clock.cancel(cancelled);
  EXPECT_TRUE(fired.empty()) << "never inside schedule()";
  loop.exec();
  EXPECT_EQ(fired, (std::vector<int>{1}));
  EXPECT_GE(clock.now(), 0ms);
}

TEST(Timer, APeriodicTimerNeedsAPeriod) {
  VirtualClock clock;
  Timer timer(clock);
  // Such a period would come due again at the same time or earlier, and advance() would never get
  // past it.
  for (Millis period : {0ms, -5ms}) {
    EXPECT_THROW(timer.startPeriodic(period, [] {}), std::invalid_argument) << period.count();
    EXPECT_FALSE(timer.isActive()) << "nothing left to keep advance() from returning";
  }
}

TEST(RealClock, ADelayBeyondWhatAQtTimerHoldsIsNotCutShort) {
  RealClock clock;
  QEventLoop loop;
  bool early = false;
  // 2^32 ms does not fit a 32-bit int and would wrap to 0, firing at once. Millis::max() in the
  // next line would also overflow if added to the current time.
  clock.schedule(Millis(std::int64_t{1} << 32), [&] { early = true; });  // some fifty days
  clock.schedule(Millis::max(), [&] { early = true; });
  // Comes last, so that a delay cut to zero would fire before the loop ends.
  clock.schedule(0ms, [&] { loop.quit(); });
  loop.exec();
  EXPECT_FALSE(early);
}

TEST(RealClock, WhatATimerCallbackThrowsIsReportedAndTheLoopGoesOn) {
  std::vector<std::string> reports;
  // The reporter is process-wide state and holds a reference to reports, so the previous one is
  // put back before the test ends.
  const DetachedErrorReporter previous = setDetachedErrorReporter(
      [&reports](const std::string& what, const std::string& error) { reports.push_back(what + ": " + error); });
  RealClock clock;
  QEventLoop loop;
  clock.schedule(0ms, [] { throw std::runtime_error("listener failed"); });
  // Reached only if the throw above did not end the loop.
  clock.schedule(0ms, [&] { loop.quit(); });
  EXPECT_NO_THROW(loop.exec());
  setDetachedErrorReporter(previous);
  EXPECT_EQ(reports, (std::vector<std::string>{"clock timer: listener failed"}));
}

}  // namespace
}  // namespace zumbralo
