#include "nam_a2r_converter/src/calibration.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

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

}  // namespace
}  // namespace nam_a2r
