/*
 * Checks how the NAM edition is recognised from the pedal's info, and what the editor derives from
 * that. The version text and the caps2 bits decide together whether the engine is there. The
 * version numbers then choose between two sets of themes, and further bits or a tag in the version
 * turn on the optional blocks. The sampling rate comes from the info's settings instead, and the
 * labels and model names are made from plain text. The tests build their own info and share no
 * state, so they can run in any order.
 */
#include "zumbralo/model/nam_edition.h"

#include <gtest/gtest.h>

#include "zumbralo/qor/qor_info.h"

namespace zumbralo {
namespace {

using Numbers = std::optional<std::vector<int>>;

// With caps2 left at 0, the version text alone has to make the edition.
QorInfo info(std::string version, std::uint32_t caps2 = 0) {
  QorInfo i;
  i.version = std::move(version);
  i.caps2 = caps2;
  return i;
}

TEST(NamEdition, TheEngineBitOrANamTagMakesTheEdition) {
  EXPECT_FALSE(namEngineOf(std::optional<QorInfo>()));
  EXPECT_TRUE(namEngineOf(std::optional(info("CV-Qor1.5", 0x1000))));
  // Spaces around the text and the case of the letters do not matter. The tag may follow a hyphen,
  // but after another letter, as in XNAM2, it does not count.
  EXPECT_TRUE(namEngineOf(std::optional(info("  cv-qor-nam1.0 "))));
  EXPECT_FALSE(namEngineOf(std::optional(info("XNAM2"))));
  // These two bits stand for optional blocks and do not make the edition by themselves.
  EXPECT_FALSE(namEngineOf(std::optional(info("CV-Qor1.5", 0x2000 | 0x4000))));
}

TEST(NamEdition, VersionNumbersFollowTheLastNam) {
  struct Case {
    const char* text;
    Numbers expected;
  };
  // Digits must follow the last NAM directly, and at least two parts are needed. A trailing dot is
  // dropped, so "NAM1.2." gives 1 and 2. When the last NAM has no number, an earlier one is not
  // used instead: "NAM2.0-NAM" gives nothing.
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
  // This is one more than the largest 32-bit int, the value the table above still accepts. The
  // number in the next check does not fit 64 bits either, and both give no version instead of a
  // wrapped one.
  EXPECT_EQ(namVersionNumbers("NAM2147483648.0"), std::nullopt);
  EXPECT_EQ(namVersionNumbers("NAM1.99999999999999999999999"), std::nullopt);
  EXPECT_FALSE(namCvThemesOf(std::optional(info("CV-NAM99999999999.1"))));
}

TEST(NamEdition, CinderVaneThemesFromNamVersionOne) {
  EXPECT_FALSE(namCvThemesOf(std::optional<QorInfo>()));
  EXPECT_FALSE(namCvThemesOf(std::optional(info("CV-NAM0.9"))));
  EXPECT_TRUE(namCvThemesOf(std::optional(info("CV-NAM1.0"))));
  EXPECT_FALSE(namCvThemesOf(std::optional(info("CV-NAM", 0x1000)))) << "no version: the colourways";
  // Bit 0x1000 makes this the edition, so the number is used although the tag stands after another
  // word.
  EXPECT_TRUE(namCvThemesOf(std::optional(info("build NAM2.1", 0x1000))));
  EXPECT_FALSE(namCvThemesOf(std::optional(info("CV-Qor1.5")))) << "not the NAM edition";
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

QorInfo infoWith(std::string version, std::uint32_t caps2) {
  QorInfo i;
  i.version = std::move(version);
  i.caps2 = caps2;
  return i;
}

TEST(NamFeatures, TheOptionalBlocksCountOnlyOnTheEngine) {
  struct Case {
    // The bit 0x2000 adds the delay and reverb and 0x4000 the IR block, but both count only when
    // the engine is there. A NAMFX tag stands for the first without any bit.
    const char* version;
    std::uint32_t caps2;
    bool fx, ir;
  };
  const Case cases[] = {
      {"CV-Qor1.5", 0x2000, false, false},  // the normal firmware's four Global EQ slots
      {"CV-Qor1.5", 0x4000, false, false},
      {"CV-NAM1.0", 0x2000, true, false},
      {"CV-Qor1.5", 0x1000 | 0x4000, false, true},
      {"CV-NAMFX1.0", 0, true, false},
      {" cv-namfx1.0 ", 0, true, false},
      {"NAMFX2.0", 0, true, false},
      {"CVNAMFX1.0", 0x1000, false, false},  // NAMFX neither first nor after a hyphen
      {"CV-NAM1.0", 0x6000, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::optional<QorInfo> i = infoWith(c.version, c.caps2);
    EXPECT_EQ(namFxOf(i), c.fx);
    EXPECT_EQ(namIrOf(i), c.ir);
  }
  EXPECT_FALSE(namFxOf(std::optional<QorInfo>()));
  EXPECT_FALSE(namIrOf(std::optional<QorInfo>()));
}

TEST(NamFeatures, ThemesFollowTheBuildAndThemeFiveIsMossLcd) {
  // A theme's number is its position in this list, and the swatches below have the same length and
  // order.
  const std::vector<std::string> colourways{"Black", "Gray", "T White", "Pink", "Purple", "T Black", "T Green", "Red White"};
  EXPECT_EQ(namThemeNamesOf(std::optional<QorInfo>()), colourways);
  EXPECT_EQ(namThemeNamesOf(std::optional(infoWith("CV-NAM0.9", 0))), colourways);
  const std::vector<std::string> cv = namThemeNamesOf(std::optional(infoWith("CV-NAM1.0", 0)));
  EXPECT_EQ(cv, (std::vector<std::string>{"Default", "Amber CRT", "Tube Amp", "Synthwave", "Stage Hi-Contrast", "Moss LCD"}));
  const auto swatches = namThemeSwatchesOf(std::optional(infoWith("CV-NAM1.0", 0)));
  ASSERT_EQ(swatches.size(), 6u);
  EXPECT_EQ(swatches[5], (std::pair<std::uint32_t, std::uint32_t>{0xFF083808, 0xFF8CAE08}));
  EXPECT_EQ(namThemeSwatchesOf(std::optional<QorInfo>()).size(), 8u);
  EXPECT_EQ(namThemeSwatchesOf(std::optional<QorInfo>())[7], (std::pair<std::uint32_t, std::uint32_t>{0xFF2E1210, 0xFFE3665B}));

  // The second argument is the number of themes, so 7 is valid with eight themes while 6 is
  // refused with six. The theme is the last byte of the message.
  EXPECT_EQ(namThemeWrite(0, 6), (Bytes{0x11, 0x2A, 0x01, 0x00}));
  EXPECT_EQ(namThemeWrite(7, 8), (Bytes{0x11, 0x2A, 0x01, 0x07}));
  for (int bad : {6, -1}) {
    // The exception is caught by hand because its text is checked too; when nothing is thrown,
    // ADD_FAILURE reports it.
    try {
      namThemeWrite(bad, 6);
      ADD_FAILURE() << bad;
    } catch (const RangeError& e) {
      EXPECT_NE(std::string(e.what()).find("theme"), std::string::npos) << e.what();
    }
  }
}

// The info's settings as the Qor info gives them (that library is above this one).
struct SettingsInfo {
  std::vector<std::pair<int, int>> settings;
  // Returns the first entry with this id, and nothing when there is none, which the rate check
  // treats differently from a stored 0.
  std::optional<int> setting(int id) const {
    for (const auto& [key, value] : settings) {
      if (key == id) return value;
    }
    return std::nullopt;
  }
};

TEST(NamFeatures, TheEngineRunsAt44kOnlyWithSettingFiveAtZero) {
  struct Case {
    std::optional<SettingsInfo> info;
    const char* label;
  };
  const Case cases[] = {
      {std::nullopt, "48 kHz"},
      {SettingsInfo{}, "48 kHz"},
      {SettingsInfo{{{1, 0}, {5, 0}}}, "44.1 kHz"},
      {SettingsInfo{{{5, 1}}}, "48 kHz"},
      {SettingsInfo{{{5, 2}}}, "48 kHz"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(namEngineRateLabel(c.info), c.label);
    // One side is made a std::string because comparing two char pointers would compare addresses
    // and not the text.
    EXPECT_EQ(namEngineIs48k(c.info), std::string(c.label) == "48 kHz");
  }
}

TEST(NamNames, EditionLabelsAndModelNamesOfFiles) {
  struct Label {
    const char* text;
    const char* label;
  };
  // The label uses the first NAM that has a number after it, even past a space or tab, and one
  // part is enough. So "CV-NAM0.9-NAM2.0" reads 0.9 here, while namVersionNumbers takes the last.
  for (const Label& c : {Label{"CV-NAM1.0", "NAM Qor 1.0"}, Label{"NAM 1.0", "NAM Qor 1.0"},
                         Label{"nam\t2", "NAM Qor 2"}, Label{"CV-NAM0.9-NAM2.0", "NAM Qor 0.9"},
                         Label{"NAMX-nam1.2.3.", "NAM Qor 1.2.3"}, Label{"CV-NAM", "NAM Qor"}, Label{"", "NAM Qor"},
                         Label{"Qor1.5", "NAM Qor"}}) {
    EXPECT_EQ(namEditionLabel(c.text), c.label) << c.text;
  }
  EXPECT_EQ(namVersionNumbers("NAM 1.0"), std::nullopt) << "the label finds what the numbers do not";

  struct File {
    const char* path;
    const char* name;
  };
  // Both kinds of slash end the folder part, and the extension is dropped unless it is the whole
  // name. Underscores become spaces, quotes and backticks go, and the ends are trimmed. The last
  // case is cut to 30 characters after its leading space is gone: 10 + 1 + 10 + 1 + 8.
  for (const File& c : {File{"C:\\Users\\me\\models\\my_amp.take2.nam", "my amp.take2"},
                        File{"/home/me/.nam", ".nam"}, File{"plain", "plain"}, File{"dir/a_b_", "a b"},
                        File{"x/\"quoted\"`.nam", "quoted"}, File{"d/", ""},
                        File{"/m/_0123456789_0123456789_0123456789_.nam", "0123456789 0123456789 01234567"}}) {
    EXPECT_EQ(namNameOfFile(c.path), c.name) << c.path;
  }
}

}  // namespace
}  // namespace zumbralo
