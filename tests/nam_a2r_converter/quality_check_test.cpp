/*
 * Checks the score, in decibels, of how far a converted model strays from its float original;
 * lower is closer. The error arithmetic is tried on small hand-made signals first, then whole
 * conversions are scored from their blob against the float model, with clipped samples counted
 * beside the error.
 */
#include "nam_a2r_converter/src/quality_check.h"

#include <gtest/gtest.h>

#include <cmath>

#include "nam_a2r_converter/src/a2r_blob.h"
#include "tests/nam_a2r_converter/converter_fixtures.h"

namespace nam_a2r {
namespace {

double rmsDb(const std::vector<double>& v, std::size_t from, std::size_t to) {
  double s = 0.0;
  for (std::size_t i = from; i < to; ++i) s += v[i] * v[i];
  return 10 * std::log10(s / double(to - from));
}

TEST(DiClip, HasTheStatedLengthPeaksLevelAndQuietStart) {
  const std::vector<double>& clip = diExcerpt();
  ASSERT_EQ(clip.size(), 57600u);
  EXPECT_EQ(&clip, &diExcerpt());
  // Exact equality works because a 16-bit integer over 32768 fits a double without rounding.
  EXPECT_EQ(*std::min_element(clip.begin(), clip.end()), -23872 / 32768.0);
  EXPECT_EQ(*std::max_element(clip.begin(), clip.end()), 23228 / 32768.0);
  EXPECT_NEAR(rmsDb(clip, 0, clip.size()), -16.0, 0.5);
  EXPECT_NEAR(rmsDb(clip, 0, 7200), -54.0, 1.0);
}

TEST(EsrDb, MeasuresFromTheStartAndFloorsBothSums) {
  std::vector<double> ref(100, 0.5), test(100, 0.5);
  for (std::size_t i = 0; i < 10; ++i) test[i] = -9.0;  // before the start: never counted
  const double signal = 90 * 0.25;
  // The error sum is zero from index 10 on, so the 1e-300 floor takes its place and keeps the
  // logarithm finite.
  EXPECT_EQ(esrDb(ref, test, 10), std::log(1e-300 / signal) * 10 / 2.302585092994046);
  EXPECT_NEAR(esrDb(ref, test, 10), -3013.5, 0.1);
  EXPECT_EQ(esrDb(std::vector<double>(50, 0.0), std::vector<double>(50, 0.0), 7), 0.0) << "silence against silence";
  EXPECT_EQ(esrDb(ref, test, 100), 0.0) << "an empty range";
  test[50] = 0.0;
  // One sample off by 0.5 adds 0.25 to the error: 0.25 / 22.5 is about -19.5 dB.
  EXPECT_NEAR(esrDb(ref, test, 10), 10 * std::log10(0.25 / signal), 1e-12);
  // The floor must not turn a NaN into a good score.
  EXPECT_TRUE(std::isnan(esrDb({std::nan("")}, {0.0}, 0)));
}

TEST(QualityCheck, CountsOutputsAtTheKernelsLimits) {
  EXPECT_TRUE(atKernelLimit(2147483647));
  EXPECT_FALSE(atKernelLimit(2147483646));
  EXPECT_TRUE(atKernelLimit(-2147483647));
  EXPECT_TRUE(atKernelLimit(-2147483647 - 1));
  EXPECT_FALSE(atKernelLimit(-2147483646));
}

TEST(QualityCheck, FullShapeModelFollowsItsFloatModelClosely) {
  const A2rResult r = convertModel(testing::checked(testing::fullModelJson()), "Full");
  const QualityReport report = qualityCheck(r);
  EXPECT_TRUE(std::isfinite(report.esr));
  EXPECT_LT(report.esr, -20.0);
  EXPECT_EQ(report.clipped, 0);

  // Turned up 40 times, the model's output sits at the kernel's limits and the score says so.
  A2Model loud = r.model;
  loud.hs = double(float(loud.hs * 40));
  // The loud model is also the reference, so the gain itself is no error; the worse score comes
  // from clipping.
  const QualityReport clipped = qualityCheckBlob(convertModel(loud, "Loud").blob, loud);
  EXPECT_GT(clipped.clipped, 100);
  EXPECT_GT(clipped.esr, report.esr);
}

TEST(QualityCheck, AnUnreadableBlobIsTheReadersError) {
  const A2rResult r = convertModel(testing::checked(testing::smallModelJson()), "");
  std::vector<std::uint8_t> blob = r.blob;
  blob[20] ^= 1;
  EXPECT_THROW(qualityCheckBlob(blob, r.model), A2rParseError);
}

}  // namespace
}  // namespace nam_a2r
