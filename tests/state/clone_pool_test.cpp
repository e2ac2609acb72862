/*
 * Drives the conversion pool with scripted workers that answer only when told to, on a virtual
 * clock, and checks the jobs it hands out, the buffers it gathers, its progress and the ways it
 * can end. A run has three stages: slices of the DI are resampled, each level is probed in chunks
 * fed from those slices, and one worker fits the gathered responses. The fixture starts a run with
 * the token and spawn function it holds at that moment, so tests change these first. The last test
 * plays timed runs and feeds their reports to the time-left estimator to bound its error.
 */
#include "zumbralo/state/clone_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/protocol/clo_dsp/fit.h"
#include "zumbralo/state/clone_generator.h"
#include "zumbralo/state/clone_import.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using test_support::start;

// A worker whose every job waits for the test to answer it.
struct ScriptedChannel final : CloWorkerChannel {
  enum Kind { none, resample, chunk, fit };
  CloWorkerEventCallback onEvent;
  // A worker holds one job at a time. The run methods only note it here with its inputs, and
  // answer uses it to choose the matching result.
  Kind pending = none;
  std::vector<std::string> log;
  std::int64_t start = 0, end = 0;
  CloProbeChunk chunkJob;
  std::vector<double> di;
  std::int64_t diStart = 0;
  CloProbeResponseList responses;
  std::optional<CloGuitarInput> guitar;
  bool terminated = false;

  void runResample(std::int64_t a, std::int64_t b) override {
    pending = resample;
    start = a;
    end = b;
    log.push_back("resample [" + std::to_string(a) + ", " + std::to_string(b) + ")");
  }
  // The DI in d starts at sample from, which lies before the chunk's own start by the warm-up that
  // the model's receptive field needs.
  void runChunk(const CloProbeChunk& c, std::vector<double> d, std::int64_t from) override {
    pending = chunk;
    chunkJob = c;
    di = std::move(d);
    diStart = from;
    log.push_back("chunk " + c.toString());
  }
  void runFit(CloProbeResponseList r, std::vector<double> d, std::int64_t from, std::optional<CloGuitarInput> g) override {
    pending = fit;
    responses = std::move(r);
    di = std::move(d);
    diStart = from;
    guitar = std::move(g);
    log.push_back("fit");
  }
  void terminate() override { terminated = true; }

  void deliver(CloWorkerEvent event) {
    // Drops events after termination, as an ended worker sends none. A test that wants a late
    // event calls onEvent directly.
    if (!terminated) onEvent(std::move(event));
  }
  // The answer a worker would give: DI sample t is t, response sample t of level l is l * t.
  void answer() {
    // Cleared before the result goes out, because the pool may give this worker its next job from
    // within the callback, and clearing afterwards would wipe that job.
    const Kind was = std::exchange(pending, none);
    if (was == resample) {
      // Values equal to the sample's absolute position make a misplaced slice visible: the sample
      // at 299000 must read 299000 wherever it is stored.
      std::vector<double> samples;
      for (std::int64_t t = start; t < end; ++t) samples.push_back(double(t));
      deliver(CloWorkerResampleDone{start, std::move(samples)});
    } else if (was == chunk) {
      // Likewise for responses, with the level mixed in: level 0.03 at sample 300000 gives 9000,
      // so a wrong level or offset shows in the value.
      std::vector<double> samples;
      for (std::int64_t t = chunkJob.start; t < chunkJob.end; ++t) samples.push_back(chunkJob.level * double(t));
      deliver(CloWorkerChunkDone{chunkJob.level, chunkJob.start, std::move(samples)});
    } else if (was == fit) {
      // Fixed values that the tests look for in the run's result, to see that the fit's answer is
      // passed on unchanged.
      deliver(CloWorkerFitDone{CloArraysData{{1.0f}, {2.0f}, {0.5, 0.5, 2, 2}, {-20, 0.5}}});
    }
  }
};

// The standard DI (70 s) and a model of receptive field 1000.
CloPoolPlan standardPlan() {
  CloPoolPlan plan;
  // The length of each main response buffer given to the fit. The guitar segment lies beyond it
  // and gets buffers of its own.
  plan.di48Length = 1600000;
  plan.probeStart = 300000;
  plan.probeEnd = 1500000;
  // Probing from a sample needs this many DI samples before it, so a chunk from 540000 is sent DI
  // from 539000.
  plan.receptiveField = 1000;
  plan.resampleCostPerSample = 2376;
  plan.inferenceCostPerSample = 100;
  plan.fitCost = 1e9;
  // The segment covers 960000 samples, the last 20 s of the 70 s DI at 48 kHz.
  plan.guitarStart = 2400000;
  plan.guitarEnd = 3360000;
  plan.guitarLevels = {0.1, 0.03, 0.01, 0.003};
  return plan;
}

// Works on its own copy, so the caller's plan keeps its guitar segment. Range and levels are
// emptied together.
CloPoolPlan withoutGuitar(CloPoolPlan plan) {
  plan.guitarStart = plan.guitarEnd = 0;
  plan.guitarLevels.clear();
  return plan;
}

class ClonePoolTest : public ::testing::Test {
 protected:
  ~ClonePoolTest() override {
    channels.clear();
    // Runs what the clock still holds while the fixture's members exist, since the report callback
    // and the spawn function refer to them.
    test_support::runUntilIdle(*clock);
  }

  // Reports and channels add up over several runs in one test, so a test that starts another run
  // clears the channels first to find the new workers from index 0.
  std::shared_ptr<test_support::Outcome<CloArraysData>> run(CloPoolPlan plan, int workers,
                                                            Millis timeout = kCloConversionTimeout) {
    return start(clock, runCloWorkerPool(clock, token, [this](CloConversionProgress p) { reports.push_back(p); },
                                         std::move(plan), workers, spawn, timeout));
  }

  // Answers every pending job, worker by worker, until the run ends.
  void answerAll(const std::shared_ptr<test_support::Outcome<CloArraysData>>& out) {
    // The bound turns a pool that stops handing out work into a failed expectation instead of an
    // endless loop.
    for (int round = 0; round < 1000 && !out->done; ++round) {
      for (std::size_t i = 0; i < channels.size() && !out->done; ++i) {
        // A copy of its own, so the channel stays alive while its answer runs pool code.
        const std::shared_ptr<ScriptedChannel> c = channels[i];
        c->answer();
      }
    }
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<CloCancelToken> token = std::make_shared<CloCancelToken>();
  std::vector<CloConversionProgress> reports;
  std::vector<std::shared_ptr<ScriptedChannel>> channels;
  CloWorkerSpawn spawn = [this](CloWorkerEventCallback onEvent) -> std::shared_ptr<CloWorkerChannel> {
    auto c = std::make_shared<ScriptedChannel>();
    c->onEvent = std::move(onEvent);
    // The test keeps its own reference, so a channel's log and terminated flag can still be read
    // after the run has ended.
    channels.push_back(c);
    return c;
  };
};

TEST(CloPoolPlan, ChunksForOneToEightWorkers) {
  const CloPoolPlan plan = standardPlan();
  struct Case {
    int workers, perLevel, guitarPerLevel;
    std::size_t chunks;
  };
  // The total is five main levels times the first count plus four guitar levels times the second:
  // 5 * 5 + 4 * 4 = 41 for 8 workers.
  for (const Case& c : {Case{1, 1, 1, 9}, Case{4, 3, 2, 23}, Case{8, 5, 4, 41}}) {
    EXPECT_EQ(plan.chunksPerLevel(c.workers), c.perLevel) << c.workers;
    EXPECT_EQ(plan.guitarChunksPerLevel(c.workers), c.guitarPerLevel) << c.workers;
    EXPECT_EQ(plan.chunks(c.workers).size(), c.chunks) << c.workers;
  }
  const std::vector<CloProbeChunk> eight = plan.chunks(8);
  // Main chunks come first, level by level, then the guitar ones. With five chunks to a level each
  // spans 1200000 / 5 = 240000 samples, so index 24 is the last main chunk and 25 the first of the
  // guitar.
  EXPECT_EQ(eight[0].toString(), "level 0.1 [300000, 540000)");
  EXPECT_EQ(eight[24].toString(), "level 1.0 [1260000, 1500000)");
  EXPECT_EQ(eight[25].toString(), "level 0.1 [2400000, 2640000)");
  EXPECT_EQ(eight[40].toString(), "level 0.003 [3120000, 3360000)");
  EXPECT_FALSE(plan.isGuitarChunk(eight[24]));
  EXPECT_TRUE(plan.isGuitarChunk(eight[25]));
  // A fit range shorter than one chunk's length: one chunk per level, whatever the workers.
  CloPoolPlan shortPlan = withoutGuitar(plan);
  // Leaves 84000 samples to probe for each level.
  shortPlan.probeEnd = 384000;
  EXPECT_EQ(shortPlan.chunksPerLevel(8), 1);
  EXPECT_EQ(shortPlan.guitarChunksPerLevel(8), 0);
  EXPECT_EQ(shortPlan.chunks(8).size(), 5u);
}

TEST_F(ClonePoolTest, OneWorkerDoesEverythingInTurnAndTheFitGetsTheGatheredBuffers) {
  const auto out = run(standardPlan(), 1);
  ASSERT_EQ(channels.size(), 1u);
  answerAll(out);
  ASSERT_TRUE(out->done) << out->error;
  const ScriptedChannel& w = *channels[0];
  const std::vector<std::string> expected = {
      "resample [299000, 1500000)", "resample [2399000, 3360000)",
      "chunk level 0.1 [300000, 1500000)", "chunk level 0.03 [300000, 1500000)",
      "chunk level 0.01 [300000, 1500000)", "chunk level 0.003 [300000, 1500000)",
      "chunk level 1.0 [300000, 1500000)", "chunk level 0.1 [2400000, 3360000)",
      "chunk level 0.03 [2400000, 3360000)", "chunk level 0.01 [2400000, 3360000)",
      "chunk level 0.003 [2400000, 3360000)", "fit"};
  EXPECT_EQ(w.log, expected);
  // The fit: the main DI from 299000, every level's response over the whole 48 kHz length, the
  // guitar DI over exactly its segment.
  EXPECT_EQ(w.diStart, 299000);
  // The range from 299000 to 1500000, which includes the 1000 samples of warm-up before the fit
  // range.
  ASSERT_EQ(w.di.size(), 1201000u);
  EXPECT_EQ(w.di.front(), 299000.0);
  EXPECT_EQ(w.di.back(), 1499999.0);
  ASSERT_EQ(w.responses.size(), 5u);
  EXPECT_EQ(w.responses[4].first, 1.0);
  ASSERT_EQ(w.responses[1].second.size(), 1600000u);
  // Response buffers are indexed by absolute sample and stay zero outside the probed range. The
  // checks sit on both sides of its start and on its last sample.
  EXPECT_EQ(w.responses[1].second[299999], 0.0);
  EXPECT_EQ(w.responses[1].second[300000], 0.03 * 300000);
  EXPECT_EQ(w.responses[1].second[1499999], 0.03 * 1499999);
  ASSERT_TRUE(w.guitar);
  // Unlike the main DI, the guitar DI comes without its warm-up, and index 0 of its buffers is
  // sample 2400000.
  ASSERT_EQ(w.guitar->di.size(), 960000u);
  EXPECT_EQ(w.guitar->di.front(), 2400000.0);
  EXPECT_EQ(w.guitar->responses.at(0.003)[0], 0.003 * 2400000);
  EXPECT_EQ(out->value->gains, (std::vector<double>{0.5, 0.5, 2, 2}));
  EXPECT_EQ(out->value->levelProbe, (CloLevelProbe{-20, 0.5}));
  EXPECT_TRUE(w.terminated);
}

TEST_F(ClonePoolTest, ChunksCarryTheirWarmUpAndTheLastReturnerFits) {
  const auto out = run(standardPlan(), 8);
  ASSERT_EQ(channels.size(), 8u);
  // Resampling: the workers shared in proportion, 4 main and 4 guitar slices.
  EXPECT_EQ(channels[0]->log[0], "resample [299000, 599250)");
  EXPECT_EQ(channels[4]->log[0], "resample [2399000, 2639250)");
  // Leaves one slice open, because a chunk may need DI from more than one slice: the one from
  // 540000 to 780000 crosses the first slice's end at 599250.
  for (int i = 0; i < 7; ++i) channels[std::size_t(i)]->answer();
  EXPECT_EQ(channels[0]->pending, ScriptedChannel::none) << "no chunk before every slice is back";
  channels[7]->answer();
  ASSERT_EQ(channels[1]->pending, ScriptedChannel::chunk);
  EXPECT_EQ(channels[1]->chunkJob.toString(), "level 0.1 [540000, 780000)");
  EXPECT_EQ(channels[1]->diStart, 539000);
  // The chunk's 240000 samples and 1000 of warm-up.
  ASSERT_EQ(channels[1]->di.size(), 241000u);
  EXPECT_EQ(channels[1]->di.front(), 539000.0);
  // The first main chunk reaches back into the warm-up before the fit range.
  EXPECT_EQ(channels[0]->diStart, 299000);
  answerAll(out);
  ASSERT_TRUE(out->done) << out->error;
  int fits = 0;
  for (const auto& c : channels) {
    // A fit, if a worker got one, is the last job in its log, and one worker in the whole pool may
    // have it.
    fits += int(!c->log.empty() && c->log.back() == "fit");
    EXPECT_TRUE(c->terminated);
  }
  EXPECT_EQ(fits, 1);
}

TEST_F(ClonePoolTest, ADiTooShortForTheGuitarSegmentProbesNoGuitar) {
  const auto out = run(withoutGuitar(standardPlan()), 1);
  answerAll(out);
  ASSERT_TRUE(out->done) << out->error;
  // One resample slice, five main levels and the fit.
  EXPECT_EQ(channels[0]->log.size(), 1u + 5u + 1u);
  EXPECT_FALSE(channels[0]->guitar);
}

TEST_F(ClonePoolTest, ProgressRisesFromZeroToOneInTheFitAtMostEveryQuarterSecond) {
  const auto out = run(standardPlan(), 2);
  // The first report, at zero, is made on starting, before any worker has said anything.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], (CloConversionProgress{0.0, CloConversionStage::inference}));
  // Held back by the report interval but still stored, so the next report shows it although the
  // value sent then is lower.
  channels[0]->deliver(CloWorkerProgress{0.5});
  EXPECT_EQ(reports.size(), 1u) << "within 250 ms of the last report";
  clock->advance(250ms);
  channels[0]->deliver(CloWorkerProgress{0.4});  // lower: not stored
  ASSERT_EQ(reports.size(), 2u);
  const double afterHalf = reports[1].fraction;
  EXPECT_GT(afterHalf, 0.0);
  clock->advance(250ms);
  channels[0]->deliver(CloWorkerProgress{0.2});
  EXPECT_EQ(reports.back().fraction, afterHalf);
  for (int step = 0; step < 400 && !out->done; ++step) {
    // Longer than the report interval, so progress sent in a later step is not held back by an
    // earlier one.
    clock->advance(300ms);
    for (const auto& c : channels) {
      if (c->pending != ScriptedChannel::none && !c->terminated) {
        c->deliver(CloWorkerProgress{0.7});
        c->answer();
      }
    }
  }
  ASSERT_TRUE(out->done) << out->error;
  for (std::size_t i = 1; i < reports.size(); ++i) ASSERT_GE(reports[i].fraction, reports[i - 1].fraction) << i;
  EXPECT_EQ(reports.back(), (CloConversionProgress{1.0, CloConversionStage::fit}));
  // The start of the fit is reported at once.
  bool fitStart = false;
  for (const auto& r : reports) fitStart = fitStart || (r.stage == CloConversionStage::fit && r.fraction < 1.0);
  EXPECT_TRUE(fitStart);
}

TEST_F(ClonePoolTest, CancelEndsTheRunAndTerminatesEveryWorker) {
  // Before the call: no worker starts.
  auto early = std::make_shared<CloCancelToken>();
  early->cancel();
  // run uses the fixture's token, so the cancelled one is swapped in for this call and the fresh
  // one is swapped back afterwards.
  std::swap(token, early);
  const auto before = run(standardPlan(), 4);
  ASSERT_TRUE(before->done);
  EXPECT_TRUE(before->errorAs<CloConversionCancelled>());
  EXPECT_TRUE(channels.empty());
  std::swap(token, early);

  // While running.
  const auto during = run(standardPlan(), 4);
  // One slice is back and three are out, so the cancel falls in the middle of a stage.
  channels[0]->answer();
  token->cancel();
  ASSERT_TRUE(during->done);
  EXPECT_EQ(during->error, "NAM conversion cancelled");
  for (const auto& c : channels) EXPECT_TRUE(c->terminated);
  const std::size_t reported = reports.size();
  // Goes past deliver, which would drop it for a terminated worker, to reach the pool's own
  // handling of late events.
  channels[1]->onEvent(CloWorkerResampleDone{0, {}});  // a late event changes nothing
  EXPECT_EQ(reports.size(), reported);

  // After the result: nothing changes.
  channels.clear();
  // The previous token is cancelled by now, and a run started with it would end at once.
  auto later = std::make_shared<CloCancelToken>();
  std::swap(token, later);
  const auto done = run(withoutGuitar(standardPlan()), 1);
  answerAll(done);
  ASSERT_TRUE(done->value);
  token->cancel();
  EXPECT_TRUE(done->value);
}

TEST_F(ClonePoolTest, TimeOutTellsASlowComputerFromAStalledConversion) {
  {
    const auto out = run(standardPlan(), 1);
    // An advance every 50 s: never stalled.
    for (int i = 0; i < 36; ++i) {
      // The 36 steps of 50 s add up to exactly 30 min, so the last one ends the run and the last
      // progress the pool sees is that of 29 min 10 s.
      clock->advance(50s);
      channels[0]->deliver(CloWorkerProgress{double(i + 1) / 40.0});
    }
    ASSERT_TRUE(out->done);
    ASSERT_TRUE(out->errorAs<CloConversionTimeout>());
    EXPECT_TRUE(out->errorAs<CloConversionTimeout>()->stillAdvancing());
    EXPECT_EQ(out->error,
              "The conversion is taking too long on this computer (over 30 minutes). Try again on a more recent or more "
              "powerful computer.");
    EXPECT_EQ(out->at, 30min);
    EXPECT_TRUE(channels[0]->terminated);
  }
  channels.clear();
  {
    // The clock has already run for 30 min, so this run's time is measured from here.
    const Millis begin = clock->now();
    const auto out = run(standardPlan(), 1);
    clock->advance(20min);
    // The only advance, ten minutes before the limit, which is long enough ago for the run to
    // count as stalled.
    channels[0]->deliver(CloWorkerProgress{0.5});
    clock->advance(9min);
    EXPECT_FALSE(out->done);
    clock->advance(1min);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->at - begin, 30min);
    EXPECT_EQ(out->error, "NAM conversion took longer than 30 min and was stopped.");
  }
}

TEST_F(ClonePoolTest, FailuresAndUnexpectedResultsFailTheRunAtOnce) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::shared_ptr<ScriptedChannel>>&)> act;
    std::string error;
  };
  // With one worker and no guitar the first job is the single resample slice, and one answer moves
  // the run on to the first chunk. A worker's own failure is reported with the job it was running,
  // a result of the wrong kind with the kind that arrived.
  const std::vector<Case> cases = {
      {"a worker dies mid-chunk",
       [](auto& c) {
         c[0]->answer();
         c[0]->deliver(CloWorkerProgress{0.3});
         c[0]->deliver(CloWorkerFailed{"the DSP background worker stopped on an error of unknown kind"});
       },
       "Bad state: dsp_level_worker (level 0.1 [300000, 1500000)): the DSP background worker stopped on an error of "
       "unknown kind"},
      {"a resample failure", [](auto& c) { c[0]->deliver(CloWorkerFailed{"no memory"}); },
       "Bad state: dsp_level_worker (resample): no memory"},
      {"a chunk result for a slice", [](auto& c) { c[0]->deliver(CloWorkerChunkDone{0.1, 300000, {}}); },
       "Bad state: dsp_level_worker: unexpected chunk result"},
      {"a resample result for a chunk",
       [](auto& c) {
         c[0]->answer();
         c[0]->deliver(CloWorkerResampleDone{299000, {}});
       },
       "Bad state: dsp_level_worker: unexpected resample result"},
      {"a fit result before the fit", [](auto& c) { c[0]->deliver(CloWorkerFitDone{}); },
       "Bad state: dsp_level_worker: unexpected fit result"},
  };
  for (const Case& c : cases) {
    channels.clear();
    // The run is started anew for each case, with the fixture's token still uncancelled.
    const auto out = run(withoutGuitar(standardPlan()), 1);
    c.act(channels);
    ASSERT_TRUE(out->done) << c.name;
    EXPECT_EQ(out->error, c.error) << c.name;
    EXPECT_TRUE(channels[0]->terminated) << c.name;
  }
  // A worker that cannot start.
  spawn = [](CloWorkerEventCallback) -> std::shared_ptr<CloWorkerChannel> {
    throw std::runtime_error("the DSP background worker failed to start: no threads");
  };
  const auto out = run(standardPlan(), 2);
  ASSERT_TRUE(out->done);
  // The spawn function's exception reaches the caller with its text unchanged, without the prefix
  // that worker failures get.
  EXPECT_EQ(out->error, "the DSP background worker failed to start: no threads");
}

TEST_F(ClonePoolTest, ASpawnThatGivesNoWorkerFailsTheRunAndEndsTheOthers) {
  // A copy, because the new spawn function calls the old one and would call itself if it went
  // through the member.
  const CloWorkerSpawn scripted = spawn;
  int spawned = 0;
  spawn = [&](CloWorkerEventCallback onEvent) -> std::shared_ptr<CloWorkerChannel> {
    if (++spawned == 2) return nullptr;
    return scripted(std::move(onEvent));
  };
  const auto out = run(standardPlan(), 4);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "Bad state: dsp_level_worker: the DSP background worker failed to start");
  EXPECT_EQ(spawned, 2) << "no worker is started after the one that failed";
  ASSERT_EQ(channels.size(), 1u);
  EXPECT_TRUE(channels[0]->terminated);
  // The first worker did start, so this shows that jobs are handed out only once the whole pool
  // stands.
  EXPECT_TRUE(channels[0]->log.empty()) << "no job went out";
}

TEST_F(ClonePoolTest, AProgressThatIsNotANumberCountsAsNone) {
  const Millis begin = clock->now();
  const auto out = run(standardPlan(), 1);
  // Moves past the report interval, so that the 0.5 is reported and gives the value to compare
  // with.
  clock->advance(250ms);
  channels[0]->deliver(CloWorkerProgress{0.5});
  ASSERT_EQ(reports.size(), 2u);
  const double half = reports[1].fraction;
  ASSERT_GT(half, 0.0);
  // Every 50 s a report that is no number: it neither lowers the slice, nor reaches the
  // reports, nor counts as an advance, so the time-out finds the conversion stalled.
  for (int i = 0; i < 36 && !out->done; ++i) {
    // These steps start 250 ms into the run, so the last one passes the limit by 250 ms, yet the
    // end is still noted at exactly 30 min because the virtual clock fires the timer at its due
    // time.
    clock->advance(50s);
    channels[0]->deliver(CloWorkerProgress{std::nan("")});
  }
  for (const CloConversionProgress& r : reports) EXPECT_FALSE(std::isnan(r.fraction));
  EXPECT_EQ(reports.back().fraction, half);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->at - begin, 30min);
  EXPECT_EQ(out->error, "NAM conversion took longer than 30 min and was stopped.");
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

// A run timed as whole conversions of the standard model measured: each phase's wall time on
// that many workers, the jobs of a phase taking their share by cost, progress every 50 ms.
struct TimedPhases {
  int workers;
  // Seconds of wall time for the whole phase with that number of workers, not summed over the
  // workers.
  double resampleS, probeS, fitS;
};

// The largest error of the time-left estimate, relative to the true time left, over the
// reports made while at least a second was left.
double worstTimeLeftError(const CloPoolPlan& plan, const TimedPhases& timed) {
  auto clock = std::make_shared<VirtualClock>();
  std::vector<std::shared_ptr<ScriptedChannel>> channels;
  std::vector<std::pair<Millis, double>> reports;
  CloWorkerSpawn spawn = [&](CloWorkerEventCallback onEvent) -> std::shared_ptr<CloWorkerChannel> {
    auto c = std::make_shared<ScriptedChannel>();
    c->onEvent = std::move(onEvent);
    channels.push_back(c);
    return c;
  };
  const auto out =
      start(clock, runCloWorkerPool(
                       clock, nullptr, [&](CloConversionProgress p) { reports.emplace_back(clock->now(), p.fraction); },
                       plan, timed.workers, spawn));
  const std::vector<CloProbeChunk> chunks = plan.chunks(timed.workers);
  // The cost of a chunk is its length plus its warm-up, cut off at the start of the DI. Their sum
  // is what each chunk's share of the probe time is taken from.
  double chunkCosts = 0;
  for (const CloProbeChunk& c : chunks)
    chunkCosts += double(c.end - std::max<std::int64_t>(0, c.start - plan.receptiveField));
  // An even share of the samples to resample, per worker. A slice of this length takes the full
  // resample time, a longer one proportionally more.
  const double sliceLength =
      double(plan.probeEnd - plan.probeStart + plan.guitarEnd - plan.guitarStart) / timed.workers;
  // Per worker: the job it runs, its seconds so far and in all.
  struct Busy {
    ScriptedChannel::Kind kind = ScriptedChannel::none;
    double done = 0, length = 0;
  };
  std::vector<Busy> busy(channels.size());
  const double step = 0.05;
  for (int tick = 0; tick < 100000 && !out->done; ++tick) {
    // The same 50 ms as step, which counts the workers' progress in seconds. The two must change
    // together.
    clock->advance(Millis(50));
    for (std::size_t i = 0; i < channels.size() && !out->done; ++i) {
      ScriptedChannel& c = *channels[i];
      if (c.terminated || c.pending == ScriptedChannel::none) continue;
      // A difference means a new job. It also works for two chunks in a row, because finishing a
      // job resets the entry to none.
      if (busy[i].kind != c.pending) {
        busy[i] = {c.pending, 0, 0};
        if (c.pending == ScriptedChannel::resample)
          busy[i].length = timed.resampleS * double(c.end - c.start) / sliceLength;
        if (c.pending == ScriptedChannel::chunk) {
          const double cost =
              double(c.chunkJob.end - std::max<std::int64_t>(0, c.chunkJob.start - plan.receptiveField));
          // Wall time times workers is the phase's total work: 2.1 s on 8 workers is 16.8
          // worker-seconds, divided among the chunks by cost.
          busy[i].length = timed.probeS * timed.workers * cost / chunkCosts;
        }
        if (c.pending == ScriptedChannel::fit) busy[i].length = timed.fitS;
      }
      busy[i].done += step;
      if (busy[i].done >= busy[i].length) {
        busy[i] = {};
        c.answer();
      } else {
        c.deliver(CloWorkerProgress{busy[i].done / busy[i].length});
      }
    }
  }
  EXPECT_TRUE(out->done && out->value) << out->error;
  // The loop stops in the tick that finished the run, so this is the end time against which each
  // report's true time left is measured.
  const Millis end = clock->now();
  ProgressRateEstimator estimator;
  double worst = 0;
  // The estimator sees the reports in the order and at the times they were made, as it would
  // during a live import.
  for (const auto& [at, fraction] : reports) {
    const std::optional<std::chrono::microseconds> left = estimator.add(at, fraction);
    const double truth = std::chrono::duration<double>(end - at).count();
    // Near the end the true time left approaches zero and a relative error would grow without
    // meaning. With 10 s left, an estimate of 12 s counts as 0.2.
    if (left && truth >= 1.0)
      worst = std::max(worst, std::fabs(std::chrono::duration<double>(*left).count() - truth) / truth);
  }
  return worst;
}

TEST(ClonePoolTimeLeft, HoldsWithinAQuarterThroughRunsTimedAsMeasured) {
  // The standard model's plan (receptive field 4092, 25,347 units per sample) on the 70 s DI.
  CloPoolPlan plan = standardPlan();
  plan.receptiveField = 4092;
  plan.inferenceCostPerSample = 25347;
  // The arguments repeat the plan's di48Length and its guitar samples over four levels, 3840000 in
  // all, and have to follow standardPlan if it changes.
  plan.fitCost = clo_dsp::fitCost(1600000, 960000 * 4);
  // Whole conversions as bench/clone_conversion_bench.cpp measured them.
  for (const TimedPhases timed :
       {TimedPhases{1, 2.8, 12.0, 4.5}, TimedPhases{4, 1.1, 3.6, 4.5}, TimedPhases{8, 0.63, 2.1, 4.3}}) {
    // The weights depend on the number of workers, since the fit runs on one worker and gains
    // little from more, while resampling and probing are shared out.
    EXPECT_LE(worstTimeLeftError(withPhaseWeights(plan, timed.workers), timed), 0.25) << timed.workers << " workers";
  }
  // The phases' units counted alike (the fit a fifth of the bar but two thirds of the time on 8
  // workers), the estimate runs far off during the fit.
  EXPECT_GT(worstTimeLeftError(plan, TimedPhases{8, 0.63, 2.1, 4.3}), 0.5);
}

}  // namespace
}  // namespace zumbralo
