#include "nam_a2r_converter/src/kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "nam_a2r_converter/src/quality_check.h"
#include "nam_a2r_converter/src/quantize.h"
#include "tests/nam_a2r_converter/converter_fixtures.h"

namespace nam_a2r {
namespace {

// One layer (so also the last: no 1x1, no stream update) whose skip contribution is its
// pre-activation unshifted (ez = eh), and a one-tap head with G = 1 and H = 0, so the output is
// f32 of the head weight times the activation.
KModel probe(std::int32_t bias, std::int16_t headWeight = 1) {
  KModel k;
  k.layerCount = 1;
  k.headSize = 1;
  k.X = 0;
  k.eh = 0;
  k.ehw = 31;  // G = f32(2^-31 x hs x 2^31) = 1
  k.slope = 655;
  k.hb = 0.0;
  k.hs = 1.0;
  KLayer l;
  l.K = 1;
  l.dilation = 1;
  l.ez = 0;
  l.er = 0;
  l.conv.assign(9, 0);
  l.bias = {bias, 0, 0};
  k.layers.push_back(l);
  k.head = {headWeight, 0, 0};
  return k;
}

std::int32_t first(const KModel& k) { return runKernel(k, {0}).at(0); }

TEST(Kernel, SmallModelOutputsMatchTheIndependentReading) {
  // From tools/nam_test_data/reference_model.py.
  const A2rResult r = convertModel(testing::checked(testing::smallModelJson()), "");
  const std::vector<std::int32_t> in = {0, 2147483647, -2147483647 - 1, 1073741824, -536870912, 123456789, -987654321,
                                        0, 0, 55555555};
  EXPECT_EQ(runKernel(parseA2r(r.blob), in),
            (std::vector<std::int32_t>{-300116608, -1003787072, -944369920, -733341568, -740374336, -118196160,
                                       -120451808, -118041112, -120698384, -121801848}));
  EXPECT_TRUE(runKernel(parseA2r(r.blob), {}).empty());
}

TEST(Kernel, Q31InputRoundsToFloat32ThenTruncatesAndSaturates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(q31In({1.0, -1.0, 0.1, -0.1, 2.0, -2.0, 0.0, nan, 0.99999999}),
            (std::vector<std::int32_t>{2147483647, -2147483647 - 1, 214748368, -214748368, 2147483647,
                                       -2147483647 - 1, 0, -2147483647 - 1, 2147483647}));
  EXPECT_EQ(kmm(0, 2147483647, 2147483647), 1073741823) << "(2^62 - 2^32 + 1 + 2^31) >> 32";
  EXPECT_EQ(kmm(2147483600, 2147483647, 2147483647), 2147483647) << "saturates";
  EXPECT_EQ(kmm(0, -1, 1), 0) << "rounds half up: (-1 + 2^31) >> 32";
}

TEST(Kernel, HeadRoundsToFloat32WithTiesToEven) {
  EXPECT_EQ(first(probe(16777217)), 16777216) << "2^24 + 1 lies halfway: to the even 2^24";
  EXPECT_EQ(first(probe(16777219)), 16777220) << "2^24 + 3 lies halfway: to the even 2^24 + 4";
  EXPECT_EQ(first(probe(16777218)), 16777218);
}

TEST(Kernel, HeadOutputSaturatesAtTheLargestFloat32BelowTwoTo31) {
  EXPECT_EQ(first(probe(2147483520)), 2147483647) << "exactly 2147483520 counts as full scale";
  EXPECT_EQ(first(probe(2147483392)), 2147483392);
  EXPECT_EQ(first(probe(2147483520, -1)), -2147483520);
  EXPECT_EQ(first(probe(2147483647, -1)), -2147483647 - 1) << "-2^31 after rounding";
}

TEST(Kernel, PreActivationSaturatesAfterEveryMultiplyAccumulateInOrder) {
  // Stream channel 0 = 2^29 (rech 2^31 - 1 times an input of 0.5); two taps, the older adding
  // 2^17 and the newer taking it off again. From a bias 1000 below full scale the older tap
  // saturates, so the result is 2^17 below full scale, not 1000.
  KModel k = probe(2147483647 - 1000);
  k.rech = {2147483647, 0, 0};
  KLayer& l = k.layers[0];
  l.K = 2;
  l.conv.assign(18, 0);
  l.conv[0] = 16;   // out 0, in 0, tap 0 (older)
  l.conv[1] = -16;  // out 0, in 0, tap 1 (newer)
  const std::vector<std::int32_t> out = runKernel(k, {1073741824, 1073741824});
  // Sample 0: the older tap reads silence, the newer subtracts: bias - 2^17.
  // Sample 1: saturated at the older tap, then 2^17 below full scale. Both through f32.
  EXPECT_EQ(out[0], std::int32_t(float(2147483647 - 1000 - 131072)));
  EXPECT_EQ(out[1], std::int32_t(float(2147483647 - 131072)));
  EXPECT_NE(out[1], std::int32_t(float(2147483647 - 1000)));
}

TEST(Kernel, OnlyTheLow16BitsOfTheSlopeCountAsASignedNumber) {
  KModel k = probe(-65536);
  k.slope = 0x12340000 | 0x8000;  // low 16 bits -32768: a slope of -0.5
  EXPECT_EQ(first(k), 32768);
  k.slope = 0x7FFF0000 | 0x4000;  // +0.25
  EXPECT_EQ(first(k), -16384);
  k.slope = 0;
  EXPECT_EQ(first(k), 0);
}

TEST(Kernel, SkipShiftRoundsHalfUpAndWrapsInsteadOfSaturating) {
  KModel k = probe(6);
  k.layers[0].ez = 2;  // s1 = 2: (6 + 2) >> 2 = 2
  EXPECT_EQ(first(k), 2);
  k.layers[0].bias[0] = 5;  // (5 + 2) >> 2 = 1
  EXPECT_EQ(first(k), 1);
  // Two taps of the head over the same huge skip value: the 64-bit sum is exact, no wrap.
  KModel h = probe(2147483647);
  h.headSize = 2;
  h.head = {1, 1, 0, 0, 0, 0};
  EXPECT_EQ(runKernel(h, {0, 0}).at(1), 2147483647) << "2 x (2^31 - 1) through f32, then saturated";
}

// Two layers: the first adds its 1x1 bias r to the stream (its activation is 0, its 1x1 weights
// 0) with the shift s2 = er - X; the second reads the stream with a weight of 1/4 (rounded half
// up) into the skip sum that the head puts out.
std::int32_t streamAfterFirstLayer(int er, std::int32_t r) {
  KModel k = probe(0);
  KLayer first = k.layers[0];
  first.er = er;
  first.bias1x1 = {r, 0, 0};
  KLayer second = k.layers[0];
  second.conv[0] = 16384;  // out 0 from stream channel 0
  k.layers = {first, second};
  k.layerCount = 2;
  return runKernel(k, {0}).at(0);
}

TEST(Kernel, OneByOneOutputEntersTheStreamShiftedOrMultipliedWithWrapAround) {
  EXPECT_EQ(streamAfterFirstLayer(0, 8), 2) << "s2 = 0: added unrounded";
  EXPECT_EQ(streamAfterFirstLayer(-2, 3), 3) << "s2 = -2: 3 x 4 = 12";
  EXPECT_EQ(streamAfterFirstLayer(-2, 1 << 30), 0) << "2^30 x 4 wraps to 0 in 32 bits";
  // (2^30 + 2) x 2 wraps to -2^31 + 4; a quarter of it, -536870911, leaks through the slope 655:
  // floor(-536870911 x 655 / 2^16).
  EXPECT_EQ(streamAfterFirstLayer(-1, (1 << 30) + 2), -5365760);
}

TEST(Kernel, TapsBeforeTheStartReadSilence) {
  // Channel 0 of the stream is the input; the layer's one tap reaches 3 samples back.
  KModel k = probe(0);
  k.rech = {2147483647, 0, 0};
  KLayer& l = k.layers[0];
  l.K = 2;
  l.dilation = 3;
  l.conv.assign(18, 0);
  l.conv[0] = 32767;  // older tap, lag 3
  const std::vector<std::int32_t> out = runKernel(k, {1 << 30, 1 << 29, 1 << 28, 1 << 27, 0});
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_GT(out[3], 0);
}

// Cuts that put segment boundaries all over the signal, some segments shorter than their
// warm-up, more segments than threads, and the machine's own choice.
const std::vector<Split> kCuts = {{2, 1}, {3, 3}, {5, 2}, {16, 4}, {0, 0}};

void expectSegmentedRunsGiveTheSerialOutputs(const KModel& k, const std::vector<std::int32_t>& in) {
  const std::vector<std::int32_t> serial = runKernel(k, in, {1, 1});
  ASSERT_EQ(serial.size(), in.size());
  for (const Split& cut : kCuts) {
    SCOPED_TRACE(::testing::Message() << cut.segments << " segments on " << cut.threads << " threads");
    EXPECT_EQ(runKernel(k, in, cut), serial);
  }
}

TEST(Kernel, SegmentedRunGivesTheSerialOutputsOnTheFixtures) {
  for (const char* name : {"small.nam", "a2lite.nam"}) {
    SCOPED_TRACE(name);
    const A2rResult r = convertModel(testing::checked(Json::parse(testing::fixtureText(name))), "");
    expectSegmentedRunsGiveTheSerialOutputs(parseA2r(r.blob), q31In(diExcerpt()));
  }
}

// A kernel model of the given dilations with integers of their full widths, so that the
// saturations and wrap-arounds the history carries into a segment happen all the time.
KModel seededKernel(std::mt19937_64& rng, const std::vector<int>& dilations) {
  std::uniform_int_distribution<std::int32_t> i32(std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
  std::uniform_int_distribution<int> i16(-32768, 32767), kernel(1, 15), headTaps(1, 16), ez(0, 24), er(-4, 24);
  KModel k;
  k.layerCount = int(dilations.size());
  k.headSize = headTaps(rng);
  k.ehw = 20;
  k.slope = i32(rng);
  k.rech = {i32(rng), i32(rng), i32(rng)};
  k.hb = double(float(0.001));
  k.hs = double(float(0.7));
  for (int d : dilations) {
    KLayer l;
    l.K = kernel(rng);
    l.dilation = d;
    l.ez = ez(rng);
    l.er = er(rng);
    for (int i = 0; i < 9 * l.K; ++i) l.conv.push_back(std::int16_t(i16(rng)));
    for (std::int16_t& w : l.weights1x1) w = std::int16_t(i16(rng));
    for (auto* field : {&l.bias, &l.mix, &l.bias1x1}) {
      for (std::int32_t& v : *field) v = i32(rng);
    }
    k.layers.push_back(std::move(l));
  }
  for (int i = 0; i < 3 * k.headSize; ++i) k.head.push_back(std::int16_t(i16(rng)));
  return k;
}

TEST(Kernel, SegmentedRunGivesTheSerialOutputsForEveryDilation) {
  const std::vector<std::vector<int>> shapes = {
      {1, 3, 7, 17, 41, 101, 239, 1, 13}, {1}, {511, 1023, 1024, 1025}, {2047, 2049}, {8191, 1, 65535}};
  for (unsigned seed : {11u, 12u, 13u}) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<std::int32_t> sample(std::numeric_limits<std::int32_t>::min(),
                                                       std::numeric_limits<std::int32_t>::max());
    for (const std::vector<int>& dilations : shapes) {
      const KModel k = seededKernel(rng, dilations);
      for (std::size_t length : {std::size_t(0), std::size_t(1), std::size_t(700), std::size_t(9001)}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed << ", first dilation " << dilations.front() << ", "
                                          << length << " samples");
        std::vector<std::int32_t> in(length);
        for (std::int32_t& v : in) v = sample(rng);
        expectSegmentedRunsGiveTheSerialOutputs(k, in);
      }
    }
  }
}

}  // namespace
}  // namespace nam_a2r
