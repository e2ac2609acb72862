#include "zumbralo/model/qor/qor_value_grid.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

struct SnapCase {
  double value;
  Number min, max, step;
  Number expected;
};

TEST(QorSnapValue, ClampsMovesToTheGridAndKeepsIntegersWhole) {
  const SnapCase cases[] = {
      {5.4, 0, 10, 1, Number(5)},
      {5.5, 0, 10, 1, Number(6)},           // halves away from zero
      {-5.5, -10, 10, 1, Number(-5)},       // the half is measured from min: 4.5 steps up
      {11, 0, 10, 1, Number(10)},           // clamped to max
      {-3, 0, 10, 1, Number(0)},            // clamped to min
      {0.74, 0, 1, 0.05, Number(0.75)},     // a real grid stays real
      {1.0, 0, 1, 0.05, Number(1.0)},
      {0.3, 0.1, 10, 0.01, Number(0.3)},    // four decimals absorb the drift of 0.1 + n × 0.01
      {9.9, 0, 9, 2, Number(9)},            // the grid point past max is clamped back
      {1.234567, 0, 10, 0.25, Number(1.25)},
      {7.3, 1, 9, 3, Number(7)},            // the grid starts at min, not at 0
  };
  for (const auto& c : cases) {
    const Number got = qorSnapValue(c.value, c.min, c.max, c.step);
    EXPECT_EQ(got, c.expected) << c.value << " on " << c.min.toDouble() << ".." << c.max.toDouble() << " step "
                               << c.step.toDouble() << " gave " << got.toDouble();
  }
}

TEST(QorSnapValue, NeitherAZeroStepNorANaNLeavesTheRange) {
  EXPECT_EQ(qorSnapValue(3.7, 0, 10, 0), Number(4)) << "no grid: only clamped, then made whole";
  EXPECT_EQ(qorSnapValue(3.7, 0.5, 10, 0), Number(3.7));
  EXPECT_EQ(qorSnapValue(std::numeric_limits<double>::quiet_NaN(), -12, 12, 1), Number(-12));
  EXPECT_EQ(qorSnapValue(std::numeric_limits<double>::infinity(), -12, 12, 1), Number(12));
  // A whole number beyond any 64-bit integer stays a real rather than convert out of range.
  EXPECT_EQ(qorSnapValue(1e300, 0, 1e300, 1), Number(1e300));
}

TEST(FormatParamValueKey, WritesWholeNumbersAsDigitsAndOthersWithOneDecimal) {
  const std::pair<double, const char*> cases[] = {
      {3, "3"},        {3.0000004, "3"}, {2.9999996, "3"}, {-7, "-7"},     {0, "0"},
      {-0.0, "0"},     {2.5, "2.5"},     {0.25, "0.3"},    {-2.25, "-2.3"}, {-0.04, "0.0"},
      {1.234, "1.2"},  {1.00001, "1.0"},
      // Strictly below 1e-6 of a whole number only: 1e-6 itself keeps its decimal.
      {5e-7, "0"},     {1e-6, "0.0"},    {-1e-6, "0.0"},
  };
  for (const auto& [value, key] : cases) EXPECT_EQ(formatParamValueKey(value), key) << value;
}

TEST(QorFixed, RoundsExactHalvesAwayFromZero) {
  EXPECT_EQ(qorFixed(0.125, 2), "0.13");
  EXPECT_EQ(qorFixed(-0.125, 2), "-0.13");
  EXPECT_EQ(qorFixed(2.5, 0), "3");
  EXPECT_EQ(qorFixed(0.7071, 2), "0.71");
  EXPECT_EQ(qorFixed(1.005, 2), "1.00") << "1.005 is stored just below the half";
  EXPECT_EQ(qorFixed(-0.0, 1), "0.0");
}

}  // namespace
}  // namespace zumbralo
