/*
 * Checks how a clone's level is planned, applied and accepted. planCloLevel turns a loudness and
 * peak probe into a normalizing gain towards -9, adds the trim, and then cuts what would lift the
 * peak above 12 dB. applyCloLevel scales arrayB by the sum and moves the probe along with it, and
 * requireCloLevelMeasured refuses a profile with a value that is not finite. formatDb writes the
 * figures that appear in the notes.
 */
#include "zumbralo/protocol/clone_level.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "zumbralo/protocol/clone_conversion.h"

namespace zumbralo {
namespace {

// Ties move away from zero: 0.25 is exact in binary and gives 0.3, where rounding half to even
// would give 0.2. The sign is judged after rounding, so -0.04 becomes "0 dB" without a minus, and
// a zero tenth is dropped, so 19.96 becomes "+20 dB".
TEST(FormatDb, RoundsToATenthAwayFromZeroAndSignsOnlyWhatIsNotZero) {
  struct Case {
    double db;
    const char* text;
  };
  for (const Case& c : {Case{23.46, "+23.5 dB"}, Case{20, "+20 dB"}, Case{-0.04, "0 dB"}, Case{0.04, "0 dB"},
                        Case{12, "+12 dB"}, Case{0.25, "+0.3 dB"}, Case{-0.25, "-0.3 dB"}, Case{6.46, "+6.5 dB"},
                        Case{-2, "-2 dB"}, Case{-1.26, "-1.3 dB"}, Case{0, "0 dB"}, Case{19.96, "+20 dB"}}) {
    SCOPED_TRACE(c.db);
    EXPECT_EQ(formatDb(c.db), c.text);
  }
  const std::string huge = formatDb(1e300);
  EXPECT_EQ(huge.substr(0, 2), "+1") << "a value no fixed buffer of a few digits holds";
  // The sign and the leading 1, then 300 more digits, then the three characters of " dB".
  EXPECT_EQ(huge.size(), 2 + 300 + 3u);
}

TEST(FormatDb, WritesAPointWhateverTheLocale) {
  // Copied into a string because a later setlocale call may overwrite the text behind the returned
  // pointer. The locale belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  // Where the machine has no such locale the call fails and the C locale stays: still a valid check.
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(formatDb(3.5), "+3.5 dB");
  std::setlocale(LC_NUMERIC, before.c_str());
}

TEST(CloLevelOptions, EqualByValueSoATrimThatIsNotANumberEqualsNothing) {
  EXPECT_EQ((CloLevelOptions{.normalize = false, .trimDb = 0}), kCloLevelNoChange);
  EXPECT_NE((CloLevelOptions{.normalize = true, .trimDb = 0}), kCloLevelNoChange);
  EXPECT_NE((CloLevelOptions{.normalize = false, .trimDb = 0.5}), kCloLevelNoChange);
  const CloLevelOptions nan{.normalize = false, .trimDb = std::numeric_limits<double>::quiet_NaN()};
  EXPECT_NE(nan, nan);
}

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

TEST(PlanCloLevel, NormalisesTrimsAndCutsWhatWouldClip) {
  struct Case {
    CloLevelProbe probe;
    CloLevelOptions options;
    std::optional<double> normalizeDb;
    double clipReductionDb;
    std::optional<std::string> note;
  };
  // The amplitude of a peak at 12 dB, about 3.98, which is the highest the plan lets through.
  const double peak12 = std::pow(10.0, 12.0 / 20);
  // The fourth case uses all three steps: -15.46 needs +6.46 dB to reach -9, the trim of -2 leaves
  // +4.46, and the peak at 12 + 1.26 - 4.46 = 8.8 dB would rise to 13.26, so 1.26 dB comes off. In
  // the last case the peak is 0, whose logarithm is minus infinity, and no cut may follow from it.
  for (const Case& c : {
           Case{{-20, 1.0}, {true, 0}, 11.0, 0, "Normalized to stock level (+11 dB)"},
           Case{{-9, 1.0}, {false, 0}, std::nullopt, 0, std::nullopt},
           Case{{-9, 2 * peak12}, {false, 0}, std::nullopt, 20 * std::log10(2.0),
                "Level reduced by 6.0 dB to avoid clipping"},
           Case{{-15.46, peak12 * std::pow(10.0, (1.26 - 4.46) / 20)}, {true, -2}, 6.46, 1.26,
                "Normalized to stock level (+6.5 dB), trim -2 dB, level reduced by 1.3 dB to avoid clipping"},
           Case{{-9, 0.0}, {false, 3}, std::nullopt, 0, "Trim +3 dB"},
       }) {
    SCOPED_TRACE(c.note.value_or("none"));
    const CloLevelReport r = planCloLevel(c.probe, c.options);
    ASSERT_EQ(r.normalizeDb.has_value(), c.normalizeDb.has_value());
    if (c.normalizeDb) {
      EXPECT_NEAR(*r.normalizeDb, *c.normalizeDb, 1e-9);
    }
    EXPECT_EQ(r.trimDb, c.options.trimDb);
    EXPECT_NEAR(r.clipReductionDb, c.clipReductionDb, 1e-9);
    EXPECT_EQ(r.note(), c.note);
  }
  // Comparisons with NaN are false, so a bare test for being over the limit would report a cut of
  // 0 and hide the failed measurement.
  EXPECT_TRUE(std::isnan(planCloLevel({kNan, 1}, {true, 0}).clipReductionDb)) << "a value that is not a number stays so";
}

TEST(ApplyCloLevel, ScalesOnlyFilterBAndMovesTheLevelByAsMuch) {
  CloProfile p;
  p.levelProbe = {.loudness = -15, .peak = 0.5};
  p.gains = {1, 2, 3, 4};
  p.arrayA = {0.25f, 0.5f};
  p.arrayB = {1.0f, -0.5f, 0.0f};
  const CloProfile out = applyCloLevel(p, {.normalize = true, .trimDb = 0});
  const double factor = std::pow(10.0, 6.0 / 20);
  EXPECT_EQ(out.arrayB, (std::vector<float>{static_cast<float>(factor), static_cast<float>(-0.5 * factor), 0.0f}));
  EXPECT_NEAR(out.levelProbe.loudness, -9, 1e-12);
  EXPECT_NEAR(out.levelProbe.peak, 0.5 * factor, 1e-12);
  EXPECT_EQ(out.levelNote, "Normalized to stock level (+6 dB)");
  EXPECT_EQ(out.gains, p.gains);
  EXPECT_EQ(out.arrayA, p.arrayA);
  EXPECT_EQ(out.biquad, kCloBiquad);

  p.levelProbe.peak = 8;  // 18 dB: over the limit with no gain asked for
  // 20 log10(8) is 18.06 dB, so 6.06 dB has to go and the note rounds it to 6.1. The cut applies
  // even though neither normalizing nor a trim was asked for.
  const CloProfile cut = applyCloLevel(p, kCloLevelNoChange);
  EXPECT_NEAR(20 * std::log10(cut.levelProbe.peak), 12, 1e-9);
  EXPECT_EQ(cut.levelNote, "Level reduced by 6.1 dB to avoid clipping");
  EXPECT_LT(cut.arrayB[0], 1.0f);
}

TEST(RequireCloLevelMeasured, RefusesAClipThatIsNotFiniteAnywhere) {
  CloProfile good;
  good.levelProbe = {-12, 0.7};
  good.arrayB = std::vector<float>(2048, 0.1f);
  EXPECT_NO_THROW(requireCloLevelMeasured(good));
  // Gives back the error's text, or "accepted" when nothing was thrown, so a missing refusal and a
  // wrong text both fail the same comparison.
  const auto refused = [](const CloProfile& p) {
    try {
      requireCloLevelMeasured(p);
    } catch (const CloStateError& e) {
      return std::string(e.what());
    }
    return std::string("accepted");
  };
  CloProfile loud = good;
  loud.levelProbe.loudness = kNan;
  CloProfile peak = good;
  peak.levelProbe.peak = std::numeric_limits<double>::infinity();
  CloProfile tap = good;
  // Only the last tap is spoiled, so a check that stops early would let this profile through.
  tap.arrayB[2047] = std::numeric_limits<float>::quiet_NaN();
  // The last two profiles pass through applyCloLevel first: a NaN trim or loudness has to survive
  // the gain arithmetic and still be refused afterwards.
  for (const CloProfile& p : {loud, peak, tap, applyCloLevel(good, {.normalize = false, .trimDb = kNan}),
                              applyCloLevel(loud, {.normalize = true, .trimDb = 0})}) {
    EXPECT_EQ(refused(p), "Bad state: the clone's level could not be measured");
  }
}

}  // namespace
}  // namespace zumbralo
