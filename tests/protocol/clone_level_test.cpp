#include "zumbralo/protocol/clone_level.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace zumbralo {
namespace {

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
  EXPECT_EQ(huge.size(), 2 + 300 + 3u);
}

TEST(FormatDb, WritesAPointWhateverTheLocale) {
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

}  // namespace
}  // namespace zumbralo
