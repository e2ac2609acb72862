/*
 * Checks how a clone conversion is planned, priced, probed and measured. The tests with a model
 * parse the same small fixture, and its receptive field sets how much earlier input a probe chunk
 * must be given. The plan's ranges feed the cost model, so the fit price checked here follows from
 * the guitar segment found in the plan test. Chunked runs are held to exact equality with one
 * uncut run, while the level measurement uses filters and gains simple enough to work out by hand.
 */
#include "zumbralo/protocol/clo_dsp/probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <stdexcept>

#include "clo_fixtures.h"
#include "synthetic_chain.h"
#include "zumbralo/protocol/clo_dsp/fit.h"
#include "zumbralo/protocol/clo_dsp/signal.h"
#include "zumbralo/protocol/clo_dsp/wavenet.h"

namespace zumbralo::clo_dsp {
namespace {

using testing::fixtureText;

// The same seed gives the same signal on each run, with values from -0.5 up to 0.5.
std::vector<double> probeSignal(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> d(-0.5, 0.5);
  std::vector<double> x(n);
  for (double& v : x) v = d(rng);
  return x;
}

// The 44.1 kHz length is scaled by 160/147 and rounded down, then di48Length is capped at 1600000:
// 270000 gives 293877, while 3087000 gives 3360000 and is capped. The guitar range works from the
// uncapped length, so it can lie beyond di48Length.
TEST(CloProbePlan, LengthsOfTheDi) {
  const auto model = parseModel(fixtureText("clone_small.nam"));
  const std::int64_t field = receptiveField(model->arrays);
  const std::vector<double> four{0.1, 0.03, 0.01, 0.003};
  struct Case {
    std::int64_t len44;
    CloProbePlan expected;
  };
  // The last three cases straddle the probe start at 300000. A DI of exactly 300000 samples is
  // still probed from 0; with one sample more the probe starts at 300000 and holds that single
  // sample.
  const std::vector<Case> cases = {
      {1543500, {1600000, 300000, 1500000, field, 0, 0, {}}},                   // 35 s: no guitar
      {3087000, {1600000, 300000, 1500000, field, 2400000, 3360000, four}},     // 70 s
      {4000000, {1600000, 300000, 1500000, field, 2400000, 3360000, four}},     // longer: 70 s kept
      {2212526, {1600000, 300000, 1500000, field, 0, 0, {}}},                   // ends 8191 after 50 s
      {2212527, {1600000, 300000, 1500000, field, 2400000, 2408192, four}},     // ends 8192 after
      {270000, {293877, 0, 293877, field, 0, 0, {}}},                           // no fit
      {275625, {300000, 0, 300000, field, 0, 0, {}}},
      {275626, {300001, 300000, 300001, field, 0, 0, {}}},
  };
  for (const Case& c : cases) {
    const CloProbePlan p = plan(model->arrays, c.len44);
    const CloProbePlan& e = c.expected;
    // Comparing the six positions as one vector makes a failure print them all together.
    EXPECT_EQ((std::vector<std::int64_t>{p.di48Length, p.probeStart, p.probeEnd, p.receptiveField, p.guitarStart,
                                         p.guitarEnd}),
              (std::vector<std::int64_t>{e.di48Length, e.probeStart, e.probeEnd, e.receptiveField, e.guitarStart,
                                         e.guitarEnd}))
        << c.len44;
    EXPECT_EQ(p.guitarLevels, e.guitarLevels) << c.len44;
  }
}

TEST(CloCostModel, PricesEveryJobInWorkUnits) {
  const std::string text = fixtureText("clone_small.nam");
  const CloCostModel c = cloConversionCostModel(text, 3087000);
  EXPECT_EQ(c.plan.guitarEnd, 3360000);
  EXPECT_EQ(c.resampleCostPerSample, 33.0 * 72.0);
  EXPECT_EQ(c.inferenceCostPerSample, wavenetCost(parseModel(text)->arrays, 1));
  // The guitar segment is 3360000 - 2400000 = 960000 samples and is run at four levels, so the fit
  // is priced for 3840000 guitar samples.
  EXPECT_EQ(c.fitCost, fitCost(1600000, 960000 * 4));
  // 35 s of DI ends before the guitar segment starts, so that part of the price is zero.
  EXPECT_EQ(cloConversionCostModel(text, 1543500).fitCost, fitCost(1600000, 0));
  EXPECT_ANY_THROW(cloConversionCostModel("{\"architecture\": \"WaveNet\"}", 3087000));
}

TEST(CloRunProbeChunk, ChunksJoinIntoTheWholeRunAndRefuseShortSlices) {
  const std::string text = fixtureText("clone_small.nam");
  const auto model = parseModel(text);
  const std::int64_t field = receptiveField(model->arrays);
  const std::vector<double> di = probeSignal(3000, 7);
  const double level = 0.3;
  // The reference run gets its input already scaled, while the chunks below get the raw DI and the
  // level as an argument. They match only if the level is applied before the model.
  std::vector<double> scaled = di;
  for (double& v : scaled) v *= level;
  Work work;
  const std::vector<double> whole = runWavenet(scaled, model->arrays, work, model->headScale);

  // Each chunk given only the DI it needs: from its warm-up start (0 at the start of the timeline).
  std::vector<double> joined;
  std::vector<double> reports;
  // The boundaries cover a chunk inside the first receptive field, one starting at its edge, one
  // of a single sample and a long one. They stay in ascending order only while the fixture's field
  // is at most 1001.
  for (auto [start, end] : {std::pair<std::int64_t, std::int64_t>{0, field - 1}, {field - 1, 1000}, {1000, 1001},
                            {1001, 3000}}) {
    // The slice starts one receptive field before the chunk, because the first output depends on
    // that much past input. With less of it, the joined samples would differ from the whole run.
    const std::int64_t warm = std::max<std::int64_t>(start - field, 0);
    const std::span<const double> slice = std::span<const double>(di).subspan(std::size_t(warm));
    const std::vector<double> y =
        runProbeChunk(text, slice.first(std::size_t(end - warm)), warm, start, end,
                      [&](double f) { reports.push_back(f); }, level);
    ASSERT_EQ(std::int64_t(y.size()), end - start);
    joined.insert(joined.end(), y.begin(), y.end());
    EXPECT_EQ(reports.back(), 1.0);
  }
  ASSERT_EQ(joined.size(), whole.size());
  // Equality is exact, with no tolerance, so where the timeline is cut must not change even the
  // rounding.
  for (std::size_t t = 0; t < whole.size(); ++t) ASSERT_EQ(joined[t], whole[t]) << t;

  struct Bad {
    std::int64_t di48Start, length, chunkStart, chunkEnd;
    std::string text;
  };
  const std::int64_t s = 2000, w = 2000 - field;
  // In order: a slice starting one sample late, a slice ending one sample early, a negative chunk
  // start, and an end before the start. The needed range in the message is clamped at 0, so chunk
  // start -1 asks for DI from 0.
  const std::vector<Bad> bad = {
      {w + 1, 1000, s, 2500,
       "probe chunk [2000, 2500) needs DI [" + std::to_string(w) + ", 2500), got [" + std::to_string(w + 1) + ", " +
           std::to_string(w + 1001) + ")"},
      {w, 2500 - w - 1, s, 2500,
       "probe chunk [2000, 2500) needs DI [" + std::to_string(w) + ", 2500), got [" + std::to_string(w) + ", 2499)"},
      {0, 100, -1, 10, "probe chunk [-1, 10) needs DI [0, 10), got [0, 100)"},
      {0, 100, 50, 40,
       "probe chunk [50, 40) needs DI [" + std::to_string(std::max<std::int64_t>(50 - field, 0)) + ", 40), got [0, 100)"},
  };
  for (const Bad& b : bad) {
    try {
      runProbeChunk(text, std::span<const double>(di).subspan(std::size_t(b.di48Start), std::size_t(b.length)),
                    b.di48Start, b.chunkStart, b.chunkEnd, {}, 1.0);
      ADD_FAILURE() << b.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), b.text);
    }
  }
  // A response that is not finite is refused.
  std::vector<double> huge(200, std::numeric_limits<double>::infinity());
  // The slice covers all of [0, 200), so the range check has nothing to reject and the error is a
  // CloStateError, not the invalid_argument above.
  EXPECT_THROW(runProbeChunk(text, huge, 0, 0, 200, {}, 1.0), CloStateError);
}

TEST(CloMeasureLevel, LoudnessAndPeakOfAClone) {
  // With a single 1 at tap 0 both filters pass the signal unchanged, which leaves the saturator's
  // gain as the main thing that sets the level.
  std::vector<float> a(128, 0.0f), b(2048, 0.0f);
  a[0] = 1.0f;
  b[0] = 1.0f;
  b[600] = 5.0f;  // beyond the 512 taps the pedal keeps: never heard
  // A DI reaching into the guitar segment, whose raw peak there is 0.5.
  std::vector<float> di(2300000, 0.0f);
  for (std::size_t t = 0; t < di.size(); ++t) di[t] = float(0.5 * std::sin(2.0 * M_PI * 997.0 * double(t) / 44100.0));
  const std::vector<double> linearish{1.0, 1.0, 0.01, 0.01};  // slope 0.01 on both sides: nearly linear
  const CloLevelProbe l = measureCloLevel(a, b, linearish, di);
  // The segment at -3 dBFS through a gain of 0.01 peaks at 0.00708; a 997 Hz sine measures
  // -23 LUFS at -20 dBFS, so at -6 dBFS through -40 dB it measures -49.
  EXPECT_NEAR(l.peak, 0.01 * 0.7079457843841379, 2e-4);
  // A full-scale sine would measure -3, as one peaking at 0.1 measures -23. Half scale takes off 6
  // dB and the gain of 0.01 another 40, giving -49. The peak is checked for an input at -3 dBFS
  // instead, so the two results refer to different input levels.
  EXPECT_NEAR(l.loudness, -23.0 + 20.0 - 6.0 - 40.0, 0.1);

  struct Case {
    const char* name;
    std::vector<float> di;
    std::vector<double> gains;
    double peak, loudness;
  };
  // Silence must give exactly 0 and -200, not NaN or minus infinity: a silent segment has no peak
  // to scale to -3 dBFS, and the logarithm of zero power is not finite.
  const std::vector<Case> silent = {
      {"saturator output 0", di, {0.0, 0.0, 1.0, 1.0}, 0.0, -200.0},
      {"silent DI", std::vector<float>(2200000, 0.0f), linearish, 0.0, -200.0},
  };
  for (const Case& c : silent) {
    const CloLevelProbe s = measureCloLevel(a, b, c.gains, c.di);
    EXPECT_EQ(s.peak, c.peak) << c.name;
    EXPECT_EQ(s.loudness, c.loudness) << c.name;
  }
  // Shorter than 48 s: the peak over the whole pre-filtered DI, no gating block.
  const std::vector<float> shortDi(di.begin(), di.begin() + 100000);
  // 100000 samples are about 2.3 s. The expected peak is the raw 0.5 times 0.01, so a short DI is
  // not raised to -3 dBFS first.
  const CloLevelProbe sh = measureCloLevel(a, b, linearish, shortDi);
  // (the high-pass overshoots a little where the sine starts from silence)
  EXPECT_NEAR(sh.peak, 0.01 * 0.5, 0.05 * 0.01 * 0.5);
  EXPECT_EQ(sh.loudness, -200.0);
}

}  // namespace
}  // namespace zumbralo::clo_dsp
