/*
 * Checks the rules behind the community page without building any page. A three-preset sample goes
 * through communityFiltered, communityGenres and communityAuthors, and single presets go through
 * communityAuthorLink. Results are compared as ids or labels, so both the choice and the order are
 * fixed.
 */
#include "zumbralo/qor/community/community_page.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zumbralo::community_page_rules_test {
namespace {

// The name is derived from the id, so a search for "name b" can find only preset b, while "name"
// finds the whole sample.
CommunityPreset presetOf(std::string id, std::string author, std::vector<std::string> genres,
                         DeviceModel pedal = DeviceModel::cinderVane) {
  CommunityPreset preset;
  preset.id = id;
  preset.name = "Name " + id;
  preset.author = std::move(author);
  preset.genres = std::move(genres);
  preset.pedal = pedal;
  return preset;
}

// Reduces the listed pointers to ids, which compare by value and keep the order of the list.
std::vector<std::string> idsOf(const std::vector<const CommunityPreset*>& listed) {
  std::vector<std::string> ids;
  for (const CommunityPreset* preset : listed) ids.push_back(preset->id);
  return ids;
}

// Presets a and c differ in author only by case and share the genre "rock". The tuning, voicedFor
// and controls of c hold words found nowhere else in the sample, so a search that looked there
// would show.
CommunityCatalog sample() {
  CommunityCatalog catalog;
  catalog.presets = {presetOf("a", "Mira", {"rock", "Blues"}), presetOf("b", "Unknown", {"ambient"}, DeviceModel::emberCrate),
                     presetOf("c", "mira", {"rock"}, DeviceModel::torvane2)};
  catalog.presets[0].guitar = "Tele";
  catalog.presets[1].description = "Wide Shimmer pad";
  catalog.presets[2].tuning = "Drop D";
  catalog.presets[2].voicedFor = "headphones";
  catalog.presets[2].controls = "FS2 delay";
  return catalog;
}

// The search text is trimmed and case is ignored; blanks alone list everything. "drop d",
// "headphones" and "fs2" are in preset c but in fields that are not searched, so they find
// nothing. "unknown" does find the author text of b.
TEST(CommunityPageRules, TheSearchLooksAtNameAuthorGenresGuitarAndDescriptionInAnyCase) {
  const CommunityCatalog catalog = sample();
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"", {"a", "b", "c"}},        {"   ", {"a", "b", "c"}},   {"NAME B", {"b"}},     {"MIRA", {"a", "c"}},
      {"blues", {"a"}},             {"  tele ", {"a"}},         {"shimmer", {"b"}},    {"drop d", {}},
      {"headphones", {}},           {"fs2", {}},                {"rock", {"a", "c"}},  {"unknown", {"b"}},
  };
  for (const auto& [search, ids] : cases) {
    EXPECT_EQ(idsOf(communityFiltered(catalog, {.search = search, .pedal = {}, .genre = {}, .author = {}})), ids)
        << search;
  }
}

// Unlike the search, the pedal, genre and author filters compare exactly, so "Rock" lists nothing.
// "ambient" fits b and "Mira" fits a, but no preset fits both. In the last case the search keeps
// all three and the other filters leave c.
TEST(CommunityPageRules, EveryFilterMustHoldAndMatchesExactly) {
  const CommunityCatalog catalog = sample();
  struct Case {
    CommunityFilter filter;
    std::vector<std::string> ids;
  };
  const std::vector<Case> cases{
      {{.search = {}, .pedal = DeviceModel::emberCrate, .genre = {}, .author = {}}, {"b"}},
      {{.search = {}, .pedal = {}, .genre = "rock", .author = {}}, {"a", "c"}},
      {{.search = {}, .pedal = {}, .genre = "Rock", .author = {}}, {}},
      {{.search = {}, .pedal = {}, .genre = {}, .author = "Mira"}, {"a"}},
      {{.search = {}, .pedal = {}, .genre = "ambient", .author = "Mira"}, {}},
      {{.search = "name", .pedal = DeviceModel::torvane2, .genre = "rock", .author = "mira"}, {"c"}},
  };
  for (const Case& c : cases) EXPECT_EQ(idsOf(communityFiltered(catalog, c.filter)), c.ids);
}

// Capitals sort before small letters by character code, which puts "Blues" ahead of "ambient".
// "rock" is in two presets and listed once, while "Mira" and "mira" stay two authors, in line with
// the exact author filter.
TEST(CommunityPageRules, OffersEachGenreAndAuthorOnceInCharacterCodeOrder) {
  const CommunityCatalog catalog = sample();
  EXPECT_EQ(communityGenres(catalog), (std::vector<std::string>{"Blues", "ambient", "rock"}));
  EXPECT_EQ(communityAuthors(catalog), (std::vector<std::string>{"Mira", "Unknown", "mira"}));
  EXPECT_TRUE(communityGenres(CommunityCatalog{}).empty());
}

TEST(CommunityPageRules, ShowsOnlyWebLinksWithAHostUnderTheirLabelOrHost) {
  struct Case {
    std::optional<std::string> link;
    std::optional<std::string> label;
    std::optional<std::string> shown;
  };
  const std::vector<Case> cases{
      {"https://www.mira.example/presets?x=1", std::nullopt, "mira.example"},
      {"http://m.tube.example/c/mira", std::nullopt, "tube.example"},
      {"https://open.music.example/artist", std::nullopt, "music.example"},
      {"https://mira.example", "Mira's page", "Mira's page"},
      {"HTTPS://WWW.Mira.example/", std::nullopt, "mira.example"},
      {"ftp://mira.example/file", std::nullopt, std::nullopt},
      {"javascript:alert(1)", "click", std::nullopt},
      {"mira.example/presets", std::nullopt, std::nullopt},
      {"https://", std::nullopt, std::nullopt},
      {"file:///etc/passwd", std::nullopt, std::nullopt},
      {std::nullopt, "label only", std::nullopt},
  };
  for (const Case& c : cases) {
    CommunityPreset preset;
    preset.authorLink = c.link;
    preset.authorLinkLabel = c.label;
    const std::optional<CommunityAuthorLink> link = communityAuthorLink(preset);
    EXPECT_EQ(link ? std::optional<std::string>(link->label) : std::nullopt, c.shown) << c.link.value_or("<none>");
  }
}

}  // namespace
}  // namespace zumbralo::community_page_rules_test
