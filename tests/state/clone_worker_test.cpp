/*
 * Runs the clone DSP's background channel, worker pool and whole conversion on real threads, while
 * the test thread serves as their event loop. A test supplies a runner, which does a job on the
 * worker, and a callback, which takes the job's events, then pumps serveUntil, because events and
 * completions reach it only while that loop turns. Pool and conversion runs take a VirtualClock
 * that nothing here advances, so their time-outs cannot hide a hang. The running-thread count is
 * static and shared by all channels, so a channel left alive in one test would upset the zero
 * checks of the next.
 */
#include "zumbralo/state/clone_worker.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QTimer>
#include <QEventLoop>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include <gmock/gmock.h>

#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/protocol/clo_dsp/probe.h"
#include "zumbralo/protocol/clo_dsp/work.h"
#include "zumbralo/protocol/clone_profile.h"
#include "zumbralo/state/clone_generator.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test_support::start;

// Runs the event loop until `done` holds: the workers' events arrive through it, and the loop
// sleeps between them. A watchdog wakes it each second to look at the guard of ten minutes of
// real time, which ends a test whose workers never answer.
template <typename Done>
bool serveUntil(Done done) {
  QTimer watchdog;
  watchdog.start(1000);
  const auto limit = std::chrono::steady_clock::now() + 10min;
  // The condition is tested before the time limit and before any event is served, so one that
  // already holds returns true without touching the loop.
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. If the fixture is
// missing, the failure is recorded and an empty string goes on to the caller.
std::string smallModel() {
  std::string path = ZUMB_SOURCE_DIR;
  path += "/tests/fixtures/nam/clone_small.nam";
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Eight seconds of 44.1 kHz DI: tones and noise, enough for a fit (no guitar segment).
std::vector<float> shortDi() {
  std::vector<float> di(8 * 44100);
  // The fixed seed gives the same samples on each call within one build. The standard leaves the
  // algorithm of normal_distribution open, so another standard library may give a different
  // signal.
  std::mt19937 rng(68);
  std::normal_distribution<double> noise(0.0, 0.1);
  for (std::size_t t = 0; t < di.size(); ++t) {
    const double s = double(t) / 44100.0;
    // The phase grows with the square of time, so the tone glides: its frequency is 110 * (1 + s /
    // 4), which is 110 Hz at the start and 330 Hz at 8 s.
    di[t] = float(0.4 * std::sin(2 * 3.141592653589793 * 110.0 * s * (1.0 + s / 8.0)) + noise(rng));
  }
  return di;
}

TEST(CloThrottledProgress, FirstCallSentThenOnePerQuarterSecond) {
  std::vector<double> sent;
  Micros now{1000};
  const auto progress = throttledProgress(
      [&](CloWorkerEvent e) { sent.push_back(std::get<CloWorkerProgress>(e).fraction); }, [&] { return now; });
  progress(0.1);
  now += 249ms;
  progress(0.2);
  now += 1ms;
  progress(0.3);
  now += 100ms;
  progress(0.4);
  EXPECT_EQ(sent, (std::vector<double>{0.1, 0.3}));
}

TEST(CloBackgroundChannel, JobsRunInOrderAndEveryEndingAnswers) {
  std::vector<std::string> events;
  bool ended = false;
  {
    // A job that throws something that is not an exception, or says it was stopped when it was
    // not, still answers.
    CloJobRunner runner = [](const CloWorkerJob& job, const std::function<void(double)>& progress,
                             const std::atomic<bool>&) -> CloWorkerEvent {
      // The start of the range doubles as the script of the job: 2, 3 and 5 each end in a
      // different throw, and other values end normally.
      const auto& r = std::get<CloResampleJob>(job);
      progress(0.5);
      if (r.start == 2) throw 42;
      if (r.start == 3) throw std::invalid_argument("bad range");
      if (r.start == 5) throw clo_dsp::CloWorkStopped();  // while nobody stopped it
      return CloWorkerResampleDone{r.start, {double(r.end)}};
    };
    // The callback runs on the test thread, inside the event loop, so the plain vector needs no
    // lock.
    CloBackgroundChannel channel(runner, [&](CloWorkerEvent e) {
      if (const auto* d = std::get_if<CloWorkerResampleDone>(&e)) events.push_back("done " + std::to_string(d->start));
      if (const auto* f = std::get_if<CloWorkerFailed>(&e)) events.push_back("failed " + f->message);
      if (std::holds_alternative<CloWorkerProgress>(e)) events.push_back("progress");
    });
    // Sent before the thread has started: queued and run in order.
    channel.runResample(1, 5);
    channel.runResample(2, 5);
    channel.runResample(3, 5);
    channel.runResample(5, 6);
    // Four jobs give one progress event and one ending each, hence eight. The progress of each job
    // gets through although the jobs follow one another closely, so no throttling carries over
    // from one job to the next.
    ASSERT_TRUE(serveUntil([&] { return events.size() == 8; }));
    EXPECT_EQ(events, (std::vector<std::string>{"progress", "done 1", "progress",
                                                "failed the DSP background worker stopped on an error of unknown kind",
                                                "progress", "failed bad range", "progress",
                                                "failed the clone DSP job was stopped"}));
    // The thread stays alive when its queue is empty; it took all four jobs and now waits for
    // more.
    EXPECT_EQ(CloBackgroundChannel::runningThreads(), 1);
    channel.terminate();
    channel.runResample(4, 5);  // after terminate: never sent
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine frame, whereas captures would die with the temporary lambda while the
    // coroutine is still suspended. The flag is a reference, so it has to outlive the wait.
    detach([](Completer<void> stopped, bool& out) -> QCoro::Task<void> {
      co_await stopped;
      out = true;
    }(channel.stopped(), ended));
    ASSERT_TRUE(serveUntil([&] { return ended; }));
    EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0);
  }
  // Still eight: the job sent after terminate() added neither progress nor an answer.
  EXPECT_EQ(events.size(), 8u);
}

TEST(CloBackgroundChannel, TerminatedBeforeItsThreadRunsAJobItRunsNoneAndEnds) {
  // Atomic because the runner would count on the worker thread, while the test reads it on its
  // own.
  std::atomic<int> runs{0};
  std::vector<CloWorkerEvent> events;
  bool ended = false;
  {
    CloJobRunner runner = [&runs](const CloWorkerJob&, const std::function<void(double)>& progress,
                                  const std::atomic<bool>&) -> CloWorkerEvent {
      ++runs;
      progress(0.5);
      return CloWorkerResampleDone{};
    };
    CloBackgroundChannel channel(runner, [&](CloWorkerEvent e) { events.push_back(std::move(e)); });
    // At once, while its thread may not even have begun: the jobs that follow are never run.
    channel.terminate();
    // A second call must change nothing, and stopped() must still complete afterwards.
    channel.terminate();
    // One job of each kind, since each has its own entry point and all three must refuse work once
    // the channel is terminated.
    channel.runResample(0, 10);
    channel.runChunk({0.1, 0, 10}, {1.0, 2.0}, 0);
    channel.runFit({}, {}, 0, std::nullopt);
    detach([](Completer<void> stopped, bool& out) -> QCoro::Task<void> {
      co_await stopped;
      out = true;
    }(channel.stopped(), ended));
    ASSERT_TRUE(serveUntil([&] { return ended; }));
    EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0);
  }
  // Whatever the thread posted before it ended has been served by now.
  QCoreApplication::processEvents();
  EXPECT_EQ(runs.load(), 0);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0);
}

TEST(CloBackgroundChannel, TerminateStopsALongJobAtItsNextCheck) {
  std::atomic<bool> started{false};
  std::vector<CloWorkerEvent> events;
  CloJobRunner runner = [&started](const CloWorkerJob&, const std::function<void(double)>&,
                                   const std::atomic<bool>& stop) -> CloWorkerEvent {
    started = true;
    // The total is far beyond reach and the progress callback is empty. What ends the loop is
    // add(), which throws once it sees the stop flag, so the lambda needs no return.
    clo_dsp::Work work{1e12, {}, 0.0, &stop};
    for (;;) work.add(1.0);  // ends only by the stop flag
  };
  // Declared after the flag and the vector that its runner and callback refer to, so it is
  // destroyed, and its thread ended, before they go.
  CloBackgroundChannel channel(runner, [&](CloWorkerEvent e) { events.push_back(std::move(e)); });
  channel.runResample(0, 1);
  // No event announces that the job has started, as this runner reports no progress. The watchdog
  // inside serveUntil wakes the loop to look at the flag again, so this wait can take about a
  // second.
  ASSERT_TRUE(serveUntil([&] { return started.load(); }));
  const auto before = std::chrono::steady_clock::now();
  channel.terminate();
  bool ended = false;
  detach([](Completer<void> stopped, bool& out) -> QCoro::Task<void> {
    co_await stopped;
    out = true;
  }(channel.stopped(), ended));
  ASSERT_TRUE(serveUntil([&] { return ended; }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  // A job stopped by terminate() stays silent. This differs from a job that throws CloWorkStopped
  // unasked, which is answered with a failure.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0);
}

// A job's answer after `blocks` blocks of work, each checking the stop flag and reporting its
// progress: what the DSP does, without the DSP, so that many runs fit in a short test.
std::atomic<int> jobsStoppedMidway{0};

// The total equals the number of blocks, so each add(1.0) is one equal share: with 4 blocks the
// fractions go up by a quarter. With 0 blocks the loop is skipped, and the answer comes back
// without one look at the stop flag.
CloJobRunner blocksOfWork(int blocks) {
  return [blocks](const CloWorkerJob& job, const std::function<void(double)>& progress,
                  const std::atomic<bool>& stop) -> CloWorkerEvent {
    clo_dsp::Work work{double(blocks), progress, 0.0, &stop};
    try {
      for (int b = 0; b < blocks; ++b) work.add(1.0);
    } catch (const clo_dsp::CloWorkStopped&) {
      // Counted on the worker threads, several of which may be stopped at the same time in a pool,
      // hence the atomic. The exception is thrown on so that the channel still sees the stop.
      ++jobsStoppedMidway;
      throw;
    }
    if (const auto* r = std::get_if<CloResampleJob>(&job)) {
      // The answer has one value per sample of the range asked for, as in the chunk answer below:
      // a job from 2 to 5 gives three values.
      return CloWorkerResampleDone{r->start, std::vector<double>(std::size_t(r->end - r->start), 0.25)};
    }
    if (const auto* c = std::get_if<CloChunkJob>(&job)) {
      return CloWorkerChunkDone{c->chunk.level, c->chunk.start,
                                std::vector<double>(std::size_t(c->chunk.end - c->chunk.start), c->chunk.level)};
    }
    // A fixed result with arrays of one element, enough to carry a pool to its end. The real
    // conversion gives 128 and 2048 values.
    return CloWorkerFitDone{CloArraysData{{1.0f}, {2.0f}, {0.5, 0.5, 2, 2}, {-20, 0.5}}};
  };
}

// A pool plan of a few thousand samples without a guitar passage: up to 8 chunks per level.
CloPoolPlan smallPlan() {
  CloPoolPlan plan;
  plan.di48Length = 10000;
  plan.probeStart = 1000;
  plan.probeEnd = 9000;
  plan.receptiveField = 10;
  plan.resampleCostPerSample = 1;
  plan.inferenceCostPerSample = 1;
  plan.fitCost = 1000;
  // The probed range is 9000 - 1000 = 8000 samples, which at 1000 per chunk gives the limit of 8.
  plan.chunkSamples = 1000;
  return plan;
}

// Channels started, terminated and destroyed in every order, on many seeds: each is gone with
// its thread the moment it is destroyed, and nothing it posted reaches its callback afterwards.
TEST(CloBackgroundChannel, StartTerminateAndDestroyInAnyOrderLeaveNoThreadAndNoLateEvent) {
  // Shared between the test and the callback, so an event that came after the channel's
  // destruction would still find live memory and be counted rather than write to a dead object.
  struct Record {
    bool closed = false;
    int events = 0;
    int lateEvents = 0;
  };
  jobsStoppedMidway = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 40; ++round) {
      const int blocks = int(rng() % 400000);
      const int jobs = int(rng() % 4);
      // 0 terminates at once and then destroys, 1 first waits for an event, 2 destroys without
      // terminate(), and 3 terminates and waits for stopped(). With 0 to 399999 blocks per job,
      // these land before, during and after the work.
      const int ending = int(rng() % 4);
      auto record = std::make_shared<Record>();
      {
        auto channel = std::make_unique<CloBackgroundChannel>(blocksOfWork(blocks), [record](CloWorkerEvent) {
          ++record->events;
          if (record->closed) ++record->lateEvents;
        });
        for (int j = 0; j < jobs; ++j) channel->runResample(j, j + 3);
        // Without a job no event would ever come, and the wait would run into the ten-minute
        // guard.
        if (ending == 1 && jobs > 0) {
          ASSERT_TRUE(serveUntil([&] { return record->events > 0; })) << seed;
        }
        if (ending == 2) {
          // Its events queued but not served: the destructor alone ends it.
          record->closed = true;
          channel.reset();
          EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0) << "seed " << seed << " round " << round;
          QCoreApplication::processEvents();
          EXPECT_EQ(record->lateEvents, 0) << "seed " << seed << " round " << round;
          // The channel is already gone and the pointer is null, so the terminate() below must not
          // be reached.
          continue;
        }
        channel->terminate();
        record->closed = true;
        if (ending == 3) {
          bool ended = false;
          detach([](Completer<void> stopped, bool& out) -> QCoro::Task<void> {
            co_await stopped;
            out = true;
          }(channel->stopped(), ended));
          ASSERT_TRUE(serveUntil([&] { return ended; })) << seed;
        }
      }
      EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0) << "seed " << seed << " round " << round;
      // Serves whatever is still queued in the loop. Without this, a late event could sit there
      // unseen and the check after it would pass for nothing.
      QCoreApplication::processEvents();
      EXPECT_EQ(record->lateEvents, 0) << "seed " << seed << " round " << round;
    }
  }
  // The endings are drawn at random, so this makes sure that at least one of the 320 rounds
  // interrupted a running job. Otherwise the checks above would say little about stopping one.
  EXPECT_GT(jobsStoppedMidway.load(), 0) << "no round stopped a job while it ran";
}

// Whole pools over real threads on many seeds, cancelled after a random number of events or
// left to finish: each ends cancelled or with its result, and its threads have ended by then.
TEST(CloWorkerPool, CancelledAtAnyEventOnRealThreadsEndsEveryThread) {
  int cancelled = 0, finished = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 25; ++round) {
      auto clock = std::make_shared<VirtualClock>();
      auto token = std::make_shared<CloCancelToken>();
      const int workers = 1 + int(rng() % 8);
      // Zero never cancels, because the count is 1 at the first comparison.
      const int cancelAfter = int(rng() % 60);  // some runs end before this many events
      auto events = std::make_shared<int>(0);
      // A generator of its own, seeded once per round, so the number of channels the pool spawns
      // does not shift the values that later rounds draw from rng. The spawner holds it by
      // reference and is used only within the round.
      std::mt19937 blocks(rng());
      CloWorkerSpawn spawn = [&blocks, token, cancelAfter, events](CloWorkerEventCallback onEvent) {
        return std::make_shared<CloBackgroundChannel>(
            blocksOfWork(int(blocks() % 50000)), [token, cancelAfter, events, onEvent](CloWorkerEvent e) {
              // The pool handles the event first and the cancel follows, so a cancel after 5
              // events means the pool has seen all five. The equality makes it fire once.
              onEvent(std::move(e));
              if (++*events == cancelAfter) token->cancel();
            });
      };
      const auto out = start(clock, runCloWorkerPool(clock, token, {}, smallPlan(), workers, spawn));
      ASSERT_TRUE(serveUntil([&] { return out->done; })) << seed;
      EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0) << "seed " << seed << " round " << round;
      EXPECT_TRUE(out->value || out->errorAs<CloConversionCancelled>())
          << "seed " << seed << " round " << round << ": " << out->error;
      EXPECT_EQ(clock->now(), Millis(0)) << "ended by a time-out";
      (out->value ? finished : cancelled) += 1;
    }
  }
  // Both outcomes must occur over the 150 rounds, or the random ranges no longer cover what the
  // test is for.
  EXPECT_GT(cancelled, 0);
  EXPECT_GT(finished, 0);
}

// A worker whose thread cannot start (no threads left, or a starter that gives none) fails the
// run at once with its reason, whichever worker it is; the others' threads end.
TEST(CloBackgroundChannel, AThreadThatCannotStartFailsTheRunAtOnce) {
  struct Case {
    const char* name;
    CloThreadStarter starter;
    const char* reason;
  };
  // The three starters fail by a standard exception, by returning a thread that is not joinable,
  // and by throwing an int, which only a catch-all handler can take.
  const std::vector<Case> cases = {
      {"no threads left",
       [](std::function<void()>) -> std::thread {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no threads left");
       },
       "no threads left: "},
      {"no thread given", [](std::function<void()>) { return std::thread(); }, "no thread was started"},
      {"a non-exception", [](std::function<void()>) -> std::thread { throw 7; }, "an error of unknown kind"},
  };
  for (const Case& c : cases) {
    // Worker 0 fails before any other has started; worker 2 fails when two others already have
    // threads, which must then be ended.
    for (const int failing : {0, 2}) {
      auto clock = std::make_shared<VirtualClock>();
      int spawned = 0;
      CloWorkerSpawn spawn = [&](CloWorkerEventCallback onEvent) {
        // The count goes up after the comparison, so channels are numbered from 0 in the order the
        // pool asks for them. The others get an empty starter and so the channel's default way to
        // start.
        const bool fails = spawned++ == failing;
        return std::make_shared<CloBackgroundChannel>(blocksOfWork(100), std::move(onEvent),
                                                      fails ? c.starter : CloThreadStarter());
      };
      const auto out = start(clock, runCloWorkerPool(clock, {}, {}, smallPlan(), 4, spawn));
      ASSERT_TRUE(serveUntil([&] { return out->done; })) << c.name;
      // Only the start is compared: the text of a std::system_error goes on with the platform's
      // own description of the error code.
      EXPECT_THAT(out->error, ::testing::StartsWith("Bad state: dsp_level_worker (resample): the DSP background "
                                                    "worker failed to start: " +
                                                    std::string(c.reason)))
          << c.name << ", worker " << failing;
      EXPECT_EQ(clock->now(), Millis(0)) << c.name;
      EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0) << c.name;
    }
  }
}

// The small model over eight seconds of DI, on real threads.
class CloConversionOnThreads : public ::testing::Test {
 protected:
  // The fixture is destroyed after the locals of the test body, so this check also covers channels
  // that were held by the result of the run.
  ~CloConversionOnThreads() override { EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0) << "a worker outlived its pool"; }

  // The progress callback writes into the fixture through this, so a run must be done before the
  // test returns. The default token is null and such a run cannot be cancelled.
  std::shared_ptr<test_support::Outcome<CloArraysData>> convert(int workers, std::shared_ptr<CloCancelToken> token = {}) {
    return start(clock, convertNamInWorker(clock, smallModel(), di, std::move(token),
                                           [this](CloConversionProgress p) { reports.push_back(p); },
                                           kCloConversionTimeout, workers));
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::vector<float> di = shortDi();
  std::vector<CloConversionProgress> reports;
};

TEST_F(CloConversionOnThreads, OneFourAndEightWorkersGiveTheSameBits) {
  std::optional<CloArraysData> first;
  for (int workers : {1, 4, 8}) {
    reports.clear();
    const auto out = convert(workers);
    ASSERT_TRUE(serveUntil([&] { return out->done; })) << workers;
    ASSERT_TRUE(out->value) << out->error;
    EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0) << workers;
    const CloArraysData& a = *out->value;
    // The sizes are asserted, not just expected, because the memcmp calls below read exactly 128
    // and 2048 floats from these arrays.
    ASSERT_EQ(a.arrayA.size(), 128u);
    ASSERT_EQ(a.arrayB.size(), 2048u);
    ASSERT_EQ(a.gains.size(), 4u);
    EXPECT_TRUE(std::isfinite(a.levelProbe.peak));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().fraction, 0.0);
    EXPECT_EQ(reports.back(), (CloConversionProgress{1.0, CloConversionStage::fit}));
    // The fractions must never go back, whatever order the workers' reports arrive in.
    for (std::size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i].fraction, reports[i - 1].fraction);
    // The run with one worker becomes the reference for those with 4 and 8.
    if (!first) {
      first = a;
      continue;
    }
    // Compares bytes rather than values, so even 0.0 against -0.0 counts as a difference.
    EXPECT_EQ(std::memcmp(a.arrayA.data(), first->arrayA.data(), 128 * sizeof(float)), 0) << workers;
    EXPECT_EQ(std::memcmp(a.arrayB.data(), first->arrayB.data(), 2048 * sizeof(float)), 0) << workers;
    EXPECT_EQ(a.gains, first->gains) << workers;
    EXPECT_EQ(a.levelProbe, first->levelProbe) << workers;
  }
}

TEST_F(CloConversionOnThreads, CancelEndsEveryThread) {
  auto token = std::make_shared<CloCancelToken>();
  const auto out = convert(8, token);
  // The first report is the 0.0 of the start, so a second one shows that the work has moved on. A
  // run that ends early also ends the wait, and the check for the cancel error then shows why.
  ASSERT_TRUE(serveUntil([&] { return reports.size() >= 2 || out->done; }));
  const auto before = std::chrono::steady_clock::now();
  token->cancel();
  ASSERT_TRUE(serveUntil([&] { return out->done; }));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
  EXPECT_TRUE(out->errorAs<CloConversionCancelled>()) << out->error;
  EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0);
}

TEST_F(CloConversionOnThreads, CancelWhileProbingEndsEveryThread) {
  // The pool over real workers, cancelled as the first chunk comes back while others still run.
  auto token = std::make_shared<CloCancelToken>();
  const std::string model = smallModel();
  // The real cost model of this fixture and signal, in place of the small hand-made plan, so the
  // chunks are those of a real conversion.
  const CloPoolPlan plan = cloPoolPlanOf(clo_dsp::cloConversionCostModel(model, std::int64_t(di.size())));
  int chunksBack = 0;
  CloWorkerSpawn spawn = [&](CloWorkerEventCallback onEvent) -> std::shared_ptr<CloWorkerChannel> {
    return std::make_shared<CloBackgroundChannel>(
        cloDspJobs(model, di), [&, onEvent](CloWorkerEvent e) {
          const bool chunk = std::holds_alternative<CloWorkerChunkDone>(e);
          onEvent(std::move(e));
          if (chunk && ++chunksBack == 1) token->cancel();
        });
  };
  const auto out = start(clock, runCloWorkerPool(clock, token, {}, plan, 4, spawn));
  ASSERT_TRUE(serveUntil([&] { return out->done; }));
  // The counter sits in the channel's callback, so a value of 1 means that no other worker
  // delivered a chunk once the token was cancelled.
  EXPECT_EQ(chunksBack, 1);
  EXPECT_TRUE(out->errorAs<CloConversionCancelled>()) << out->error;
  EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0);
}

TEST(CloReferenceDi, ReadAsLittleEndianFloats) {
  // The length is given because the text holds zero bytes, at which a plain C string would end.
  // The first four bytes are 1.0, the next four are -0.5, and the ninth makes no whole float and
  // is dropped.
  const std::string bytes{"\x00\x00\x80\x3f\x00\x00\x00\xbf\x01", 9};
  EXPECT_EQ(cloReferenceDiOf(bytes), (std::vector<float>{1.0f, -0.5f}));
  // The count depends on the machine, so only its range can be checked.
  const int n = cloWorkerCount();
  EXPECT_GE(n, 1);
  EXPECT_LE(n, 8);
}

std::string referenceDiPath() {
  return (QCoreApplication::applicationDirPath() + "/" + kCloReferenceDiAsset).toStdString();
}

TEST(CloReferenceDi, TheBuildWritesThePinnedSignal) {
  QFile file(QString::fromStdString(referenceDiPath()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << referenceDiPath();
  const QByteArray bytes = file.readAll();
  // The digest covers the raw bytes, so a change of a single sample fails here, and a signal
  // changed on purpose needs a new digest.
  EXPECT_EQ(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString(),
            "39f6d6a99872ab3ae3012e7e74559937c56ba32f0d8e8629ccaf1556ed4cf138");
  const std::vector<float> di = cloReferenceDiOf(bytes.toStdString());
  // Guards the loop below, whose end is 70 * 44100 = 3087000; its start is 48 * 44100 = 2116800.
  ASSERT_GE(di.size(), 70u * 44100u);
  // The guitar passage (48 s to 70 s) that the level measurement and the guitar probe read.
  float peak = 0;
  for (std::size_t t = 2116800; t < 3087000; ++t) peak = std::max(peak, std::abs(di[t]));
  EXPECT_GT(peak, 0.3f);
  EXPECT_LE(peak, 0.9f);
}

TEST(CloGenerator, FewerWorkersWhenTheirRunnersWouldPassTheBudget) {
  struct Case {
    int wanted;
    std::size_t runnerBytes;
    int workers;
  };
  constexpr std::size_t MB = std::size_t(1) << 20;
  // Eight runners of 5 MB all fit, while of 100 MB only two do. A runner of 1024 MB still gets one
  // worker, as a conversion needs at least one. A size of 0 must neither divide by zero nor lower
  // the number wanted.
  for (const Case c : {Case{8, 5 * MB, 8}, Case{8, 100 * MB, 2}, Case{8, 1024 * MB, 1}, Case{3, 0, 3},
                       Case{1, 300 * MB, 1}}) {
    EXPECT_EQ(cloWorkersWithinBudget(c.wanted, c.runnerBytes), c.workers) << c.runnerBytes;
  }
}

TEST(CloGenerator, ConvertsTheSmallModelOnTheReferenceDi) {
  auto clock = std::make_shared<VirtualClock>();
  // The generator reads the reference signal itself, from the directory of the test program, where
  // the build puts it.
  const CloGenerator generator(clock, std::make_shared<DirectoryAssetBundle>(
                                          QCoreApplication::applicationDirPath().toStdString()));
  std::vector<CloConversionProgress> reports;
  const auto out = start(clock, generator.fromNam(smallModel(), std::make_shared<CloCancelToken>(),
                                                  [&](CloConversionProgress p) { reports.push_back(p); }));
  ASSERT_TRUE(serveUntil([&] { return out->done; }));
  ASSERT_TRUE(out->value) << out->error;
  const CloProfile& clone = *out->value;
  EXPECT_EQ(clone.levelNote, std::nullopt);
  EXPECT_EQ(clone.biquad, kCloBiquad);
  EXPECT_TRUE(std::isfinite(clone.levelProbe.loudness));
  EXPECT_GT(clone.levelProbe.loudness, -200);
  EXPECT_GT(clone.levelProbe.peak, 0);
  // The encoded profile has a fixed size, so a field added to or lost from the encoding shows
  // here.
  EXPECT_EQ(CloCodec::encode(clone).size(), 8840u);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), (CloConversionProgress{1.0, CloConversionStage::fit}));
  EXPECT_EQ(CloBackgroundChannel::runningThreads(), 0);
}

}  // namespace
}  // namespace zumbralo
