/*
 * Tests the small pure functions behind the editing controls: footswitch masks, tap tempo, number
 * parsing, slider arithmetic, user slots and name look-ups. They keep no state between calls, so
 * each expectation stands alone. Input that cannot be used gives an empty optional where the
 * function returns one, while out-of-range numbers are mostly clamped.
 */
#include "zumbralo/model/editing_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zumbralo {
namespace {

using Ids = std::vector<std::optional<std::int64_t>>;
using F = FootswitchAssignment;

// Bit n of a mask stands for module n, so 0b1000 holds module 3 alone and module 2 is on neither
// footswitch. 0x1FF has nine bits set, hence a count of 9.
TEST(Footswitches, AssignmentsFollowTheMasks) {
  EXPECT_EQ(footswitchAssignmentOf(3, 0b1000, 0), F::fs1);
  EXPECT_EQ(footswitchAssignmentOf(3, 0b1000, 0b1000), F::fs1) << "a module in both counts as fs1";
  EXPECT_EQ(footswitchAssignmentOf(3, 0, 0b1000), F::fs2);
  EXPECT_EQ(footswitchAssignmentOf(2, 0b1000, 0b1000), F::none);
  EXPECT_EQ(name(F::fs2), "FootswitchAssignment.fs2");
  EXPECT_EQ(label(F::none), "None");
  EXPECT_EQ(label(F::fs1), "FS1");
  EXPECT_EQ(footswitchModuleCount(0x1FF), 9);
  EXPECT_EQ(footswitchModuleCount(0), 0);
}

TEST(Footswitches, AFullFootswitchTakesNoFurtherModule) {
  const std::int64_t three = 0b111;
  // The arguments are the fs1 mask, the fs2 mask, the module and the limit per footswitch. Three
  // bits reach a limit of 3, so module 5 may not join fs1; with a limit of 4 there is still room.
  EXPECT_EQ(footswitchDisabledOptions(three, 0, 5, 3), std::set<F>{F::fs1});
  EXPECT_TRUE(footswitchDisabledOptions(three, 0, 1, 3).empty()) << "a module already on fs1 keeps it";
  EXPECT_EQ(footswitchDisabledOptions(three, 0b111000, 7, 3), (std::set<F>{F::fs1, F::fs2}));
  EXPECT_TRUE(footswitchDisabledOptions(three, 0, 5, 4).empty());
}

TEST(TapTempo, TapsTempoAndDelays) {
  // The tempo is 60000 divided by the mean gap in milliseconds: gaps of 400 and 700 average 550. A
  // gap of 3000 gives no tempo, nor do gaps of zero or less, or fewer than two taps.
  EXPECT_EQ(bpmFromTaps({0, 500, 1000}), 120.0);
  EXPECT_DOUBLE_EQ(*bpmFromTaps({0, 400, 1100}), 60000 / 550.0) << "the mean gap, unrounded";
  EXPECT_FALSE(bpmFromTaps({0, 3000}));
  EXPECT_FALSE(bpmFromTaps({1000, 1000}));
  EXPECT_FALSE(bpmFromTaps({1000, 500}));
  EXPECT_FALSE(bpmFromTaps({7}));
  EXPECT_FALSE(bpmFromTaps({}));

  // Values round to the nearest half and stay within 20 to 300. 120.25 lies midway between two
  // halves and goes up to 120.5.
  const std::pair<double, double> clamps[] = {{12, 20}, {120.3, 120.5}, {120.2, 120.0}, {400, 300}, {120.25, 120.5}};
  for (const auto& [bpm, clamped] : clamps) EXPECT_EQ(clampBpm(bpm), clamped) << bpm;
  // One beat at 120 is 500 ms, and 0.75 of it is 375. A tempo of 10 is raised to 20 first, which
  // gives 3000 rather than 6000.
  EXPECT_EQ(delayMs(120, 0.75), 375);
  EXPECT_EQ(delayMs(10, 1), 3000) << "the tempo is clamped first";
}

TEST(PlainDecimal, ReadsSignDigitsAndOnePointOnlyAndNeverGivesNaN) {
  const double inf = std::numeric_limits<double>::infinity();
  // Outer spaces are ignored, and leading zeros do not switch to octal: "0042" is 42.
  const struct {
    std::string text;
    std::optional<double> value;
  } cases[] = {
      {" 97.3 ", 97.3}, {"-.5", -0.5}, {"+7.", 7}, {"0042", 42}, {"500", 500},
      {"nan", std::nullopt}, {"NaN", std::nullopt}, {"inf", std::nullopt}, {"-infinity", std::nullopt},
      {"0x1A", std::nullopt}, {"1e2", std::nullopt}, {"1,5", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
      // Beyond a double: infinite, or nothing at all when too small; the caller's limits apply.
      {std::string(400, '9'), inf}, {"-" + std::string(400, '9'), -inf}, {"0." + std::string(400, '0') + "1", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto value = parsePlainDecimal(c.text);
    EXPECT_EQ(value, c.value);
    if (value) {
      EXPECT_FALSE(std::isnan(*value));
    }
  }
}

TEST(SliderValues, SnappingNudgingAndParsing) {
  EXPECT_EQ(snapToStep(2.6, 1), 3);
  EXPECT_EQ(snapToStep(-2.5, 1), -3) << "halves away from zero";
  // The step is not used as a grid here: 2.66 with a step of 0.25 becomes 2.7, not 2.75.
  EXPECT_EQ(snapToStep(2.66, 0.5), 2.7) << "any other step: one decimal";
  EXPECT_EQ(snapToStep(2.66, 0.25), 2.7);

  EXPECT_EQ(snapToGrid(1, 0.5, 2.3), 2.5);
  // A step of zero or less leaves the value as it is, which avoids dividing by it.
  EXPECT_EQ(snapToGrid(1, 0, 2.3), 2.3);
  EXPECT_EQ(snapToGrid(1, -1, 2.3), 2.3);

  // The third argument counts steps and may be negative. 9 + 3 gives 12, held to 10; 0.2 - 0.5
  // gives -0.3, held to 0.
  EXPECT_EQ(nudge(5, 1, 3, 0, 10), 8);
  EXPECT_EQ(nudge(9, 1, 3, 0, 10), 10);
  EXPECT_EQ(nudge(0.2, 0.5, -1, 0, 10), 0);

  // The drag is scaled by range over extent: 20 of 200 across a range of 100 adds 10 to 50. A drag
  // of 200 would reach 150 and stops at 100.
  EXPECT_EQ(dragLinearStep(0, 100, 50, 20, 200), 60);
  EXPECT_EQ(dragLinearStep(0, 100, 50, 200, 200), 100) << "a full-extent drag crosses the range";
  EXPECT_EQ(dragLinearStep(0, 100, 50, 20, 0), 50) << "no extent, no move";

  // A valid number is rounded as in snapToStep and clamped, so 7.25 becomes 7.3 and "15" becomes
  // 10; a malformed text gives nothing rather than a limit.
  const struct {
    std::string text;
    double min, max, step;
    std::optional<double> value;
  } parses[] = {
      {"  7.25 ", 0, 10, 0.5, 7.3}, {"15", 0, 10, 1, 10}, {"-3", 0, 10, 1, 0}, {"+4", 0, 10, 1, 4},
      {"seven", 0, 10, 1, std::nullopt}, {"", 0, 10, 1, std::nullopt}, {"7x", 0, 10, 1, std::nullopt},
      {".5", 0, 10, 0.5, 0.5}, {"7.", 0, 10, 1, 7}, {"-.5", -10, 10, 0.5, -0.5},
      // Only plain decimal notation: no exponent, hexadecimal, "nan"/"inf" or doubled signs.
      {"2e1", 0, 100, 1, std::nullopt}, {"1e3", 0, 100, 1, std::nullopt}, {"2E-1", 0, 10, 0.1, std::nullopt},
      {"0x10", 0, 100, 1, std::nullopt}, {"nan", 0, 10, 1, std::nullopt}, {"inf", 0, 10, 1, std::nullopt},
      {"+-5", -10, 10, 1, std::nullopt}, {"-+5", -10, 10, 1, std::nullopt}, {".", 0, 10, 1, std::nullopt},
      {"1.2.3", 0, 10, 1, std::nullopt},
      // A number beyond what a double holds is as large as any limit.
      {std::string(300, '9'), 0, 10, 1, 10},
  };
  for (const auto& p : parses) EXPECT_EQ(parseSliderValue(p.text, p.min, p.max, p.step), p.value) << p.text;

  EXPECT_EQ(valueToRot(50, 0, 100), 150);
  EXPECT_EQ(valueToRot(-12, -12, 12), 0);
  // A range of zero width gives 0 instead of dividing by zero.
  EXPECT_EQ(valueToRot(5, 5, 5), 0);
}

TEST(UserSlotsFilter, OnlyTheSlotsThePedalHas) {
  // The IR ids have a gap: 416 to 420 are the first five slots, 421 is no slot, and 422 is slot 5.
  // Clone slots start at 901, so 900 is an ordinary id. Ids that are not slots, and empty entries,
  // pass through whatever the two counts are.
  const Ids ids = {101, 416, 420, 421, 422, 426, std::nullopt, 900, 901, 905, 906, 910};
  EXPECT_EQ(UserSlots::filter(ids, 5, 5), (Ids{101, 416, 420, 421, std::nullopt, 900, 901, 905}));
  EXPECT_EQ(UserSlots::filter(ids, 10, 10), ids);
  EXPECT_EQ(UserSlots::filter(ids, 0, 0), (Ids{101, 421, std::nullopt, 900}));
  EXPECT_EQ(UserSlots::irSlotOf(422), 5);
  EXPECT_FALSE(UserSlots::irSlotOf(421));
  EXPECT_EQ(UserSlots::cloneSlotOf(910), 9);
}

TEST(Names, SearchAndDisplayNames) {
  const PresetRef f03{PresetBank::factory, 3};
  const std::map<PresetRef, std::string> names = {{f03, "Lead"}};
  // The query is searched in label and name joined by a space, which is why "3 le" finds "F03
  // Lead". Case and outer spaces are ignored, and a blank query matches.
  for (const char* query : {"f03", "lead", "3 le", "  LEAD ", "", "   "}) {
    EXPECT_TRUE(presetMatchesQuery(f03, query, names)) << "'" << query << "'";
  }
  EXPECT_FALSE(presetMatchesQuery(f03, "p03", names));
  EXPECT_FALSE(presetMatchesQuery({PresetBank::user, 3}, "lead", names));
  EXPECT_TRUE(presetMatchesQuery({PresetBank::user, 3}, "p03", names)) << "a preset without a name by its label";

  const EffectLibrary library({{416, "User IR 1", "", {}}, {701, "Pure", "", {}}});
  const std::map<std::int64_t, std::string> user = {{416, "Room Mic"}};
  // The user's name is preferred, then the library's, and an id found in neither is shown as its
  // number.
  EXPECT_EQ(effectDisplayName(416, library, user), "Room Mic");
  EXPECT_EQ(effectDisplayName(701, library, user), "Pure");
  EXPECT_EQ(effectDisplayName(999, library, user), "#999");
}

}  // namespace
}  // namespace zumbralo
