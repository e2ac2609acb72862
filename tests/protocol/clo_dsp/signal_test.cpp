/*
 * Checks the signal tools that the clone conversion builds on: progress counting, resampling,
 * filtering, loudness and the checks for damaged values. Most results are compared with a slow,
 * direct form of the same formula written out in the test, or with a value known in advance. Exact
 * equality is used where work is split or batched, since that must not change a single bit, and a
 * tolerance where the arithmetic may differ in rounding. The loudness tests rest on the
 * K-weighting filters and the biquad runner, which have tests of their own before them.
 */
#include "zumbralo/protocol/clo_dsp/signal.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>

namespace zumbralo::clo_dsp {
namespace {

std::vector<float> noiseDi(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-0.9f, 0.9f);
  std::vector<float> di(n);
  for (float& v : di) v = d(rng);
  return di;
}

// The phase is computed from the index and not summed up, so rounding errors don't build up over
// long signals. Sample 0 is always 0.
std::vector<double> sine(double hz, double rate, double amplitude, std::size_t n) {
  std::vector<double> x(n);
  for (std::size_t i = 0; i < n; ++i) x[i] = amplitude * std::sin(2.0 * std::numbers::pi * hz * double(i) / rate);
  return x;
}

// The meter sums the work in done and reports done / total, held to at most 1. Here 25 of 100
// gives 0.25, then 125 of 100 gives 1, and finish reports 1 once more.
TEST(CloWork, ReportsTheFractionDoneAndStopsAtTheNextAddOnceTheFlagIsSet) {
  std::vector<double> seen;
  std::atomic<bool> stop{false};
  Work work{.total = 100.0, .onProgress = [&](double f) { seen.push_back(f); }, .stop = &stop};
  work.add(25.0);
  work.add(100.0);  // beyond the total: the fraction stays at 1
  work.finish();
  EXPECT_EQ(seen, (std::vector<double>{0.25, 1.0, 1.0}));

  stop = true;
  // The flag is checked before the amount is counted, so done stays at 125 and does not become
  // 126.
  EXPECT_THROW(work.add(1.0), CloWorkStopped);
  EXPECT_EQ(work.done, 125.0) << "a stopped meter counts nothing more";

  seen.clear();
  // With a total of zero the fraction is reported as 0, where a plain division of 5 by 0 would
  // give infinity.
  Work unpriced{.total = 0.0, .onProgress = [&](double f) { seen.push_back(f); }};
  unpriced.add(5.0);
  EXPECT_EQ(seen, (std::vector<double>{0.0}));
}

TEST(CloStateError, ShowsAsABadState) {
  const CloStateError e("WaveNet FiLM not supported");
  // what() carries the "Bad state: " prefix, while message() returns the text as it was given.
  EXPECT_STREQ(e.what(), "Bad state: WaveNet FiLM not supported");
  EXPECT_EQ(e.message(), "WaveNet FiLM not supported");
}

TEST(CloResample, TheDiJobGivesTheRangeThatTheDiHoldsAt48k) {
  struct Case {
    std::int64_t from, to;
    std::size_t expected;
  };
  const std::vector<float> di = noiseDi(441, 1);  // 480 samples at 48 kHz
  // The range is cut to the 480 samples that exist: 470 to 600 leaves 10, and 480 to 600 leaves
  // none. A reversed range is empty, not an error.
  for (const Case c : {Case{0, 10, 10}, Case{470, 600, 10}, Case{480, 600, 0}, Case{0, 480, 480}, Case{10, 5, 0}}) {
    std::vector<double> reports;
    const std::vector<double> out = cloResampleDi48(di, c.from, c.to, [&](double f) { reports.push_back(f); });
    EXPECT_EQ(out.size(), c.expected) << c.from << ".." << c.to;
    // An empty range must still report its end, so a caller waiting for 1.0 is not left hanging.
    // The assertion also keeps back() from being called on an empty vector.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 1.0);
  }
}

TEST(CloResample, SlicesJoinIntoTheWholeRunBitForBit) {
  for (unsigned seed : {3u, 4u, 5u}) {
    const std::vector<float> di = noiseDi(30011 + seed * 17, seed);
    // For seed 3 the DI has 30062 samples, which gives 32720 at 48 kHz. That does not divide by 7,
    // so the slices differ in length.
    const auto total = std::int64_t(std::floor(double(di.size()) * 48000.0 / 44100.0));
    const std::vector<double> whole = cloResampleDi48(di, 0, total, {});
    ASSERT_EQ(whole.size(), std::size_t(total));
    std::vector<double> joined;
    const int slices = 7;
    for (int s = 0; s < slices; ++s) {
      // Multiplying before dividing makes each slice end where the next one starts, and the last
      // one end exactly at total.
      const std::vector<double> part = cloResampleDi48(di, total * s / slices, total * (s + 1) / slices, {});
      joined.insert(joined.end(), part.begin(), part.end());
    }
    ASSERT_EQ(joined.size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) {
      // Comparing bit patterns is stricter than ==, which would accept -0.0 for 0.0.
      ASSERT_EQ(std::bit_cast<std::uint64_t>(joined[i]), std::bit_cast<std::uint64_t>(whole[i]))
          << "seed " << seed << " sample " << i;
    }
  }
}

// Output i of the resampler as written: a sine and two cosines per tap.
double resampledByTaps(const std::vector<double>& x, double toRate, double fromRate, std::int64_t i) {
  // The cutoff is the lower rate over the higher one, 0.91875 in both directions. Position p is
  // the output's place in input samples: going to 48 kHz, output 1 sits at 0.91875.
  const double r = toRate / fromRate, fc = std::min(toRate, fromRate) / std::max(toRate, fromRate);
  const double p = double(i) / r;
  const auto m = std::int64_t(std::floor(p));
  double sum = 0.0;
  // These are 33 taps around the input sample at or just before p. When p has a fraction, the
  // first tap lies more than 16 samples away and the window below sets it to 0.
  for (std::int64_t j = m - 16; j <= m + 16; ++j) {
    if (j < 0 || j >= std::int64_t(x.size())) continue;
    const double f = p - double(j), g = fc * f;
    // The sinc is 0/0 at its centre, so its limit of 1 is used there.
    const double s = std::fabs(g) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * g) / (std::numbers::pi * g);
    // This maps the distance from -16..16 onto 0..1 for a Blackman window, which is 0.42 + 0.5 +
    // 0.08 = 1 in the middle and 0.42 - 0.5 + 0.08 = 0 at the ends.
    const double u = (f + 16.0) / 32.0;
    const double w = std::fabs(f) <= 16.0 ? 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * u) +
                                                0.08 * std::cos(4.0 * std::numbers::pi * u)
                                          : 0.0;
    // The factor fc makes up for the wider sinc, so the taps still sum to about 1 and the level is
    // kept.
    sum += x[std::size_t(j)] * s * fc * w;
  }
  return sum;
}

TEST(CloResample, TheFirstSampleReadsOnlyTheSeventeenSamplesFromTheStart) {
  std::vector<double> x(64);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.01 * double(i % 7) - 0.02;
  const double first = resample(x, 48000, 44100).front();
  // Taps before sample 0 are left out, not mirrored: only j = 0..16 contribute.
  EXPECT_NEAR(first, resampledByTaps(x, 48000, 44100, 0), 1e-16);
  std::vector<double> changed = x;
  // Output 0 sits at input position 0, so its last tap is sample 16. Sample 17 must not change the
  // result by even one bit.
  changed[17] = 5.0;
  EXPECT_EQ(resample(changed, 48000, 44100).front(), first);
  changed[15] = 5.0;  // tap 16 has the window's zero
  EXPECT_NE(resample(changed, 48000, 44100).front(), first);
}

// The taps share their sines and cosines through the sum formulas: every output as the
// per-tap formula gives it, to rounding, in both directions, at the ends and far into a signal
// (where the position's fraction has fewer bits).
TEST(CloResample, EveryOutputIsThePerTapFormulaToRounding) {
  std::mt19937 rng(3);
  std::normal_distribution<double> d(0.0, 0.3);
  std::vector<double> x(300000);
  for (double& v : x) v = d(rng);
  for (const auto& [to, from] : {std::pair{48000.0, 44100.0}, std::pair{44100.0, 48000.0}}) {
    const std::vector<double> y = resample(x, to, from);
    // The first 200 outputs are checked one by one, later ones 997 apart. The fraction of the
    // position repeats every 160 outputs going up and every 147 going down. 997 shares no factor
    // with either, so the steps still pass through all the fractions.
    for (std::size_t i = 0; i < y.size(); i += (i < 200 || i + 200 > y.size()) ? 1 : 997) {
      ASSERT_NEAR(y[i], resampledByTaps(x, to, from, std::int64_t(i)), 1e-14) << from << " -> " << to << " at " << i;
    }
  }
}

TEST(CloResample, ASineKeepsItsFrequencyAndLevelInBothDirections) {
  struct Case {
    double from, to, hz;
  };
  for (const Case c : {Case{44100, 48000, 1000}, Case{44100, 48000, 15000}, Case{48000, 44100, 3000}}) {
    const std::vector<double> x = sine(c.hz, c.from, 0.5, 8000);
    const std::vector<double> y = resample(x, c.to, c.from);
    // The expected sine starts at phase 0 just as the input does, so a delay added by the
    // resampler would fail the test as surely as a wrong level.
    const std::vector<double> expected = sine(c.hz, c.to, 0.5, y.size());
    double worst = 0.0;
    // The outer 100 outputs are left out because taps beyond the ends of the signal are missing
    // there and the level drops.
    for (std::size_t i = 100; i + 100 < y.size(); ++i) worst = std::max(worst, std::fabs(y[i] - expected[i]));
    EXPECT_LT(worst, 5e-3) << c.from << " -> " << c.to << " at " << c.hz << " Hz";
  }
}

TEST(CloResample, AddsItsWholeCostInStepsOf65536Samples) {
  const std::vector<float> di = noiseDi(70000, 9);  // 76190 samples at 48 kHz
  std::vector<double> dones;
  Work work{.total = resampleCost(76190), .onProgress = {}};
  // The callback is set after construction because it reads done from the meter itself, which
  // shows the running cost and not just the fraction.
  work.onProgress = [&](double) { dones.push_back(work.done); };
  // The requested end lies far beyond the DI and is cut to its 76190 samples.
  const std::vector<double> out = resampleDi(di, 0, 1 << 30, &work);
  ASSERT_EQ(out.size(), 76190u);
  // The first report comes after 65536 samples and the second after the remaining 10654. The sum
  // must meet the priced total exactly.
  EXPECT_EQ(dones, (std::vector<double>{resampleCost(65536), resampleCost(76190)}));
}

TEST(CloFir, FiltersAsTheDirectSumAndReportsToTheEnd) {
  std::mt19937 rng(7);
  std::normal_distribution<double> d;
  // Outputs run sixteen at a time once every tap lies inside: lengths around that and the
  // filter's, and filters with zero taps at either end and between.
  struct Case {
    std::size_t n, taps, every;
    bool zeroEnds;
  };
  // With 128 taps, output 127 is the first to have every tap inside the signal. So 143 samples
  // leave exactly one group of sixteen, outputs 127 to 142, and 100 samples leave none. The last
  // case has no taps at all and must give zeros.
  for (const Case c : {Case{70000, 128, 3, false}, Case{70000, 128, 1, true}, Case{100, 128, 1, false},
                       Case{143, 128, 2, true}, Case{17, 1, 1, false}, Case{5, 0, 1, false}}) {
    std::vector<double> x(c.n), h(c.taps, 0.0);
    for (double& v : x) v = d(rng);
    for (std::size_t j = 0; j < h.size(); j += c.every) h[j] = d(rng);
    if (c.zeroEnds && !h.empty()) h.front() = h.back() = 0.0;
    std::vector<double> reports;
    const std::vector<double> y = convFir(x, h, [&](double f) { reports.push_back(f); });
    ASSERT_EQ(y.size(), x.size());
    for (std::size_t i = 0; i < c.n; ++i) {
      double expected = 0.0;
      for (std::size_t j = 0; j < c.taps && j <= i; ++j) {
        // The result is compared exactly, so convFir has to round as this sum does, which adds the
        // products from tap 0 upwards.
        if (h[j] != 0.0) expected += h[j] * x[i - j];
      }
      ASSERT_EQ(y[i], expected) << c.n << " samples, " << c.taps << " taps, output " << i;
    }
    // Progress comes every 65536 outputs and at the end, so shorter signals report just once, even
    // when there are no taps.
    if (c.n == 70000) EXPECT_EQ(reports, (std::vector<double>{65536.0 / 70000.0, 1.0}));
    else EXPECT_EQ(reports, (std::vector<double>{1.0}));
  }
}

TEST(CloBiquad, RunsTheDifferenceEquationFromRest) {
  // The order is the three feed-forward coefficients, then the two feedback ones. The leading
  // feedback coefficient is taken as 1 and not stored.
  const Biquad c{0.2, -0.3, 0.1, -0.5, 0.25};
  std::vector<double> x(50, 0.0);
  x[0] = 1.0;
  x[7] = -0.5;
  const std::vector<double> y = biquadApply(x, c);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    // Feedback terms are subtracted. The reference runs on its own past outputs and not on those
    // of biquadApply, so an error there cannot carry over into the expected values.
    const double expected = c[0] * x[t] + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
    EXPECT_NEAR(y[t], expected, 1e-15) << t;
    // The older values must be moved first; otherwise x2 and y2 would take the new sample and one
    // step of delay would be lost.
    x2 = x1, x1 = x[t], y2 = y1, y1 = expected;
  }
}

// The gain of a biquad at a frequency, in dB.
double gainDb(const Biquad& c, double hz, double rate) {
  const double w = 2.0 * std::numbers::pi * hz / rate;
  const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
  // The feedback terms have a plus sign here because the difference equation subtracts them on the
  // other side.
  const std::complex<double> g = (c[0] + c[1] * z1 + c[2] * z2) / (1.0 + c[3] * z1 + c[4] * z2);
  return 20.0 * std::log10(std::abs(g));
}

TEST(CloKWeighting, ShelvesUpTheTopAndCutsTheLowEnd) {
  const auto k = kWeighting();
  EXPECT_NEAR(gainDb(k[0], 20000, 44100), 4.0, 0.05);
  EXPECT_NEAR(gainDb(k[0], 100, 44100), 0.0, 0.05);
  EXPECT_NEAR(gainDb(k[1], 1000, 44100), 0.0, 0.05);
  // At its corner frequency a second-order high-pass has a gain equal to its Q, and 20 *
  // log10(0.5) is -6.02 dB.
  EXPECT_NEAR(gainDb(k[1], 38.13547087602444, 44100), -6.0, 0.05);  // Q 0.5
  EXPECT_LT(gainDb(k[1], 10, 44100), -20.0);
}

TEST(CloKWeighting, At48kItIsTheStandardsPublishedFilter) {
  const auto k = kWeightingAt(48000);
  const Biquad shelf{1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585};
  const Biquad highPass{1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_NEAR(k[0][i], shelf[i], 1e-12) << i;
    EXPECT_NEAR(k[1][i], highPass[i], 1e-12) << i;
  }
}

TEST(CloLoudness, AFullScaleMinus20Sine997HzMeasuresMinus23Lufs) {
  const std::vector<double> x = sine(997, 44100, 0.1, 44100 * 10);
  // The mean square of a sine peaking at 0.1 is 0.005, or -23.01 dB. The weighting's small boost
  // near 1 kHz and the constant -0.691 nearly cancel out.
  EXPECT_NEAR(integratedLoudness(x), -23.0, 0.1);
  // 10 dB louder is 10 LU louder.
  const std::vector<double> louder = sine(997, 44100, 0.1 * std::sqrt(10.0), 44100 * 10);
  EXPECT_NEAR(integratedLoudness(louder), -13.0, 0.1);
}

// A block is 17640 samples, 0.4 s at 44.1 kHz. A signal one sample shorter has no block to measure
// and gives the floor of -200, as silence and an empty signal do.
TEST(CloLoudness, GatesOutSilenceShortSignalsAndQuietParts) {
  EXPECT_EQ(integratedLoudness(std::vector<double>(44100 * 3, 0.0)), -200.0);
  EXPECT_EQ(integratedLoudness(sine(997, 44100, 0.5, 17639)), -200.0);
  EXPECT_EQ(integratedLoudness({}), -200.0);

  // Exactly one block: the power of the whole weighted signal.
  const std::vector<double> one = sine(500, 44100, 0.3, 17640);
  const auto k = kWeighting();
  const std::vector<double> w = biquadApply(biquadApply(one, k[0]), k[1]);
  double sum = 0.0;
  for (double v : w) sum += v * v;
  // Equality is exact, so the shelf must run before the high-pass and the squares must be summed
  // in order.
  EXPECT_EQ(integratedLoudness(one), 10.0 * std::log10(sum / 17640.0) - 0.691);

  // A part 40 dB quieter falls under the relative gate: the loud part alone sets the result.
  std::vector<double> mixed = sine(997, 44100, 0.1, 44100 * 5);
  const std::vector<double> quiet = sine(997, 44100, 0.001, 44100 * 5);
  mixed.insert(mixed.end(), quiet.begin(), quiet.end());
  // The quiet half alone would measure about -63. Averaged in without a gate it would halve the
  // power and give about -26, well outside the tolerance. Blocks across the join hold a mix of
  // both parts, which is why the tolerance is wider than above.
  EXPECT_NEAR(integratedLoudness(mixed), -23.0, 0.5);
}

TEST(CloChecks, MaxAbsIgnoresNaNAndCheckFiniteNamesTheDamagedSignal) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(maxAbs({}), 0.0);
  // NaN is tried first, last and alone, because a comparison with NaN is false and the outcome can
  // depend on which side it stands. Infinity is not skipped and comes back as the maximum.
  EXPECT_EQ(maxAbs(std::vector<double>{nan, -3.0, 2.0}), 3.0);
  EXPECT_EQ(maxAbs(std::vector<double>{-3.0, nan}), 3.0);
  EXPECT_EQ(maxAbs(std::vector<double>{nan}), 0.0);
  EXPECT_EQ(maxAbs(std::vector<double>{-inf, 1.0}), inf);

  // The largest finite values of both signs are still finite and must pass.
  EXPECT_NO_THROW(
      checkFinite(std::vector<double>{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), 0.0},
                  "probe response"));
  for (double bad : {inf, -inf, nan}) {
    try {
      // The bad value follows a good one, so checking just the first sample would miss it. The
      // name passed in is placed in the message, which reads the same for infinity and NaN.
      checkFinite(std::vector<double>{0.0, bad, nan}, "pre-filter (arrayA)");
      ADD_FAILURE() << bad << " passed";
    } catch (const CloStateError& e) {
      EXPECT_STREQ(e.what(),
                   "Bad state: NAM conversion failed: the pre-filter (arrayA) has non-finite values (NaN/Inf); "
                   "the .nam is damaged or not supported");
    }
  }
}

}  // namespace
}  // namespace zumbralo::clo_dsp
