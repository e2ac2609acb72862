/*
 * Pins how replies from the tone service become values, and how those values are labelled,
 * filtered and named for a slot. Parsing is lenient: missing or wrongly typed fields become
 * defaults or empty optionals and do not throw. The later helpers build on that, as the filter
 * reads the parsed format and download address, and the slot name falls back from model name to
 * title to tone id. Most cases are tables of input and expected result, traced by input on
 * failure.
 */
#include "zumbralo/t3k/t3k_models.h"

#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

namespace zumbralo {
namespace {

using nlohmann::json;

TEST(T3kTone, ReadsLenientlyWithDefaults) {
  // The id arrives as text and is still read as a number. With no format field, the platform
  // stands in for it in lower case.
  const T3kTone tone = T3kTone::fromJson(json::parse(R"({"id": "42", "platform": "NAM"})"));
  EXPECT_EQ(tone.id, 42);
  EXPECT_EQ(tone.title, "Untitled tone");
  EXPECT_EQ(tone.format, "nam");
  EXPECT_EQ(tone.user.name(), "unknown");
  // Without an address in the reply, the page address is built from the id.
  EXPECT_EQ(tone.pageUrl(), t3kTonePage(42));

  struct Case {
    const char* reply;
    std::int64_t id;
    std::string title;
    std::string format;
  };
  // An id of 7.9 is cut to 7 and " -3 " is read after trimming, while "4x", 1e300 and a list give
  // 0. A blank title counts as missing, but " Plexi " keeps its spaces. A format beats the
  // platform unless it is blank.
  const Case cases[] = {
      {R"({"id": 7.9, "title": "  ", "format": "IR", "platform": "nam"})", 7, "Untitled tone", "ir"},
      {R"({"id": " -3 ", "title": " Plexi ", "format": " ", "platform": "Proteus"})", -3, " Plexi ", "proteus"},
      {R"({"id": "4x", "format": 5})", 0, "Untitled tone", ""},
      {R"({"id": 1e300})", 0, "Untitled tone", ""},
      {R"({"id": [1], "title": 3})", 0, "Untitled tone", ""},
      {R"([1, 2])", 0, "Untitled tone", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const T3kTone read = T3kTone::fromJson(json::parse(c.reply));
    EXPECT_EQ(read.id, c.id);
    EXPECT_EQ(read.title, c.title);
    EXPECT_EQ(read.format, c.format);
  }
}

TEST(T3kTone, NamesItsCreator) {
  EXPECT_EQ(T3kTone::fromJson(json::parse(R"({"user": null})")).user.name(), "unknown");
  const T3kTone tone =
      T3kTone::fromJson(json::parse(R"({"url": "https://x.example.com/t", "user": {"username": "ann1", "display_name": "Ann"}})"));
  EXPECT_EQ(tone.user.name(), "Ann");
  EXPECT_EQ(tone.pageUrl(), "https://x.example.com/t");
  // The display name comes first, then the username, then "unknown"; a blank display name is
  // skipped like a missing one.
  EXPECT_EQ(T3kUser::fromJson(json::parse(R"({"username": "ann1", "display_name": " "})")).name(), "ann1");
  EXPECT_EQ(T3kUser::fromJson(json::parse(R"({"username": 3})")).name(), "unknown");
}

TEST(T3kModel, ReadsSizeAndArchitectureVersion) {
  // A numeric version is kept as the text "2", yet a numeric size is dropped, since size is taken
  // only as text.
  const T3kModel numbered = T3kModel::fromJson(json::parse(R"({"architecture_version": 2, "size": 5})"));
  EXPECT_EQ(numbered.architectureVersion, "2");
  EXPECT_EQ(numbered.size, std::nullopt);
  EXPECT_EQ(numbered.name, "Model");
  EXPECT_EQ(numbered.downloadUrl, "");
  const T3kModel named = T3kModel::fromJson(
      json::parse(R"({"name": "A", "model_url": "https://d.example.com/a", "size": "standard", "architecture_version": null})"));
  EXPECT_EQ(named.architectureVersion, std::nullopt);
  EXPECT_EQ(named.size, "standard");
  EXPECT_EQ(named.downloadUrl, "https://d.example.com/a");
  EXPECT_EQ(T3kModel::fromJson(json::parse(R"({"architecture_version": " "})")).architectureVersion, std::nullopt);
}

TEST(T3kLicense, LabelsAndLinks) {
  const std::string page = "https://x.example.com/tones/1";
  struct Case {
    std::optional<std::string> code;
    std::string label;
    bool toTonePage;
  };
  // Codes match after trimming and without regard to case, and "cco" is accepted as a second
  // spelling of "cc0". A code outside the table is shown in capitals, and like a missing or blank
  // one it links to the tone page.
  const Case cases[] = {
      {" CC-BY ", "CC BY 4.0", false},    {"cc-by-sa", "CC BY-SA 4.0", false}, {"cc-by-nc", "CC BY-NC 4.0", false},
      {"cc-by-nc-sa", "CC BY-NC-SA 4.0", false}, {"cc-by-nd", "CC BY-ND 4.0", false},
      {"cc-by-nc-nd", "CC BY-NC-ND 4.0", false}, {"cco", "CC0 1.0 (public domain)", false},
      {"CC0", "CC0 1.0 (public domain)", false}, {"t3k", "T3K license", true},
      {"mit", "MIT", true},                {std::nullopt, "license not stated", true},
      {"  ", "license not stated", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.value_or("(none)"));
    const T3kLicense license = T3kLicense::of(c.code, page);
    EXPECT_EQ(license.label, c.label);
    // Compared with a flag, so the Creative Commons rows also prove that their link is not the
    // tone page.
    EXPECT_EQ(license.link == page, c.toTonePage);
  }
  EXPECT_TRUE(T3kLicense::of("cc-by").link.ends_with("/licenses/by/4.0/"));
  EXPECT_TRUE(T3kLicense::of("cc0").link.ends_with("/publicdomain/zero/1.0/"));
  EXPECT_EQ(T3kLicense::of("cco"), T3kLicense::of("cc0"));
  // With no tone page given, a license without a link of its own falls back to the home page.
  EXPECT_EQ(T3kLicense::of("mit").link, t3kHomePage());
}

TEST(T3kFormatLabel, NamesTheKnownFormats) {
  // An unknown format is shown as it came; only the empty one gets a text of its own.
  const std::pair<std::string, std::string> cases[] = {
      {"nam", "NAM"}, {"ir", "IR"}, {"aida-x", "AIDA-X"}, {"aa-snapshot", "AA snapshot"},
      {"proteus", "Proteus"}, {"", "unknown format"}, {"NAM", "NAM"}, {"other", "other"},
  };
  for (const auto& [format, label] : cases) {
    EXPECT_EQ(t3kFormatLabel(format), label) << format;
  }
}

TEST(T3kFilterModels, KeepsWhatTheSlotKindTakes) {
  T3kTone nam;
  nam.format = "nam";
  T3kTone ir;
  ir.format = "ir";
  const T3kModel plain{"plain", "https://d.example.com/1", std::nullopt, std::nullopt};
  // The architecture version decides by slot kind: a versioned model is kept for a clone slot and
  // dropped for an impulse response slot.
  const T3kModel versioned{"versioned", "https://d.example.com/2", std::nullopt, "2"};
  const T3kModel noUrl{"no url", "", std::nullopt, std::nullopt};
  const std::vector<T3kModel> all = {plain, versioned, noUrl};
  // The tone's format is checked before its models matter: a mismatch with the slot kind empties
  // the list even for models that could be downloaded.
  EXPECT_TRUE(t3kFilterModels(ir, {plain, versioned}, QorKind::clone).empty());
  EXPECT_TRUE(t3kFilterModels(nam, all, QorKind::ir).empty());
  EXPECT_EQ(t3kFilterModels(nam, all, QorKind::clone), (std::vector<T3kModel>{plain, versioned}));
  EXPECT_EQ(t3kFilterModels(ir, all, QorKind::ir), (std::vector<T3kModel>{plain}));
}

TEST(T3kSlotName, FitsTheNameToThePedal) {
  struct Case {
    std::string modelName;
    std::string title;
    int limit;
    std::string expected;
  };
  // One extension is removed whatever its case, so "cab.wav.wav" keeps its first ".wav".
  // Characters the pedal cannot show are dropped, not replaced, and runs of spaces shrink to one.
  // Cutting comes before the last trim: "Twin Reverb Deluxe" at 5 is "Twin " and ends as "Twin".
  // If nothing is left of the model name the title is used, and after that the tone id, as in
  // "TONE3000 77".
  const Case cases[] = {
      {"Twin Reverb.NAM", "t", 10, "Twin Rever"},
      {"My  amp  capture.json", "t", 32, "My amp capture"},
      {"Tab\there", "t", 32, "Tabhere"},
      {"Twin Reverb Deluxe", "t", 5, "Twin"},
      {"cab.wav.wav", "t", 32, "cab.wav"},
      {"  ", "Title Name", 32, "Title Name"},
      {"\xc3\xa9\xc3\xa9", " Fallback ", 32, "Fallback"},
      {"\xc3\xa9\xc3\xa9", "\xe2\x80\x94", 32, "TONE3000 77"},
      {".nam", "x\"y`z", 32, "xyz"},
      {"abc", "t", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modelName);
    T3kTone tone;
    tone.id = 77;
    tone.title = c.title;
    T3kModel model;
    model.name = c.modelName;
    EXPECT_EQ(t3kSlotName(tone, model, c.limit), c.expected);
  }
}

}  // namespace
}  // namespace zumbralo
