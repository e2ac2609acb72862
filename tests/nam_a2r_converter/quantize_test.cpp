/*
 * Checks the step that turns float weights into integers with power-of-two exponents. The number
 * helpers come first, because the exponents and rounded weights rest on them. Whole models then go
 * through calibration, whose ranges feed quantisation, and are compared integer by integer. The
 * last tests feed in values that have no usable exponent or do not fit, and expect a refusal with
 * the code "range".
 */
#include "nam_a2r_converter/src/quantize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/nam_a2r_converter/converter_fixtures.h"

namespace nam_a2r {
namespace {

// Turns a refusal into its message, so that one comparison covers both outcomes. Only NamRejected
// is caught; another exception type escapes and fails the calling test.
std::string rangeMessage(const std::function<void()>& f) {
  try {
    f();
  } catch (const NamRejected& e) {
    EXPECT_EQ(e.code(), "range");
    return e.message();
  }
  return "accepted";
}

TEST(QuantiseNumbers, RoundingPowersAndLogarithms) {
  EXPECT_EQ(pow2(0), 1.0);
  EXPECT_EQ(pow2(10), 1024.0);
  EXPECT_EQ(pow2(-3), 0.125);
  // The smallest subnormal double, below the range of normal exponents, must still come out exact
  // and not as zero.
  EXPECT_EQ(pow2(-1074), std::numeric_limits<double>::denorm_min());

  // Ties go to the even neighbour, so 2.5 gives 2 but 3.5 gives 4. A value beyond 64 bits
  // saturates, since converting it directly would be undefined.
  const std::vector<std::pair<double, std::int64_t>> rounding = {
      {2.5, 2}, {3.5, 4}, {-2.5, -2}, {-0.5, 0}, {2.4999, 2}, {0.5000001, 1}, {-1.5, -2}, {1e300, INT64_MAX}};
  for (const auto& [x, want] : rounding) EXPECT_EQ(roundHalfEven(x), want) << x;

  // The result is floored, not truncated: log2 of 0.75 is about -0.42 and gives -1. The subnormal
  // cases need care because their stored exponent field no longer tells their size.
  const std::vector<std::pair<double, int>> logs = {
      {0.25, -2}, {1.0, 0}, {3.0, 1}, {0.75, -1}, {1024.5, 10}, {std::numeric_limits<double>::denorm_min(), -1074},
      {3 * std::numeric_limits<double>::denorm_min(), -1073}, {std::ldexp(1.0, -1030), -1030}};
  for (const auto& [x, want] : logs) EXPECT_EQ(pyFloorLog2(x), want) << x;

  // Zero and negative ranges have no logarithm, so they take the cap of 30.
  EXPECT_EQ(expFor(32767, 0.0), 30);
  EXPECT_EQ(expFor(32767, -1.0), 30);
  EXPECT_EQ(expFor(32767, 1e-12), 30) << "never above 30";
  // 32767 / 1.0 lies just under 2^15, so the floored logarithm is 14. In the next case the third
  // argument divides the room further: 2147483647 / 4 lies just under 2^29, which gives 28.
  EXPECT_EQ(expFor(32767, 1.0), 14);
  EXPECT_EQ(expFor(2147483647, 1.0, 4.0), 28);
}

TEST(QuantiseNumbers, MaxAbsSkipsNaNsAndPairwiseSumFollowsNumpysOrder) {
  EXPECT_EQ(maxAbs({}), 0.0);
  // A NaN is passed over, and the result is a magnitude, so -3.0 counts as 3.0.
  EXPECT_EQ(maxAbs({-0.0, std::nan(""), -3.0, 2.0}), 3.0);

  // Values whose sum depends on the order: 1e16 swallows a 1 added on its own.
  std::vector<double> seven = {1e16, 1, 1, 1, 1, 1, 1};
  // Fewer than eight values are added from left to right. Doubles near 1e16 are 2 apart, so each
  // single 1 is a tie that rounds back to 1e16; adding the ones together first would give 1e16 +
  // 6.
  EXPECT_EQ(numpyPairwiseSum(seven), ((((((0.0 + 1e16) + 1) + 1) + 1) + 1) + 1) + 1);

  std::vector<double> v(48, 0.0);
  v[0] = 1e16;
  // From eight values on, element i goes to partial sum i % 8, so indices 8, 16, 24, 32 and 40
  // join the 1e16 at index 0.
  for (int i = 8; i < 48; i += 8) v[std::size_t(i)] = 1;  // all in the first partial sum
  for (int i = 1; i < 8; ++i) v[std::size_t(i)] = 1;      // one in each of the others
  double r0 = 1e16;
  for (int i = 0; i < 5; ++i) r0 += 1;
  // The five ones in r0 and the lone one beside it are lost, but the pairs arrive as 2 and 4 and
  // survive: the result is 1e16 + 6, where the true sum is 1e16 + 12.
  EXPECT_EQ(numpyPairwiseSum(v), ((r0 + 1) + (1 + 1)) + ((1 + 1) + (1 + 1)));

  // Half of 200 is 100, rounded down to a multiple of eight: the split falls at 96, just between
  // the two large values.
  std::vector<double> many(200, 1.0);
  many[95] = 1e16;  // the last of the first 96
  many[96] = -1e16;
  // The two halves (96 + 104) are summed apart, so 1e16 and -1e16 never meet.
  EXPECT_EQ(numpyPairwiseSum(many), numpyPairwiseSum(many, 0, 96) + numpyPairwiseSum(many, 96, 104));
}

TEST(Quantise, SmallModelIntegersMatchTheIndependentReading) {
  // From tools/nam_test_data/reference_model.py.
  const A2Model m = testing::checked(testing::smallModelJson());
  // Calibration must run first, since its ranges decide the exponents and so the scale of the
  // integers below. A change in the calibration signal, the summing order or the rounding can
  // therefore show up here.
  const QModel q = quantize(m, calibrationRanges(m, calibSignal()));
  EXPECT_EQ(q.X, 28);
  EXPECT_EQ(q.eh, 27);
  EXPECT_EQ(q.ehw, 15);
  EXPECT_EQ(q.slope, 655);
  EXPECT_EQ(q.rech, (std::vector<std::int64_t>{0, -50331648, -159383552}));
  EXPECT_EQ(q.head, (std::vector<std::int64_t>{-6656, 10752, -23040, -24064, 17920, 5632}));
  ASSERT_EQ(q.layers.size(), 2u);
  const QLayer& a = q.layers[0];
  EXPECT_EQ(a.ez, 27);
  EXPECT_EQ(a.er, 26);
  EXPECT_EQ(a.conv, (std::vector<std::int64_t>{-13824, 512, 12800, 20480, -6144, 11264, -6656, 512, 23040, 12800,
                                               -24064, -8704, 18432, -23552, 4096, -14848, -14848, 22528}));
  EXPECT_EQ(a.bias, (std::vector<std::int64_t>{-16777216, -56623104, -33554432}));
  EXPECT_EQ(a.mix, (std::vector<std::int64_t>{146800640, 167772160, 130023424}));
  EXPECT_EQ(a.weights1x1,
            (std::vector<std::int64_t>{13312, -20992, -16896, 13824, -22528, 3584, -6144, 23552, -10752}));
  EXPECT_EQ(a.bias1x1, (std::vector<std::int64_t>{-40894464, 46137344, -2097152}));
  // This layer has 27 conv values against 18 in the first for the same three biases, so an assumed
  // fixed conv length would not pass.
  const QLayer& b = q.layers[1];
  EXPECT_EQ(b.ez, 27);
  EXPECT_EQ(b.er, 26);
  EXPECT_EQ(b.conv, (std::vector<std::int64_t>{23040, 6144,   -16384, 11776, 18944,  -23552, -16896, -18432, -15360,
                                               20480, -13312, -21504, -7168, -4096,  -10240, 15872,  -23040, 14848,
                                               12800, -12800, 3584,   -20992, -5120, 1536,   -15360, -17920, 18944}));
  EXPECT_EQ(b.bias, (std::vector<std::int64_t>{-77594624, 8388608, -96468992}));
  EXPECT_EQ(b.mix, (std::vector<std::int64_t>{150994944, 150994944, 62914560}));
  EXPECT_EQ(b.weights1x1, (std::vector<std::int64_t>{1024, -9728, -23552, -19456, -15872, -19968, 5120, 23040, 1536}));
  EXPECT_EQ(b.bias1x1, (std::vector<std::int64_t>{6291456, 20971520, 49283072}));
  // The head's bias and scale are carried over as they are, not turned into integers.
  EXPECT_EQ(q.hb, m.hb);
  EXPECT_EQ(q.hs, m.hs);
}

TEST(Quantise, AZeroRangeOrAllZeroGroupGivesExponent30) {
  A2Model m = testing::checked(testing::smallModelJson());
  for (A2Layer& l : m.layers) {
    std::fill(l.conv.begin(), l.conv.end(), 0.0);
    std::fill(l.weights1x1.begin(), l.weights1x1.end(), 0.0);
    std::fill(l.bias.begin(), l.bias.end(), 0.0);
    std::fill(l.mix.begin(), l.mix.end(), 0.0);
    std::fill(l.bias1x1.begin(), l.bias1x1.end(), 0.0);
  }
  // The first list holds one more value than there are layers, the second one per layer.
  Ranges r{{1.0, 1.0, 1.0}, {0.0, 0.0}, 0.0};
  const QModel q = quantize(m, r);
  EXPECT_EQ(q.X, 28);
  for (const QLayer& l : q.layers) {
    // All-zero weights take exponent 30, so the sum is 30 + 28 - 16 = 42 and the cap brings it
    // back to 30.
    EXPECT_EQ(l.ez, std::min(30, 30 + q.X - 16));
    // 2147483647 / (2 * 4) lies just under 2^28, which gives 27; the other bound is 30 + 30 - 16 =
    // 44, so 27 wins.
    EXPECT_EQ(l.er, std::min(expFor(2147483647, 2.0, 4.0), 30 + l.ez - 16));
  }
  EXPECT_EQ(q.eh, std::min(30, q.layers[0].ez));
}

TEST(Quantise, WidthRefusalsNameTheLayerFromZero) {
  QLayer l;
  l.conv.assign(9, 0);
  l.weights1x1.assign(9, 0);
  // The limit is symmetric: -32767 passes, while -32768 is refused below although 16 bits could
  // hold it.
  for (std::int64_t v : {32767, -32767}) {
    l.conv[4] = v;
    l.weights1x1[4] = v;
    EXPECT_EQ(rangeMessage([&] { checkLayerWidths(l, 0); }), "accepted") << v;
  }
  for (std::int64_t v : {32768, -32768}) {
    l.conv[4] = v;
    EXPECT_EQ(rangeMessage([&] { checkLayerWidths(l, 0); }),
              "This model's weights do not fit the pedal's number format (layer 0 weights).");
    // Put back to zero so that the next refusal can come only from the 1x1 weights.
    l.conv[4] = 0;
    l.weights1x1[4] = v;
    EXPECT_EQ(rangeMessage([&] { checkLayerWidths(l, 3); }),
              "This model's weights do not fit the pedal's number format (layer 3 weights).");
    l.weights1x1[4] = 0;
  }

  A2Model m = testing::checked(testing::smallModelJson());
  m.rech[1] = 3e38;  // its exponent comes from the stream, not from itself
  // The ranges come from the unaltered model and stay finite, so it is the rechannel weight that
  // is refused and not the calibration.
  EXPECT_EQ(rangeMessage([&] { quantize(m, calibrationRanges(testing::checked(testing::smallModelJson()), calibSignal())); }),
            "This model's weights do not fit the pedal's number format (rechannel / head).");
}

TEST(Quantise, RefusesWhatHasNoExponentInsteadOfFailing) {
  const A2Model m = testing::checked(testing::smallModelJson());
  const double inf = std::numeric_limits<double>::infinity();
  // Each case spoils a different member of the ranges, so a check on only one or two of them would
  // fail here.
  for (const Ranges& r : {Ranges{{1.0, inf, 1.0}, {1.0, 1.0}, 1.0}, Ranges{{1.0, 1.0, 1.0}, {std::nan(""), 1.0}, 1.0},
                          Ranges{{1.0, 1.0, 1.0}, {1.0, 1.0}, inf}}) {
    EXPECT_EQ(rangeMessage([&] { quantize(m, r); }),
              "This model's weights do not fit the pedal's number format (calibration overflow).");
  }
  A2Model none = m;
  none.layers.clear();
  // One stream value and no layer values are the right shape for zero layers, which leaves the
  // missing layers as the only ground for refusal.
  EXPECT_EQ(rangeMessage([&] { quantize(none, Ranges{{1.0}, {}, 1.0}); }),
            "This model's weights do not fit the pedal's number format (no layers).");
}

TEST(Quantise, ExtremeWeightsThatOverflowTheFloatPassAreRefusedAsRange) {
  // Weights near the float32 limit overflow the double pass (to infinities and NaNs); whatever
  // the step that notices, the refusal is "range", never a general error.
  for (double w : {3e38, -3e38, 1e30}) {
    A2Model m = testing::checked(testing::smallModelJson());
    m.rech = {w, w, -w};
    for (A2Layer& l : m.layers) {
      std::fill(l.conv.begin(), l.conv.end(), w);
      std::fill(l.weights1x1.begin(), l.weights1x1.end(), -w);
    }
    // The wording may differ with the step that refuses, so only "accepted" is ruled out here; the
    // helper checks the code.
    EXPECT_NE(rangeMessage([&] { convertModel(m, "x"); }), "accepted") << w;
  }
}

}  // namespace
}  // namespace nam_a2r
