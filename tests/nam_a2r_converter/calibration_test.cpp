#include "nam_a2r_converter/src/calibration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <random>

#include "nam_a2r_converter/src/quality_check.h"
#include "tests/nam_a2r_converter/converter_fixtures.h"

namespace nam_a2r {
namespace {

TEST(CalibrationSignal, HasItsMarksAtTheStatedSamples) {
  const std::vector<double>& s = calibSignal();
  ASSERT_EQ(s.size(), 528000u);
  EXPECT_EQ(&s, &calibSignal()) << "built once";

  double peak = 0.0;
  for (std::size_t k = 0; k < 288000; ++k) peak = std::max(peak, std::fabs(s[k]));
  EXPECT_EQ(peak, 0.99);
  EXPECT_NE(s[287999], 0.0);
  EXPECT_EQ(s[288000], 0.85) << "the sweep starts with d = 1 + 0.0026 x 0";

  // The draws go on from the 5288 of the 36 plucks (the sum of the chord table's periods).
  std::uint32_t state = 12345;
  const auto draw = [&state] {
    state = state * 1664525u + 1013904223u;
    return double(state) / 4294967296.0 - 0.5;
  };
  for (int i = 0; i < 5288; ++i) draw();
  const double u1 = draw(), u2 = draw(), u3 = draw(), u4 = draw();
  EXPECT_EQ(s[432000], (((u1 + u2) + u3) + u4) * 0.45);
  for (int i = 1; i < 48000; ++i) {
    for (int k = 0; k < 4; ++k) draw();
  }
  const double v1 = draw(), v2 = draw(), v3 = draw(), v4 = draw();
  EXPECT_EQ(s[480000], (((v1 + v2) + v3) + v4) * 0.045) << "the quieter last second";
}

TEST(CalibrationSignal, SweepStepGrowsByTheStoredFactor) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(fromBits(0x58041B9B)), 0x3FF0002B58041B9Bu);
  EXPECT_EQ(fromBits(0x58041B9B), 1.0000413358809286);
}

TEST(FusedMultiplyAdd, RoundsOnceWhereTheUnfusedSumRoundsTwice) {
  // (1 + 2^-30)^2 = 1 + 2^-29 + 2^-60: the rounded product loses 2^-60, which the fused
  // form keeps.
  const double w = 1.0 + std::ldexp(1.0, -30);
  const double c = -(1.0 + std::ldexp(1.0, -29));
  volatile double product = w * w;  // rounded on its own
  EXPECT_EQ(product + c, 0.0);
  EXPECT_EQ(fusedMultiplyAdd(w, w, c), std::ldexp(1.0, -60));

  // Across the normal range it agrees with the correctly rounded fused multiply-add, including
  // the double rounding the round-to-odd step prevents.
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> mantissa(-2.0, 2.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    for (int i = 0; i < 200000; ++i) {
      const double a = std::ldexp(mantissa(rng), exponent(rng));
      const double b = std::ldexp(mantissa(rng), exponent(rng));
      const double d = i % 2 ? -a * b * (1 + std::ldexp(mantissa(rng), -50)) : std::ldexp(mantissa(rng), exponent(rng));
      ASSERT_EQ(fusedMultiplyAdd(a, b, d), std::fma(a, b, d)) << a << " " << b << " " << d << " seed " << seed;
    }
  }
}

TEST(FusedMultiplyAdd, ToOddStepsOntoTheOddNeighbourTowardTheError) {
  const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
  const double odd = std::bit_cast<double>(0x3FF0000000000001u);
  EXPECT_EQ(bits(toOdd(odd, 1e-30)), 0x3FF0000000000001u) << "already odd";
  EXPECT_EQ(bits(toOdd(1.0, 1e-30)), 0x3FF0000000000001u) << "up, toward a positive error";
  EXPECT_EQ(bits(toOdd(1.0, -1e-30)), 0x3FEFFFFFFFFFFFFFu) << "down, borrowing from the high word";
  EXPECT_EQ(bits(toOdd(-1.0, -1e-30)), 0xBFF0000000000001u) << "away from zero, toward a negative error";
  EXPECT_EQ(bits(toOdd(std::bit_cast<double>(0x3FF0000000000002u), -1e-30)), 0x3FF0000000000001u);
}

TEST(FloatForwardPass, SmallModelMaximaMatchTheIndependentReading) {
  // From tools/nam_test_data/reference_model.py.
  const A2Model m = testing::checked(testing::smallModelJson());
  const Ranges r = calibrationRanges(m, calibSignal());
  EXPECT_EQ(r.stream, (std::vector<double>{0x1.2cf5c28f5c28fp-2, 0x1.a919989be3eecp-1, 0x1.1c741ef91df2ap+0}));
  EXPECT_EQ(r.z, (std::vector<double>{0x1.1e499b9d86d58p+0, 0x1.a8479891c8cb7p+0}));
  EXPECT_EQ(r.skip, 0x1.0f2be5a8b8b48p+0);
}

A2Model zeroModel(double hb, double hs) {
  A2Model m;
  m.headSize = 3;
  m.slope = 0.01;
  for (int K : {2, 3}) {
    A2Layer l;
    l.K = K;
    l.dilation = 2;
    l.conv.assign(9 * std::size_t(K), 0.0);
    l.bias.assign(3, 0.0);
    l.mix.assign(3, 0.0);
    l.weights1x1.assign(9, 0.0);
    l.bias1x1.assign(3, 0.0);
    m.layers.push_back(l);
  }
  m.head.assign(9, 0.0);
  m.hb = hb;
  m.hs = hs;
  return m;
}

TEST(FloatForwardPass, ZeroWeightsGiveZeroMaximaAndTheHeadBiasTimesScale) {
  const A2Model m = zeroModel(0.25, -3.0);
  const Ranges r = calibrationRanges(m, calibSignal());
  EXPECT_EQ(r.stream, std::vector<double>(3, 0.0));
  EXPECT_EQ(r.z, std::vector<double>(2, 0.0));
  EXPECT_EQ(r.skip, 0.0);
  const std::vector<double> out = floatLite(m, {0.5, -1.0, 0.25, 0.0});
  EXPECT_EQ(out, std::vector<double>(4, -0.75));
}

TEST(FloatForwardPass, WithoutPaddingTheFirstSamplesUseOnlyTheHeadTapsThatExist) {
  // One layer whose activation is the input itself (mix 1 on channel 0), a head that sums
  // three taps of channel 0 with weights 1, 10 and 100 (oldest first).
  A2Model m = zeroModel(0.0, 1.0);
  m.layers.resize(1);
  m.layers[0].mix = {1.0, 0.0, 0.0};
  m.head = {1.0, 10.0, 100.0, 0, 0, 0, 0, 0, 0};
  const std::vector<double> out = floatLite(m, {1.0, 2.0, 4.0, 8.0});
  EXPECT_EQ(out, (std::vector<double>{100.0, 210.0, 421.0, 842.0}));
  EXPECT_TRUE(floatLite(m, {}).empty());
}

// The pass as written for whole arrays: one layer at a time over every sample, the taps that
// reach before the start multiplying 0.0. The converter streams it in blocks; both must give
// the same bits.
struct WholeArrayPass {
  Ranges ranges;
  std::vector<double> output;
};

WholeArrayPass wholeArrayPass(const A2Model& m, const std::vector<double>& input, bool pad) {
  const std::size_t P = pad ? std::size_t(m.receptiveField() - 1) : 0, n = P + input.size();
  std::vector<double> in(n, 0.0);
  std::copy(input.begin(), input.end(), in.begin() + std::ptrdiff_t(P));
  const auto maxAbs3 = [n](const auto& c) {
    double best = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      for (const auto& channel : c) best = std::fabs(channel[t]) > best ? std::fabs(channel[t]) : best;
    }
    return best;
  };
  std::array<std::vector<double>, 3> x, h, z;
  for (std::size_t c = 0; c < 3; ++c) {
    x[c].resize(n);
    h[c].assign(n, 0.0);
    z[c].resize(n);
    for (std::size_t t = 0; t < n; ++t) x[c][t] = m.rech[c] * in[t];
  }
  WholeArrayPass out;
  for (const A2Layer& l : m.layers) {
    out.ranges.stream.push_back(maxAbs3(x));
    const std::size_t K = std::size_t(l.K);
    for (std::size_t o = 0; o < 3; ++o) {
      for (std::size_t t = 0; t < n; ++t) {
        z[o][t] = l.mix[o] * in[t] + l.bias[o];
        for (std::size_t k = 0; k < K; ++k) {
          const std::size_t lag = std::size_t(l.dilation) * (K - 1 - k);
          double v[3] = {0.0, 0.0, 0.0};
          for (std::size_t i = 0; i < 3 && t >= lag; ++i) v[i] = x[i][t - lag];
          const double* w = &l.conv[o * 3 * K + k];
          z[o][t] = z[o][t] + (((0.0 + w[0] * v[0]) + w[K] * v[1]) + w[2 * K] * v[2]);
        }
      }
    }
    out.ranges.z.push_back(maxAbs3(z));
    for (std::size_t t = 0; t < n; ++t) {
      double a[3];
      for (std::size_t c = 0; c < 3; ++c) {
        a[c] = z[c][t] > 0 ? z[c][t] : z[c][t] * m.slope;
        h[c][t] = h[c][t] + a[c];
      }
      for (std::size_t o = 0; o < 3; ++o) {
        const double* w = &l.weights1x1[3 * o];
        x[o][t] = (x[o][t] + fusedMultiplyAdd(w[2], a[2], fusedMultiplyAdd(w[1], a[1], w[0] * a[0]))) + l.bias1x1[o];
      }
    }
  }
  out.ranges.stream.push_back(maxAbs3(x));
  out.ranges.skip = maxAbs3(h);
  const std::size_t taps = std::size_t(m.headSize);
  for (std::size_t j = 0; j < input.size(); ++j) {
    double o = m.hb;
    for (std::size_t k = 0; k < taps; ++k) {
      if (P + j + k < taps - 1) continue;
      const std::size_t i = P + j + k - (taps - 1);
      o = o + ((m.head[k] * h[0][i] + m.head[taps + k] * h[1][i]) + m.head[2 * taps + k] * h[2][i]);
    }
    out.output.push_back(o * m.hs);
  }
  return out;
}

void expectSameBits(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "at " << i;
  }
}

void expectSameRanges(const Ranges& a, const Ranges& b) {
  expectSameBits(a.stream, b.stream);
  expectSameBits(a.z, b.z);
  expectSameBits({a.skip}, {b.skip});
}

TEST(FloatForwardPass, StreamedInBlocksGivesTheWholeArrayBitsOnTheFixtures) {
  for (const char* name : {"small.nam", "a2lite.nam"}) {
    SCOPED_TRACE(name);
    const A2Model m = testing::checked(Json::parse(testing::fixtureText(name)));
    expectSameRanges(calibrationRanges(m, calibSignal()), wholeArrayPass(m, calibSignal(), true).ranges);
  }
}

// A seeded model with the given dilations, kernel sizes of 1..15 and a head of up to 16 taps,
// with weights of a trained model's size; with `zeros`, some of them exact zeros and negative
// zeros.
A2Model seededModel(std::mt19937_64& rng, const std::vector<int>& dilations, bool zeros) {
  std::normal_distribution<double> gauss(0.0, 1.0);
  std::uniform_int_distribution<int> kernel(1, 15), headTaps(1, 16), pick(0, 15);
  const auto weight = [&](double scale) {
    const int p = zeros ? pick(rng) : 2;
    return p == 0 ? 0.0 : p == 1 ? -0.0 : double(float(gauss(rng) * scale));
  };
  const auto weights = [&](std::size_t n, double scale) {
    std::vector<double> out(n);
    for (double& v : out) v = weight(scale);
    return out;
  };
  A2Model m;
  m.slope = 0.01;
  m.rech = {weight(0.8), weight(0.8), weight(0.8)};
  for (int d : dilations) {
    A2Layer l;
    l.K = kernel(rng);
    l.dilation = d;
    l.conv = weights(9 * std::size_t(l.K), 0.6 / std::sqrt(3.0 * l.K));
    l.bias = weights(3, 0.02);
    l.mix = weights(3, 0.3);
    l.weights1x1 = weights(9, 0.35);
    l.bias1x1 = weights(3, 0.01);
    m.layers.push_back(std::move(l));
  }
  m.headSize = headTaps(rng);
  m.head = weights(3 * std::size_t(m.headSize), 0.15);
  m.hb = weight(0.01);
  m.hs = weight(0.5);
  return m;
}

// `check` on a seeded model of each shape (with zero weights for shapes of three layers) and
// inputs of each length, under a trace that names the case.
void forEachSeededCase(std::initializer_list<unsigned> seeds, const std::vector<std::vector<int>>& shapes,
                       std::initializer_list<std::size_t> lengths,
                       const std::function<void(const A2Model&, const std::vector<double>&)>& check) {
  for (unsigned seed : seeds) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    for (const std::vector<int>& dilations : shapes) {
      const bool zeros = dilations.size() == 3;
      const A2Model m = seededModel(rng, dilations, zeros);
      for (std::size_t length : lengths) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", first dilation " << dilations.front() << ", "
                                          << length << " samples" << (zeros ? ", zero weights" : ""));
        std::vector<double> input(length);
        for (double& v : input) v = sample(rng);
        check(m, input);
      }
    }
  }
}

TEST(FloatForwardPass, StreamedInBlocksGivesTheWholeArrayBitsForEveryDilation) {
  // Dilations around the block sizes and up to the largest the file check allows; inputs that
  // end inside a block, on its edge and shorter than the padding.
  const std::vector<std::vector<int>> shapes = {
      {1, 2, 3, 5, 7, 17, 41, 101, 239, 1, 13}, {511, 1023, 1024, 1025}, {2047, 2048, 2049}, {4095, 4096, 4097},
      {8191, 1, 65535},
  };
  forEachSeededCase({7u, 8u, 9u}, shapes, {0, 1, 4096, 9001}, [](const A2Model& m, const std::vector<double>& input) {
    const WholeArrayPass padded = wholeArrayPass(m, input, true);
    expectSameRanges(calibrationRanges(m, input), padded.ranges);
    expectSameBits(floatLite(m, input), wholeArrayPass(m, input, false).output);
  });
}

TEST(FloatForwardPass, SamplesOutsideTheNormalRangeGiveTheExactStepsBits) {
  // Now and then a sample far outside the signal's range: zeros, and magnitudes at which a
  // multiply-add's exact steps leave the normal doubles (subnormal products, splits that
  // overflow), where the processor's own fused multiply-add would give other bits.
  const std::vector<double> extremes = {0.0, -0.0, 1e-130, -3e-125, 1e-310, 4e-320, 2e125, -1e305, 1e306};
  for (unsigned seed : {3u, 4u, 5u, 6u}) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> sample(-1.0, 1.0);
    std::uniform_int_distribution<std::size_t> rare(0, 299 + extremes.size());
    const A2Model m = seededModel(rng, {1, 2, 3}, false);
    std::vector<double> input(5000);
    for (double& v : input) {
      const std::size_t r = rare(rng);
      v = r < extremes.size() ? extremes[r] : sample(rng);
    }
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    expectSameRanges(calibrationRanges(m, input), wholeArrayPass(m, input, true).ranges);
    expectSameBits(floatLite(m, input), wholeArrayPass(m, input, false).output);
  }
}

// Cuts that put segment boundaries all over the signal, some segments shorter than their
// warm-up, more segments than threads, and the machine's own choice.
const std::vector<Split> kCuts = {{2, 1}, {3, 3}, {5, 2}, {16, 4}, {0, 0}};

void expectSegmentedPassesGiveTheSerialBits(const A2Model& m, const std::vector<double>& input,
                                            const std::vector<Split>& cuts) {
  const Ranges ranges = calibrationRanges(m, input, {1, 1});
  const std::vector<double> output = floatLite(m, input, {1, 1});
  for (const Split& cut : cuts) {
    SCOPED_TRACE(::testing::Message() << cut.segments << " segments on " << cut.threads << " threads");
    expectSameRanges(calibrationRanges(m, input, cut), ranges);
    expectSameBits(floatLite(m, input, cut), output);
  }
}

TEST(FloatForwardPass, SegmentedGivesTheSerialBitsOnTheFixtures) {
  for (const char* name : {"small.nam", "a2lite.nam"}) {
    SCOPED_TRACE(name);
    const A2Model m = testing::checked(Json::parse(testing::fixtureText(name)));
    expectSegmentedPassesGiveTheSerialBits(m, diExcerpt(), kCuts);
    const Ranges ranges = calibrationRanges(m, calibSignal(), {1, 1});
    for (const Split& cut : {Split{3, 3}, Split{16, 4}}) {
      SCOPED_TRACE(::testing::Message() << "calibration signal in " << cut.segments << " segments");
      expectSameRanges(calibrationRanges(m, calibSignal(), cut), ranges);
    }
  }
}

TEST(FloatForwardPass, SegmentedGivesTheSerialBitsForEveryDilation) {
  // Dilations around the block size; the widest reach is left to the test above, as every
  // segment of it would compute the padding of some million samples again.
  const std::vector<std::vector<int>> shapes = {
      {1, 2, 3, 5, 7, 17, 41, 101, 239, 1, 13}, {1}, {511, 1023, 1024, 1025}, {2047, 2048, 2049}};
  forEachSeededCase({21u, 22u}, shapes, {0, 1, 5000, 30001}, [](const A2Model& m, const std::vector<double>& input) {
    expectSegmentedPassesGiveTheSerialBits(m, input, kCuts);
  });
}

}  // namespace
}  // namespace nam_a2r
