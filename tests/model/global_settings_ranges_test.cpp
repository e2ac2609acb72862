// The spans the global settings rows offer, as a restore checks a file's values against them.
#include "zumbralo/model/global_settings_ranges.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zumbralo {
namespace {

// The range depends on the key and, for two of the keys, on one more argument: the jack type for
// expFsTarget and the steps flag for backlight. Keys without a range, the empty one included, give
// nullopt.
TEST(GlobalSettingRangeTest, EachRowsSpanByKeyJackTypeAndBrightnessSteps) {
  using R = GlobalSettingRange;
  struct Case {
    const char* key;
    int jackType;
    bool steps;
    std::optional<R> range;
  };
  // With jack type 0, expFsTarget indexes the 8 expression targets, so it ends at 7; with types 1
  // and 2 it indexes the 18 footswitch functions and ends at 17. expFsTarget2 spans the functions
  // even at type 0.
  const Case cases[] = {
      {"inputLevel", 0, false, R{-20, 20}},   {"monitorLevel", 0, false, R{-20, 20}},
      {"mode", 0, false, R{0, 1}},            {"reamp", 0, false, R{0, 1}},
      {"battOnly", 0, false, R{0, 1}},        {"expFsType", 0, false, R{0, 2}},
      {"expFsTarget", 0, false, R{0, 7}},     {"expFsTarget", 1, false, R{0, 17}},
      {"expFsTarget", 2, false, R{0, 17}},    {"expFsTarget2", 0, false, R{0, 17}},
      {"backlight", 0, false, R{10, 100}},    {"backlight", 0, true, R{1, 10}},
      {"globalVolume", 0, false, std::nullopt}, {"eco", 0, false, std::nullopt},
      {"", 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " type " + std::to_string(c.jackType) + (c.steps ? " steps" : ""));
    EXPECT_EQ(globalSettingRange(c.key, c.jackType, c.steps), c.range);
  }
  const R levels = kGlobalLevelRange;
  // Both ends belong to the range.
  EXPECT_TRUE(levels.contains(-20));
  EXPECT_TRUE(levels.contains(20));
  EXPECT_FALSE(levels.contains(21));
  EXPECT_EQ(kGlobalExpTargets.size(), 8u);
  EXPECT_EQ(kGlobalFootswitchFunctions.size(), 18u);
}

}  // namespace
}  // namespace zumbralo
