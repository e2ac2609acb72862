#include "zumbralo/protocol/text.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

// Slots and presets are numbered in two digits at least; a larger number keeps its digits, and a
// negative one (never a slot) is not padded into "0-5".
TEST(TwoDigits, PadsOnlyWhatHasOneDigit) {
  const struct {
    int n;
    const char* shown;
  } cases[] = {{0, "00"}, {7, "07"}, {9, "09"}, {10, "10"}, {50, "50"}, {100, "100"}, {-5, "-5"}, {-12, "-12"}};
  for (const auto& c : cases) EXPECT_EQ(twoDigits(c.n), c.shown) << c.n;
}

}  // namespace
}  // namespace zumbralo
