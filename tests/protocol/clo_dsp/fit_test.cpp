#include "zumbralo/protocol/clo_dsp/fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>

#include "synthetic_chain.h"
#include "zumbralo/protocol/clo_dsp/estimators.h"
#include "zumbralo/protocol/clo_dsp/signal.h"
#include "zumbralo/protocol/clo_dsp/fourier.h"

namespace zumbralo::clo_dsp {
namespace {

using testing::SyntheticChain;
using testing::syntheticDi;

constexpr double kFitInf = std::numeric_limits<double>::infinity();

std::vector<double> fitNoise(std::size_t n, unsigned seed, double scale = 1.0) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> d(0.0, scale);
  std::vector<double> x(n);
  for (double& v : x) v = d(rng);
  return x;
}

double powerDb(double power) { return 10.0 * std::log10(power); }

TEST(CloNlFwd, ValuesAtTheEdges) {
  const Gains g{0.5, 0.8, 24.0, 15.0};
  struct Case {
    double x, y;
  };
  const std::vector<Case> cases = {
      {0.0, 0.0},
      {1e9, 0.5 * (1.0 - std::exp(-60.0))},
      {kFitInf, 0.5 * (1.0 - std::exp(-60.0))},
      {-1e9, -0.8},
      {-kFitInf, -0.8},
      {61.0 / 24.0, 0.5 * (1.0 - std::exp(-60.0))},  // posDrive x above 60: the exponent is held
      {0.01, 0.5 * (1.0 - std::exp(-0.24))},
      {-0.01, -0.8 * (1.0 - std::exp(-0.15))},
  };
  std::vector<double> xs;
  for (const Case& c : cases) xs.push_back(c.x);
  const std::vector<double> ys = nlFwd(xs, g);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ys[i], cases[i].y) << cases[i].x;
  // A negative drive is held at e^60 on the left.
  EXPECT_EQ(nlFwd(std::vector<double>{-10.0}, Gains{1, 1, 1, -7})[0], -(1.0 - std::exp(60.0)));
}

// The drive search's own exponential: within two units in the last place of the library's over
// the range it meets (down to the floor of -60, and a NaN kept), and the vector form gives the
// scalar form's bits at every length and position.
TEST(CloFitNl, TheDriveCurveIsTheLibrarysToAnUlpOrTwo) {
  std::vector<double> x;
  for (int i = 0; i <= 6000; ++i) x.push_back(1e-8 * std::pow(10.0, double(i) / 600.0));  // 1e-8 .. 1e2
  x.push_back(std::numeric_limits<double>::quiet_NaN());
  x.push_back(0.35);
  for (const double k : {0.5, 24.0, 1800.0}) {
    const std::vector<double> v = detail::saturatedCurve(x, k);
    ASSERT_EQ(v.size(), x.size());
    for (std::size_t j = 0; j < x.size(); ++j) {
      const double e = std::exp(std::max(-k * x[j], -60.0));
      if (std::isnan(x[j])) {
        EXPECT_TRUE(std::isnan(v[j]));
        continue;
      }
      // Two ulps of e^a, and the rounding of the difference.
      const auto ulp = [](double y) { return std::nextafter(y, kFitInf) - y; };
      ASSERT_NEAR(v[j], 1.0 - e, 2.0 * ulp(e) + ulp(1.0 - e)) << k << " x " << x[j];
    }
    // Lengths that leave 0 to 3 values after the last group of four.
    for (const std::size_t n : {std::size_t(0), std::size_t(3), std::size_t(4), std::size_t(6002), x.size()}) {
      const std::vector<double> part(x.begin(), x.begin() + std::ptrdiff_t(n));
      const std::vector<double> vec = detail::saturatedCurve(part, k), plain = detail::saturatedCurve(part, k, false);
      for (std::size_t j = 0; j < n; ++j) {
        if (std::isnan(plain[j])) ASSERT_TRUE(std::isnan(vec[j]));
        else ASSERT_EQ(vec[j], plain[j]) << k << " length " << n << " at " << j;
      }
    }
  }
}

TEST(CloFitNl, FindsTheDrivesAndCeilingsOfAKnownSaturator) {
  const Gains truth{0.5, 0.8, 24.0, 15.0};
  std::vector<std::vector<double>> u, v;
  const std::vector<double> base = fitNoise(40000, 5, 0.5);
  for (double level : kFitLevels) {
    std::vector<double> x = base;
    for (double& s : x) s *= level;
    v.push_back(nlFwd(x, truth));
    u.push_back(std::move(x));
  }
  const Gains g = fitNl(u, v, kFitInf);
  // The 80-point grid is 1.6 % apart around the truth.
  EXPECT_NEAR(g.posDrive, 24.0, 0.03 * 24.0);
  EXPECT_NEAR(g.negDrive, 15.0, 0.03 * 15.0);
  EXPECT_NEAR(g.posCeiling, 0.5, 0.03 * 0.5);
  EXPECT_NEAR(g.negCeiling, 0.8, 0.03 * 0.8);
  // maxDrive limits every candidate.
  const Gains limited = fitNl(u, v, 10.0);
  EXPECT_LE(limited.posDrive, 10.0);
  EXPECT_LE(limited.negDrive, 10.0);
  // No sample on a side: that side is (1, 1).
  std::vector<std::vector<double>> pos = u, posOut = v;
  for (auto& x : pos) {
    for (double& s : x) s = std::abs(s);
  }
  for (std::size_t i = 0; i < pos.size(); ++i) posOut[i] = nlFwd(pos[i], truth);
  const Gains oneSided = fitNl(pos, posOut, kFitInf);
  EXPECT_EQ(oneSided.negCeiling, 1.0);
  EXPECT_EQ(oneSided.negDrive, 1.0);
  // Silence everywhere: both sides (1, 1).
  std::vector<std::vector<double>> zeros(4, std::vector<double>(1000, 0.0));
  const Gains silent = fitNl(zeros, zeros, kFitInf);
  EXPECT_EQ((std::array{silent.posCeiling, silent.negCeiling, silent.posDrive, silent.negDrive}),
            (std::array{1.0, 1.0, 1.0, 1.0}));
}

TEST(CloDrivePeak, GuitarSegmentAtMinus3Dbfs) {
  std::vector<float> di(3087000, 0.0f);
  // Silent over 48 s .. 70 s (the loud part before does not count): 0, the drives unlimited.
  for (std::size_t t = 0; t < 2116800; t += 100) di[t] = 1.0f;
  EXPECT_EQ(cloDrivePeak(std::vector<double>{2.0}, di), 0.0);
  EXPECT_EQ(cloDrivePeak(std::vector<double>{2.0}, std::vector<float>(1000, 0.5f)), 0.0);  // shorter than 48 s
  di[2500000] = 0.25f;
  EXPECT_DOUBLE_EQ(cloDrivePeak(std::vector<double>{2.0}, di), 2.0 * 0.7079457843841379);
  EXPECT_DOUBLE_EQ(cloDrivePeak(std::vector<double>{1.0, 1.0}, di), 0.7079457843841379);
}

TEST(CloGuitarEq, CorrectsThePostFilterWithinTwelveDb) {
  const std::vector<double> pre{0.9, 0.2};
  const Gains gains{0.6, 0.7, 10.0, 8.57142857142857};
  std::vector<double> post(2048, 0.0);
  for (std::size_t i = 0; i < 700; ++i) post[i] = 0.05 * std::exp(-double(i) / 60.0) * std::sin(0.3 * double(i) + 0.5);
  CloGuitarProbe guitar;
  guitar.di = fitNoise(30000, 9, 0.3);
  const std::vector<double> shortPost(post.begin(), post.begin() + 557);
  const auto modelOut = [&](double level, double gain) {
    std::vector<double> x = guitar.di;
    for (double& v : x) v *= level;
    std::vector<double> y = convFft(nlFwd(convFft(x, pre), gains), shortPost);
    for (double& v : y) v *= gain;
    return y;
  };
  for (double gain : {1.0, 10.0}) {
    for (double level : kFitLevels) guitar.responses[level] = modelOut(level, gain);
    int steps = 0;
    const std::vector<double> out = guitarEq(post, pre, gains, guitar, [&] { ++steps; });
    EXPECT_EQ(steps, 4);
    ASSERT_EQ(out.size(), 2048u);
    // Equal target and model: the 557 taps unchanged, then zeros; 20 dB above: +12 dB only.
    const double expected = gain == 1.0 ? 1.0 : 3.981071705534973;
    for (std::size_t i = 0; i < 2048; ++i) {
      ASSERT_NEAR(out[i], i < 557 ? expected * post[i] : 0.0, 1e-12) << gain << " tap " << i;
    }
  }
}

TEST(CloFitCost, StageWeightsAndGuitarSamples) {
  EXPECT_EQ(fitCost(1600000, 0), 7618.0 * 1600000.0);
  EXPECT_EQ(fitCost(1000, 960000 * 4), 7618.0 * 1000.0 + 1200.0 * 3840000.0);
  EXPECT_EQ(di48LengthOf(1543500), 1600000);
  EXPECT_EQ(di48LengthOf(275625), 300000);
}

std::vector<double> di48Of(const std::vector<float>& di44) {
  return resampleDi(di44, 0, di48LengthOf(std::int64_t(di44.size())), nullptr);
}

TEST(CloFinishFromProbeResponses, RefusesInputsThatDoNotFit) {
  const std::vector<float> di44 = syntheticDi(7.0, 21);
  const std::vector<double> di48 = di48Of(di44);
  const SyntheticChain chain;
  const CloProbeResponses full = chain.responses(di48);
  CloProbeResponses noFull(full.begin(), full.end() - 1);
  CloProbeResponses noSmall(full.begin() + 1, full.end());
  CloGuitarProbe badGuitar;
  badGuitar.di = std::vector<double>(9000, 0.1);
  badGuitar.responses[0.1] = std::vector<double>(8999, 0.0);
  const std::int64_t fitEnd = std::int64_t(di48.size());
  struct Case {
    const char* name;
    std::vector<float> di44;
    const CloProbeResponses* responses;
    std::int64_t di48Start;
    std::size_t di48Skip;
    std::optional<CloGuitarProbe> guitar;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"48 kHz length 300000", std::vector<float>(275625, 0.1f), &full, 0, 0, std::nullopt,
       "Bad state: reference DI too short for the fit"},
      {"no level 1.0", di44, &noFull, 0, 0, std::nullopt, "Bad state: probe level missing: 1.0"},
      {"no level 0.1", di44, &noSmall, 0, 0, std::nullopt, "Bad state: probe level missing: 0.1"},
      {"guitar lengths differ", di44, &full, 0, 0, badGuitar, "guitar probe: response and DI lengths differ"},
      {"di48 starts late", di44, &full, 300001, 300001, std::nullopt,
       "di48 [300001, " + std::to_string(fitEnd) + ") does not cover the fit [300000, " + std::to_string(fitEnd) + ")"},
  };
  for (const Case& c : cases) {
    int reports = 0;
    try {
      finishFromProbeResponses(c.di44, *c.responses, std::span<const double>(di48).subspan(c.di48Skip), c.di48Start,
                               c.guitar, [&](double) { ++reports; });
      ADD_FAILURE() << c.name;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.text) << c.name;
    }
    if (c.text.find("too short") != std::string::npos) {
      EXPECT_EQ(reports, 0) << c.name;
    }
  }
}

// The clone's output at 48 kHz (pre-filter, saturator, post-filter) for the DI at a level.
std::vector<double> cloneOut(const CloWhFit& fit, std::span<const double> x, double level) {
  std::vector<double> in(x.begin(), x.end());
  for (double& v : in) v *= level;
  return convFft(nlFwd(convFir(in, fit.pre48), fit.gains), fit.post48);
}

// One seed per case, so that the sanitizer build's runner can take the slow fits side by side.
class CloFitWhMultilevel : public ::testing::TestWithParam<unsigned> {};

TEST_P(CloFitWhMultilevel, FitsTheSyntheticChainBack) {
  const unsigned seed = GetParam();
  // 20 s of DI, so 13.75 s of random bursts past the fit range's start: on 9 s (2.75 s of them)
  // some seeds drew too little of what a level needs, and came back up to 5 dB worse at the
  // fitted levels and near -1 dB at the full level.
  const std::vector<float> di44 = syntheticDi(20.0, seed);
  const std::vector<double> di48 = di48Of(di44);
  const SyntheticChain chain;
  const CloProbeResponses responses = chain.responses(di48);
  const std::int64_t di48Length = std::int64_t(di48.size());
  const std::span<const double> xFit = std::span<const double>(di48).subspan(300000);
  Work work{fitCost(di48Length, 0), {}, 0.0, nullptr};
  const CloWhFit fit = fitWhMultilevel(xFit, di48Length, responses, di44, std::nullopt, work);
  ASSERT_EQ(fit.pre48.size(), 128u);
  ASSERT_EQ(fit.post48.size(), 2048u);
  EXPECT_NEAR(fit.gains.posCeiling * fit.gains.posDrive, fit.gains.negCeiling * fit.gains.negDrive,
              1e-9 * fit.gains.posCeiling * fit.gains.posDrive);
  EXPECT_NEAR(work.done, work.total, 1e-9 * work.total);
  for (double level : {0.1, 0.03, 0.01, 0.003, 1.0}) {
    const std::vector<double> truth = chain.respond(xFit, level);
    const std::vector<double> clone = cloneOut(fit, xFit, level);
    // Past the first 0.1 s, where both filters settle from the fit range's cut start.
    double err = 0.0, sig = 0.0, peakT = 0.0, peakC = 0.0;
    for (std::size_t t = 4800; t < truth.size(); ++t) {
      err += (clone[t] - truth[t]) * (clone[t] - truth[t]);
      sig += truth[t] * truth[t];
      peakT = std::max(peakT, std::abs(truth[t]));
      peakC = std::max(peakC, std::abs(clone[t]));
    }
    const double esrDb = powerDb(err / sig);
    std::printf("seed %u level %g: ESR %.1f dB, power %+.2f dB, peak %+.2f dB\n", seed, level, esrDb,
                powerDb(sig > 0 ? (sig + err) / sig : 1.0), 20.0 * std::log10(peakC / peakT));
    // The bounds keep a margin beyond the worst of seeds 31 to 50 on this DI (measured; 31 to
    // 40 run here, for the sanitizer build's time): ESR -20.8 dB at the four levels the
    // saturator is fitted on and -8.5 dB at the full level (bounds -19 and -7), loudness 0.62
    // and 1.52 dB off (1 and 2), peaks 0.65 and 1.88 dB off (1 and 2.5). What holds the fit
    // there is the pre-filter's magnitude, held from 8 kHz up where the chain's falls; the full
    // level, deep in the clipper and rich in the low frequencies that the fixed high-pass shapes
    // beyond what 2048 taps hold, is not one the saturator is fitted on and comes back worst.
    const bool fitted = level < 1.0;
    EXPECT_LT(esrDb, fitted ? -19.0 : -7.0) << seed << " level " << level;
    const std::span<const double> ct = std::span<const double>(clone).subspan(4800);
    const std::span<const double> tt = std::span<const double>(truth).subspan(4800);
    EXPECT_NEAR(integratedLoudness(ct), integratedLoudness(tt), fitted ? 1.0 : 2.0) << seed << " level " << level;
    EXPECT_NEAR(20.0 * std::log10(peakC / peakT), 0.0, fitted ? 1.0 : 2.5) << seed << " level " << level;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CloFitWhMultilevel, ::testing::Range(31u, 41u));

TEST(CloFinishFromProbeResponses, ArraysProgressAndStop) {
  const std::vector<float> di44 = syntheticDi(8.0, 41);
  const std::vector<double> di48 = di48Of(di44);
  const SyntheticChain chain;
  const CloProbeResponses responses = chain.responses(di48);
  CloGuitarProbe guitar;
  guitar.di = std::vector<double>(di48.begin() + 100000, di48.begin() + 120000);
  for (double level : kFitLevels) guitar.responses[level] = chain.respond(guitar.di, level);
  for (const std::optional<CloGuitarProbe>& g : {std::optional<CloGuitarProbe>{}, std::optional<CloGuitarProbe>{guitar}}) {
    std::vector<double> reports;
    const CloArrays a =
        finishFromProbeResponses(di44, responses, di48, 0, g, [&](double f) { reports.push_back(f); });
    ASSERT_EQ(a.arrayA.size(), 128u);
    ASSERT_EQ(a.arrayB.size(), 2048u);
    ASSERT_EQ(a.gains.size(), 4u);
    // The resampled filters are 117 and 1881 taps long.
    for (std::size_t i = 117; i < 128; ++i) EXPECT_EQ(a.arrayA[i], 0.0f) << i;
    EXPECT_NE(a.arrayA[116], 0.0f);
    for (std::size_t i = 1881; i < 2048; ++i) EXPECT_EQ(a.arrayB[i], 0.0f) << i;
    for (double v : a.gains) EXPECT_EQ(v, double(float(v)));
    ASSERT_FALSE(reports.empty());
    for (std::size_t i = 1; i < reports.size(); ++i) ASSERT_GE(reports[i], reports[i - 1]);
    EXPECT_LE(reports.back(), 1.0);
    EXPECT_EQ(reports.back(), 1.0);
    EXPECT_GT(reports.size(), 30u);
  }
  // The stop flag set during any stage ends the fit at its next report, within that stage.
  for (double at : {0.01, 0.3, 0.9}) {
    std::atomic<bool> stop{false};
    int after = 0;
    EXPECT_THROW(finishFromProbeResponses(
                     di44, responses, di48, 0, std::nullopt,
                     [&](double f) {
                       if (stop) ++after;
                       if (f >= at) stop = true;
                     },
                     &stop),
                 CloWorkStopped)
        << at;
    EXPECT_EQ(after, 0) << at;
  }
}

}  // namespace
}  // namespace zumbralo::clo_dsp
