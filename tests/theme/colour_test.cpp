/*
 * Checks the colour arithmetic that the themes rest on: contrast ratios, the search for a readable
 * variant, the choice between two inks, and blending. Expected ratios are those of real pedal
 * faces, so a change in the formula shows up against the numbers that the theme tests rely on.
 */
#include "zumbralo/theme/colour.h"

#include <cmath>

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

// An exact comparison is sound here: a whole number divided by 100 is the same double as the
// two-decimal literal. For example 4.716 becomes 472, then 4.72.
double twoDecimals(double x) { return std::round(x * 100) / 100; }

TEST(Colour, ContrastRatiosOfThePedalFaces) {
  struct Case {
    std::uint32_t a, b;
    double ratio;
  };
  const Case cases[] = {
      {0xFFFBF8F2, 0xFF7A60B9, 4.72},  // light ink on the purple face
      {0xFF1F1B17, 0xFF7A60B9, 3.42},  // dark ink on it
      {0xFFF0962E, 0xFF7A60B9, 2.17},  // purple's printed labels
      {0xFFB2EA0D, 0xFF7A60B9, 3.49},  // purple's footswitch
      {0xFF8C6A45, 0xFFE9DAC2, 3.58},  // cream's printed labels
      {0xFFF8F5EE, 0xFFE9DAC2, 1.26},  // cream's footswitch
      {0xFFFFFFFF, 0xFF000000, 21.00},
      {0xFF777777, 0xFF777777, 1.00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(hexArgb(Colour(c.a)) + " on " + hexArgb(Colour(c.b)));
    EXPECT_EQ(twoDecimals(contrastRatio(Colour(c.a), Colour(c.b))), c.ratio);
    // Compared unrounded: the lighter colour goes on top of the fraction whichever argument it is,
    // so swapping them changes nothing.
    EXPECT_EQ(contrastRatio(Colour(c.a), Colour(c.b)), contrastRatio(Colour(c.b), Colour(c.a)));
  }
}

// Transparent white counts as white. Callers must blend a translucent colour onto its background
// first if they want the ratio that is seen.
TEST(Colour, ContrastIgnoresAlpha) {
  EXPECT_EQ(contrastRatio(Colour(0x00FFFFFF), Colour(0xFF000000)), contrastRatio(kWhite, kBlack));
}

TEST(Colour, EnsureContrastKeepsAReadableColourUnchangedEvenTranslucent) {
  // White on black already passes, so the input comes back as it is, with its alpha of 80.
  EXPECT_EQ(ensureContrast(Colour(0x80FFFFFF), kBlack, kWhite, 4.5), Colour(0x80FFFFFF));
}

TEST(Colour, EnsureContrastTakesTheFirstTenthThatReaches) {
  // Grey on the same grey toward white: a tenth gives 8D8D8D (1.19), two tenths 999999 (1.39),
  // three tenths A6A6A6 (1.62).
  EXPECT_EQ(ensureContrast(Colour(0xFF808080), Colour(0xFF808080), kWhite, 1.5), Colour(0xFFA6A6A6));
  // The steps are whole tenths: 128 + 0.2 * 127 is 153, or 99 in hex, and its 1.39 passes 1.3. No
  // closer mix between one and two tenths is looked for.
  EXPECT_EQ(ensureContrast(Colour(0xFF808080), Colour(0xFF808080), kWhite, 1.3), Colour(0xFF999999));
}

// EEEEEE gives only about 18 on black. The answer may thus miss the target, and a caller that
// depends on it has to check.
TEST(Colour, EnsureContrastAnswersTheTowardColourWhenNoMixReaches) {
  // No grey reaches 21:1 on black; the toward colour itself is the answer, whatever it gives.
  EXPECT_EQ(ensureContrast(Colour(0xFF202020), kBlack, Colour(0xFFEEEEEE), 21.0), Colour(0xFFEEEEEE));
}

TEST(Colour, ReadableOnPrefersTheSecondInkOnATie) {
  EXPECT_EQ(readableOn(Colour(0xFF7A60B9), Colour(0xFF1F1B17), Colour(0xFFFBF8F2)), Colour(0xFFFBF8F2));
  EXPECT_EQ(readableOn(Colour(0xFFE9DAC2), Colour(0xFF1F1B17), Colour(0xFFFBF8F2)), Colour(0xFF1F1B17));
  // Both inks have the same RGB and so the same ratio; only the alpha reveals which one was
  // returned.
  EXPECT_EQ(readableOn(Colour(0xFF808080), Colour(0x00123456), Colour(0xFF123456)), Colour(0xFF123456));
}

TEST(Colour, BlendsChannelByChannel) {
  // Alpha is mixed like the other channels, and half of 255, 127.5, rounds up to 80 in hex.
  EXPECT_EQ(lerp(Colour(0x00000000), Colour(0xFFFFFFFF), 0.5), Colour(0x80808080));
  EXPECT_EQ(lerp(Colour(0xFF102030), Colour(0xFF405060), 0.0), Colour(0xFF102030));
  EXPECT_EQ(lerp(Colour(0xFF102030), Colour(0xFF405060), 1.0), Colour(0xFF405060));
  EXPECT_EQ(alphaBlend(Colour(0x80FFFFFF), kBlack), Colour(0xFF808080));
  EXPECT_EQ(alphaBlend(Colour(0x00FFFFFF), Colour(0xFF123456)), Colour(0xFF123456));
  EXPECT_EQ(alphaBlend(Colour(0xFF123456), Colour(0x00000000)), Colour(0xFF123456));
  EXPECT_EQ(Colour(0xFF123456).withOpacity(0.8), Colour(0xCC123456));
  EXPECT_EQ(hexArgb(Colour(0x0A0B0C0D)), "0A0B0C0D");
}

}  // namespace
}  // namespace zumbralo
