/*
 * Tests the numeric steps used to estimate a device's response: judging whether a recording is too
 * quiet, removing its floor, comparing two spectra, building short filters and deconvolving. Each
 * test feeds signals whose answer is known in closed form, such as an impulse, a constant, a pure
 * tone or seeded noise, and compares within a tolerance. The two helpers supply that noise and the
 * half spectra that the ratio and filter tests start from.
 */
#include "zumbralo/protocol/clo_dsp/estimators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "zumbralo/protocol/clo_dsp/signal.h"

namespace zumbralo::clo_dsp {
namespace {

// A fixed seed makes runs repeatable, and different seeds give unrelated signals. The exact
// samples may differ between standard libraries, so tests on noise should rely on bounds or on the
// samples themselves, not on stored numbers.
std::vector<double> estimatorNoise(std::size_t n, unsigned seed, double scale = 1.0) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, scale);
  std::vector<double> x(n);
  for (double& v : x) v = d(rng);
  return x;
}

// re and im are full-length work buffers for the transform; the half spectrum is what is returned.
// A single tap of 1.0 gives a magnitude of 1 in every bin, a tap of 3.0 gives 3.
HalfSpectrum spectrumOf(const std::vector<double>& h) {
  std::vector<double> re(kFftSize), im(kFftSize);
  HalfSpectrum s{std::vector<double>(kHalfBins), std::vector<double>(kHalfBins)};
  rfftForwardInto(h, re.data(), im.data(), s.re.data(), s.im.data());
  return s;
}

TEST(CloQuietCheck, FloorAndSnrAtTheEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> x, y;
    double floor;
    double snr;  // +inf, -inf, or a bound: above when positive, below when negative
    bool quiet;
  };
  const std::vector<double> x = estimatorNoise(100000, 1);
  std::vector<double> linear(x.size());
  for (std::size_t i = 1; i < x.size(); ++i) linear[i] = 0.5 * x[i] + 0.25 * x[i - 1];
  // Exactly 800000 samples long, the shortest length shown here to have a floor. The 68000 samples
  // at the end are 0.02 and the rest zero, so a mean over a wider range would come out below 0.02.
  std::vector<double> dcLong(800000, 0.0);
  for (std::size_t t = 732000; t < 800000; ++t) dcLong[t] = 0.02;
  const std::vector<Case> cases = {
      {"input shorter than one frame", std::vector<double>(8191, 1.0), std::vector<double>(8191, 1.0), 0.0, inf, false},
      {"silent response", x, std::vector<double>(x.size(), 0.0), 0.0, -inf, true},
      {"clean linear response", x, linear, 0.0, 60.0, false},
      {"response of pure noise", x, estimatorNoise(x.size(), 2), 0.0, -3.0, true},
      {"response 799999 long has no floor", std::vector<double>(10, 0.0), std::vector<double>(799999, 0.02), 0.0, inf,
       false},
      {"floor is the mean of 732000..799999", std::vector<double>(10, 0.0), dcLong, 0.02, inf, false},
  };
  for (const Case& c : cases) {
    const Frames frames(c.y, std::int64_t(c.y.size()));
    const CloQuietCheck q = quietCheck(c.x, c.y, frames);
    EXPECT_NEAR(q.floor, c.floor, 1e-12) << c.name;
    if (std::isinf(c.snr)) {
      EXPECT_EQ(q.snrDb, c.snr) << c.name;
    } else if (c.snr > 0) {
      EXPECT_GT(q.snrDb, c.snr) << c.name;
    } else {
      // The sign in the table merely selects the direction: -3.0 means the ratio must lie below +3
      // dB, while 60.0 means above 60 dB.
      EXPECT_LT(q.snrDb, -c.snr) << c.name;
    }
    EXPECT_EQ(q.quiet(), c.quiet) << c.name;
  }
  // A NaN ratio must not count as quiet.
  EXPECT_FALSE((CloQuietCheck{std::numeric_limits<double>::quiet_NaN(), 0.0}.quiet()));
}

TEST(CloRemoveFloor, TakesAwayTheFloorAndLowFrequencies) {
  // A constant equal to the floor leaves exact zeros.
  for (double v : removeFloor(std::vector<double>(1000, 0.25), 0.25)) EXPECT_EQ(v, 0.0);
  // Any DC left over dies away under the 5 Hz high-pass within a second; a 1 kHz tone passes.
  std::vector<double> y(96000);
  // With a floor of 0.1 taken from an offset of 0.3, a DC of 0.2 remains for the high-pass to
  // remove.
  for (std::size_t t = 0; t < y.size(); ++t) y[t] = 0.3 + 0.1 * std::sin(2.0 * M_PI * 1000.0 * double(t) / 48000.0);
  const std::vector<double> out = removeFloor(y, 0.1);
  ASSERT_EQ(out.size(), y.size());
  double mean = 0.0;
  // Skips the first second, where the filter settles. The second one holds 1000 whole cycles of 48
  // samples, so the tone itself adds nothing to the mean.
  for (std::size_t t = 48000; t < 96000; ++t) mean += out[t];
  EXPECT_NEAR(mean / 48000.0, 0.0, 1e-4);
  EXPECT_NEAR(maxAbs(std::span<const double>(out).subspan(48000)), 0.1, 2e-3);
}

TEST(CloSmallSignalRatio, NormalisedHeldAndLimited) {
  const HalfSpectrum flat = spectrumOf(std::vector<double>{1.0});
  for (double v : smallSignalRatio(flat, flat)) EXPECT_NEAR(v, 1.0, 1e-12);
  // A uniform gain between the two is normalised away at 996 Hz.
  const HalfSpectrum louder = spectrumOf(std::vector<double>{3.0});
  for (double v : smallSignalRatio(louder, flat)) EXPECT_NEAR(v, 1.0, 1e-12);
  // Bins below 41 Hz and above 8 kHz are held; the limits are -40 and +40 dB; NaN reads +40 dB.
  HalfSpectrum small = flat;
  for (std::size_t k = 0; k < kHalfBins; ++k) {
    // The extreme values outside bins 7 to 1366 would show up as a limit, 100 or 0.01, if those
    // bins were not held at their neighbours. The dip of 1e-5 is -100 dB, so bin 750 must stop at
    // -40 dB, which is 0.01.
    small.re[k] = k >= 1367 ? 1e6 : (k < 7 ? 1e-6 : (k > 600 && k < 900 ? 1e-5 : 1.0));
    small.im[k] = 0.0;
  }
  const std::vector<double> r = smallSignalRatio(small, flat);
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(r[k], r[7]) << k;
  for (std::size_t k = 1367; k < kHalfBins; ++k) EXPECT_EQ(r[k], r[1366]) << k;
  EXPECT_EQ(r[750], 0.01);
  HalfSpectrum nan = flat;
  nan.re[500] = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(smallSignalRatio(nan, flat)[500], 100.0);
}

TEST(CloMinphaseMag, FlatIsAnImpulseAndTheMagnitudeIsKept) {
  const std::vector<double> h = minphaseMag(std::vector<double>(kHalfBins, 1.0));
  ASSERT_EQ(h.size(), 128u);
  EXPECT_NEAR(h[0], 1.0, 1e-12);
  for (std::size_t i = 1; i < h.size(); ++i) EXPECT_NEAR(h[i], 0.0, 1e-12) << i;
  // A gentle tilt (+6 dB towards the top) comes back as a short filter of that magnitude whose
  // energy sits at its start.
  std::vector<double> m(kHalfBins);
  for (std::size_t k = 0; k < kHalfBins; ++k) m[k] = 1.0 + double(k) / 4096.0;
  const std::vector<double> g = minphaseMag(m);
  const HalfSpectrum s = spectrumOf(g);
  for (std::size_t k : {10u, 500u, 2000u, 4000u}) EXPECT_NEAR(std::hypot(s.re[k], s.im[k]), m[k], 0.01 * m[k]) << k;
  double head = 0.0, all = 0.0;
  // Despite its name, all collects just the taps from 16 on, so the check below compares the first
  // 16 taps with the remaining 112.
  for (std::size_t i = 0; i < g.size(); ++i) (i < 16 ? head : all) += g[i] * g[i];
  EXPECT_GT(head, 50.0 * all);
}

TEST(CloFirify, IsTheImpulseResponseCutTo2048) {
  std::vector<double> h(3000, 0.0);
  h[0] = 0.5;
  h[7] = -0.25;
  h[2047] = 0.125;
  // Large enough that a tap folded back into the first 2048, instead of dropped, would break the
  // comparison.
  h[2500] = 1.0;  // beyond the cut
  const std::vector<double> f = firify(spectrumOf(h));
  ASSERT_EQ(f.size(), 2048u);
  for (std::size_t i = 0; i < f.size(); ++i) EXPECT_NEAR(f[i], h[i], 1e-12) << i;
}

TEST(CloDeconv, ByAUnitImpulseGivesTheResponseOver1003) {
  const std::vector<double> y = estimatorNoise(30000, 3);
  const Frames frames(y, std::int64_t(y.size()), true);
  std::vector<double> progress;
  const std::vector<double> out = deconv(frames, std::vector<double>{1.0}, [&](double f) { progress.push_back(f); });
  ASSERT_EQ(out.size(), y.size());
  const std::vector<double>& hann = hannWindow();
  // Frames are 8192 long and start every 2048 samples. Eleven of them end at 10 * 2048 + 8192 =
  // 28672, which leaves a tail in the 30000 samples; a twelfth would end at 30720.
  const std::int64_t covered = (frames.count() - 1) * 2048 + 8192;
  for (std::int64_t t = 0; t < std::int64_t(y.size()); ++t) {
    // Sum of the squared window over the frames that cover t, the weight by which overlapping
    // frames are divided out again.
    double w = 0.0;
    for (std::int64_t k = 0; k < frames.count(); ++k) {
      const std::int64_t j = t - k * 2048;
      if (j >= 0 && j < 8192) w += hann[std::size_t(j)] * hann[std::size_t(j)];
    }
    // Where the weight is at least 0.001 it cancels and y / 1.003 is left. Below that, at the thin
    // edges of the outer frames, the divisor stays at 0.001 and the output fades instead of
    // blowing up. Past the last frame it is zero.
    const double expected = t >= covered ? 0.0 : y[std::size_t(t)] / 1.003 * w / std::max(w, 0.001);
    ASSERT_NEAR(out[std::size_t(t)], expected, 1e-9) << t;
  }
  EXPECT_LT(covered, std::int64_t(y.size()));  // the case has a tail past the last frame
  ASSERT_EQ(progress.size(), std::size_t(frames.count()));
  // Progress may repeat a value but must not go back; there is one call per frame.
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GE(progress[i], progress[i - 1]);
  EXPECT_LE(progress.back(), 1.0);  // (k + 1) 2048 / (n - 6144): 1 only when the frames end at n
  // A post-filter of zeros gives zeros, not NaN.
  for (double v : deconv(frames, std::vector<double>(16, 0.0))) ASSERT_EQ(v, 0.0);
}

}  // namespace
}  // namespace zumbralo::clo_dsp
