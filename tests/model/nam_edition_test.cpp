#include "zumbralo/model/nam_edition.h"

#include <gtest/gtest.h>

#include "zumbralo/qor/qor_info.h"

namespace zumbralo {
namespace {

using Numbers = std::optional<std::vector<int>>;

QorInfo info(std::string version, std::uint32_t caps2 = 0) {
  QorInfo i;
  i.version = std::move(version);
  i.caps2 = caps2;
  return i;
}

TEST(NamEdition, TheEngineBitOrANamTagMakesTheEdition) {
  EXPECT_FALSE(namEngineOf(std::optional<QorInfo>()));
  EXPECT_TRUE(namEngineOf(std::optional(info("CV-Qor1.5", 0x1000))));
  EXPECT_TRUE(namEngineOf(std::optional(info("  cv-qor-nam1.0 "))));
  EXPECT_FALSE(namEngineOf(std::optional(info("XNAM2"))));
  EXPECT_FALSE(namEngineOf(std::optional(info("CV-Qor1.5", 0x2000 | 0x4000))));
}

TEST(NamEdition, VersionNumbersFollowTheLastNam) {
  struct Case {
    const char* text;
    Numbers expected;
  };
  const Case cases[] = {
      {"NAM1.2.3", std::vector{1, 2, 3}},
      {"cv-nam1.0", std::vector{1, 0}},
      {"NAM0.9-NAM2.0", std::vector{2, 0}},
      {"NAM2.0-beta", std::vector{2, 0}},
      {"NAM1.2.", std::vector{1, 2}},
      {"NAM1", std::nullopt},
      {"NAM1.", std::nullopt},
      {"NAM-1.0", std::nullopt},
      {"NAM 1.0", std::nullopt},
      {"NAM.1.0", std::nullopt},
      {"NAM2.0-NAM", std::nullopt},
      {"Qor1.5", std::nullopt},
      {"", std::nullopt},
      {"NAM2147483647.0", std::vector{2147483647, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(namVersionNumbers(c.text), c.expected);
  }
}

TEST(NamEdition, APartTooLargeForAnIntGivesNoVersion) {
  EXPECT_EQ(namVersionNumbers("NAM2147483648.0"), std::nullopt);
  EXPECT_EQ(namVersionNumbers("NAM1.99999999999999999999999"), std::nullopt);
  EXPECT_FALSE(namCvThemesOf(std::optional(info("CV-NAM99999999999.1"))));
}

TEST(NamEdition, CinderVaneThemesFromNamVersionOne) {
  EXPECT_FALSE(namCvThemesOf(std::optional<QorInfo>()));
  EXPECT_FALSE(namCvThemesOf(std::optional(info("CV-NAM0.9"))));
  EXPECT_TRUE(namCvThemesOf(std::optional(info("CV-NAM1.0"))));
  EXPECT_FALSE(namCvThemesOf(std::optional(info("CV-NAM", 0x1000)))) << "no version: the colourways";
  EXPECT_TRUE(namCvThemesOf(std::optional(info("build NAM2.1", 0x1000))));
  EXPECT_FALSE(namCvThemesOf(std::optional(info("CV-Qor1.5")))) << "not the NAM edition";
}

}  // namespace
}  // namespace zumbralo
