/*
 * Checks the path of a shared preset from catalogue text to downloaded document.
 * CommunityCatalog::parse turns the text into a catalogue or nothing, CommunityPreset::fromJson
 * keeps or drops an entry, resolve turns an entry's file into a full URL, and
 * fetchCommunityPresetDoc asks a fetcher for the bytes, holds them against the entry's digest and
 * reads them as JSON. The entry tests start from one valid entry and change parts of it, so a
 * refusal points at the changed part. The download tests use a fixture that serves bytes from
 * memory and records the URLs asked for.
 */
#include "zumbralo/qor/community/community_catalog.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <nlohmann/json.hpp>

#include "tests/support/task_outcome.h"

namespace zumbralo::community_catalog_test {
namespace {

using Json = nlohmann::json;

// The last path segment is the catalogue itself, so a relative file resolves under app/community/
// and not under the catalogue's own name.
const QUrl kCatalogUrl("https://site.example/app/community/catalog.json");

// Builds catalogue text around the given presets. A discarded schema stands for "leave the key
// out", because a null would still be written as a value.
std::string catalogText(const Json& presets, const Json& schema = 1) {
  Json root{{"type", "helvaran-qor-community-catalog"}, {"presets", presets}};
  if (!schema.is_discarded()) root["schema"] = schema;
  return root.dump();
}

// A valid entry with the keys of extra laid over it: a known key is replaced, a new one is added.
// It cannot take a key away, so tests for a missing key erase it from the result.
Json entry(Json extra = Json::object()) {
  Json value{{"id", "warm-lead"}, {"name", "Warm Lead"}, {"pedal", "CV"}, {"file", "presets/warm.json"},
             {"sha256", "ab12"}};
  for (auto& [key, item] : extra.items()) value[key] = item;
  return value;
}

// Gives nullopt when the changed entry is refused. Tests that go straight through -> therefore
// rely on the entry being accepted.
std::optional<CommunityPreset> presetOf(Json extra) { return CommunityPreset::fromJson(entry(std::move(extra))); }

TEST(CommunityCatalogParse, TakesOnlyTheCatalogueTypeAndASchemaUpToOne) {
  struct Case {
    const char* what;
    std::string text;
    bool taken;
  };
  // A discarded value is its own kind in nlohmann::json and differs from null, which is why
  // catalogText can use it as a marker.
  const Json none = Json(Json::value_t::discarded);
  // The schema must be written as an integer: 1.0 equals 1 as a number but is dumped with its
  // fraction, read back as a float and refused. The array case wraps an otherwise good root, so
  // only the outer type can refuse it.
  const std::vector<Case> cases{
      {"schema 0", catalogText(Json::array(), 0), true},
      {"schema 1", catalogText(Json::array(), 1), true},
      {"schema 2", catalogText(Json::array(), 2), false},
      {"schema 1.0", catalogText(Json::array(), 1.0), false},
      {"schema \"1\"", catalogText(Json::array(), "1"), false},
      {"no schema", catalogText(Json::array(), none), false},
      {"another type", R"({"type": "helvaran-qor-community", "schema": 1, "presets": []})", false},
      {"no type", R"({"schema": 1, "presets": []})", false},
      {"an array", R"([{"type": "helvaran-qor-community-catalog", "schema": 1}])", false},
      {"not JSON", R"({"type": "helvaran-qor-community-catalog", "schema": 1,)", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    const std::optional<CommunityCatalog> catalog = CommunityCatalog::parse(c.text, kCatalogUrl);
    EXPECT_EQ(catalog.has_value(), c.taken) << c.what;
  }
}

// Presets of the wrong type, or none at all, still give a catalogue with its URL set. Only the
// type and schema decide between a catalogue and nullopt, so callers must be ready for an empty
// list.
TEST(CommunityCatalogParse, PresetsThatAreNoArrayMakeAnEmptyCatalogue) {
  for (const char* text : {R"({"type": "helvaran-qor-community-catalog", "schema": 1, "presets": {"a": 1}})",
                           R"({"type": "helvaran-qor-community-catalog", "schema": 1})"}) {
    const std::optional<CommunityCatalog> catalog = CommunityCatalog::parse(text, kCatalogUrl);
    ASSERT_TRUE(catalog) << text;
    EXPECT_TRUE(catalog->presets.empty());
    EXPECT_EQ(catalog->url, kCatalogUrl);
  }
}

// One bad entry must not cost the others. Of the five pushed here, the numeric id, the bare string
// and the blank digest go, and "one" and "two" stay in the order written.
TEST(CommunityCatalogParse, KeepsGoodEntriesInOrderAndDropsBadOnesOneByOne) {
  Json presets = Json::array();
  presets.push_back(entry({{"id", "one"}}));
  presets.push_back(entry({{"id", 7}}));  // a numeric id drops the entry
  presets.push_back("not an object");
  presets.push_back(entry({{"id", "two"}, {"pedal", "Torvane 2"}}));
  presets.push_back(entry({{"id", "three"}, {"sha256", "   "}}));
  Json root{{"type", "helvaran-qor-community-catalog"}, {"schema", 1}, {"presets", presets},
            {"updated", " 2026-12-01 "}};
  const std::optional<CommunityCatalog> catalog = CommunityCatalog::parse(root.dump(), kCatalogUrl);
  ASSERT_TRUE(catalog);
  // An ASSERT, because the lines below index the first two presets.
  ASSERT_EQ(catalog->presets.size(), 2u);
  EXPECT_EQ(catalog->presets[0].id, "one");
  EXPECT_EQ(catalog->presets[1].id, "two");
  EXPECT_EQ(catalog->presets[1].pedal, DeviceModel::torvane2);
  EXPECT_EQ(catalog->updated, " 2026-12-01 ");  // as written

  // An updated value that is no string loses only that field. The catalogue is still returned,
  // which the -> below depends on.
  root["updated"] = 2026;
  EXPECT_EQ(CommunityCatalog::parse(root.dump(), kCatalogUrl)->updated, std::nullopt);
}

// The brackets are balanced and the type and schema are right, so the depth of 100,000 arrays is
// the one reason left to refuse this text.
TEST(CommunityCatalogParse, RefusesNestingBeyondTheLimitWithoutDecodingIt) {
  const std::string deep = "{\"type\": \"helvaran-qor-community-catalog\", \"schema\": 1, \"x\": " +
                           std::string(100'000, '[') + std::string(100'000, ']') + "}";
  EXPECT_FALSE(CommunityCatalog::parse(deep, kCatalogUrl));
  // Brackets inside strings are no nesting.
  Json presets = Json::array({entry({{"description", std::string(500, '[') + "\"{"}})});
  const std::optional<CommunityCatalog> catalog = CommunityCatalog::parse(catalogText(presets), kCatalogUrl);
  ASSERT_TRUE(catalog);
  EXPECT_EQ(catalog->presets.size(), 1u);
}

// pedalOf folds case but does not trim, so "cv" is known while " CV" and "CV " are not. Part of a
// name, such as "Cinder", is not enough, and a value that is no string gives unknown.
TEST(CommunityPresetEntry, ReadsThePedalByItsWholeUpperCasedWord) {
  const std::vector<std::pair<Json, DeviceModel>> cases{
      {"CV", DeviceModel::cinderVane},       {"cv", DeviceModel::cinderVane},
      {"CinderVane", DeviceModel::cinderVane}, {"cinder vane", DeviceModel::cinderVane},
      {"EC", DeviceModel::emberCrate},       {"Ember Crate", DeviceModel::emberCrate},
      {"EMBERCRATE", DeviceModel::emberCrate}, {"t2", DeviceModel::torvane2},
      {"TORVANE2", DeviceModel::torvane2},   {"torvane 2", DeviceModel::torvane2},
      {" CV", DeviceModel::unknown},         {"CV ", DeviceModel::unknown},
      {"Cinder", DeviceModel::unknown},      {"Ember", DeviceModel::unknown},
      {"Torvane", DeviceModel::unknown},     {2, DeviceModel::unknown},
      {nullptr, DeviceModel::unknown},       {Json::array({"CV"}), DeviceModel::unknown},
  };
  for (const auto& [value, pedal] : cases) {
    EXPECT_EQ(CommunityPreset::pedalOf(value), pedal) << value.dump();
    // Ties the two functions together: an entry is accepted exactly when pedalOf knows its pedal,
    // since the rest of the entry is valid.
    EXPECT_EQ(presetOf({{"pedal", value}}).has_value(), pedal != DeviceModel::unknown) << value.dump();
  }
  Json noPedal = entry();
  noPedal.erase("pedal");
  EXPECT_FALSE(CommunityPreset::fromJson(noPedal));
}

// Each required key is tried with a number, a boolean, blanks, null, an array and an object, and
// then left out. None of these is converted to text; the entry is refused.
TEST(CommunityPresetEntry, RequiresItsFourTextsAsStringsWithMoreThanBlanks) {
  for (const char* key : {"id", "name", "file", "sha256"}) {
    for (const Json& bad : {Json(7), Json(true), Json("  \t"), Json(nullptr), Json::array({"x"}), Json::object()}) {
      EXPECT_FALSE(presetOf({{key, bad}})) << key << " " << bad.dump();
    }
    Json missing = entry();
    missing.erase(key);
    EXPECT_FALSE(CommunityPreset::fromJson(missing)) << key;
  }
  EXPECT_FALSE(CommunityPreset::fromJson(Json::array()));
  EXPECT_FALSE(CommunityPreset::fromJson("x"));
}

// Texts lose their outer blanks, and the digest is also put in lower case, so " AB12CDef " is
// stored as "ab12cdef". Absent optional fields split into three kinds: author gets "Unknown", the
// link, its label and audio stay nullopt, and the other texts are empty.
TEST(CommunityPresetEntry, TrimsTextsAndFillsWhatIsAbsent) {
  const std::optional<CommunityPreset> bare = presetOf({{"name", "  Warm Lead "}, {"sha256", " AB12CDef "}});
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, "Warm Lead");
  EXPECT_EQ(bare->sha256, "ab12cdef");
  EXPECT_EQ(bare->author, "Unknown");
  EXPECT_EQ(bare->authorLink, std::nullopt);
  EXPECT_EQ(bare->authorLinkLabel, std::nullopt);
  EXPECT_TRUE(bare->genres.empty());
  EXPECT_EQ(bare->description, "");
  EXPECT_EQ(bare->guitar, "");
  EXPECT_EQ(bare->tuning, "");
  EXPECT_EQ(bare->voicedFor, "");
  EXPECT_EQ(bare->controls, "");
  EXPECT_EQ(bare->audio, std::nullopt);

  // An unusable author counts as an absent one and does not drop the entry, unlike an unusable id
  // or name.
  EXPECT_EQ(presetOf({{"author", "   "}})->author, "Unknown");
  EXPECT_EQ(presetOf({{"author", 12}})->author, "Unknown");
  // fw, added and audioSeconds have no check below; they are here to show that an entry carrying
  // them is still accepted.
  const std::optional<CommunityPreset> full =
      presetOf({{"author", " Mira "}, {"authorLink", " https://www.mira.example/x "}, {"authorLinkLabel", "Mira's"},
                {"description", " Bright. "}, {"guitar", "Strat"}, {"tuning", "Drop D"}, {"controls", "FS1 boost"},
                {"audio", "demo.mp3"}, {"fw", "1.2"}, {"added", "2026"}, {"audioSeconds", 30}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->author, "Mira");
  EXPECT_EQ(full->authorLink, "https://www.mira.example/x");
  EXPECT_EQ(full->authorLinkLabel, "Mira's");
  EXPECT_EQ(full->description, "Bright.");
  EXPECT_EQ(full->guitar, "Strat");
  EXPECT_EQ(full->tuning, "Drop D");
  EXPECT_EQ(full->controls, "FS1 boost");
  EXPECT_EQ(full->audio, "demo.mp3");
}

// Elements that are no string or only blanks are skipped one by one, so four elements leave "rock"
// and "blues". Genres that are no array count as none, and the entry is kept.
TEST(CommunityPresetEntry, KeepsTheStringGenresTrimmedInOrder) {
  EXPECT_EQ(presetOf({{"genres", Json::array({"rock", "  ", 5, "  blues  "})}})->genres,
            (std::vector<std::string>{"rock", "blues"}));
  EXPECT_TRUE(presetOf({{"genres", "rock"}})->genres.empty());
  EXPECT_TRUE(presetOf({{"genres", Json::object({{"a", "rock"}})}})->genres.empty());
}

// The label is built by splitting at commas, trimming, dropping empty parts, replacing known words
// and joining with a middle dot. The first case has four parts, one of them empty, and gives three
// words. Known words match in lower case only: "frfr" becomes "FRFR / PA", but "FRFR" is shown as
// it stands.
TEST(CommunityPresetEntry, ShowsTheVoicedForWordsReadably) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {" headphones , frfr,, amp_input ", "Headphones · FRFR / PA · Amp input"},
      {"amp_fx_return", "Amp FX return"},
      {"FRFR, studio monitors", "FRFR · studio monitors"},
      {"headphones,cab sim,frfr", "Headphones · cab sim · FRFR / PA"},
      {"", ""},
      {" , ", ""},
  };
  for (const auto& [voicedFor, label] : cases) {
    // The field is set directly, past fromJson and its trimming, so voicedForLabel has to cope
    // with the raw blanks itself.
    CommunityPreset preset;
    preset.voicedFor = voicedFor;
    EXPECT_EQ(preset.voicedForLabel(), label) << voicedFor;
  }
}

// Trims and folds case, then compares the whole text, so "standard E" and "Eb standard" count as
// other tunings.
TEST(CommunityPresetEntry, CountsEmptyOrStandardTuningAsStandard) {
  const std::vector<std::pair<std::string, bool>> cases{
      {"", true}, {"standard", true}, {"  STANDARD ", true}, {"Standard", true},
      {"Drop D", false}, {"standard E", false}, {"Eb standard", false},
  };
  for (const auto& [tuning, standard] : cases) {
    CommunityPreset preset;
    preset.tuning = tuning;
    EXPECT_EQ(preset.standardTuning(), standard) << tuning;
  }
}

// Covers the four forms a file can take: relative to the catalogue's folder, climbing out of it
// with "..", from the root of the host, and a full URL, which replaces the catalogue's host as
// well.
TEST(CommunityCatalogResolve, ResolvesFilesAgainstTheCataloguesFolder) {
  CommunityCatalog catalog;
  catalog.url = kCatalogUrl;
  EXPECT_EQ(catalog.resolve("presets/warm.json"), QUrl("https://site.example/app/community/presets/warm.json"));
  // Compared as text, because QUrl's default text form shows the space as a space and not as an
  // escape.
  EXPECT_EQ(catalog.resolve("../shared/a b.json").toString(), "https://site.example/app/shared/a b.json");
  EXPECT_EQ(catalog.resolve("/root.json"), QUrl("https://site.example/root.json"));
  EXPECT_EQ(catalog.resolve("https://cdn.example/p.json"), QUrl("https://cdn.example/p.json"));
}

// ---- the document ----

QByteArray digestOf(const QByteArray& bytes) {
  // toHex writes lower-case digits, the same form fromJson stores.
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Holds a catalogue and one preset, and stands in for the network. A test may change the preset
// before it calls fetch(); served and asked then tell what could be had and what was requested.
class CommunityDocFetch : public ::testing::Test {
 protected:
  CommunityDocFetch() {
    catalog.url = kCatalogUrl;
    preset.id = "warm";
    preset.name = "Warm Lead";
    preset.pedal = DeviceModel::cinderVane;
    preset.file = "presets/warm.json";
  }

  // The document as the fetch of the files served gives it.
  std::shared_ptr<test_support::Outcome<nlohmann::ordered_json>> fetch(const QByteArray& bytes,
                                                                        std::optional<QByteArray> digest = {}) {
    // The bytes are filed under this one URL whatever preset.file says, so pointing the preset
    // elsewhere makes the download fail.
    served[QUrl("https://site.example/app/community/presets/warm.json")] = bytes;
    // Without a digest argument the preset gets the one that fits the bytes, so the digest check
    // passes and a later check can be reached. Passing another digest imitates a file changed
    // since the catalogue was made.
    preset.sha256 = digest.value_or(digestOf(bytes)).toStdString();
    // The fetcher has no co_await and so never suspends; the tests expect the outcome to be done
    // as soon as fetch() returns. It notes the URL before the lookup, so failed requests are
    // listed too.
    BytesFetcher fetcher = [this](QUrl uri) -> QCoro::Task<std::optional<QByteArray>> {
      asked.push_back(uri);
      const auto found = served.find(uri);
      // nullopt is how a fetcher reports a failed download; an empty QByteArray would be a file
      // with no content.
      if (found == served.end()) co_return std::nullopt;
      co_return std::optional<QByteArray>(found->second);
    };
    return test_support::start(fetchCommunityPresetDoc(fetcher, catalog, preset));
  }

  CommunityCatalog catalog;
  CommunityPreset preset;
  std::map<QUrl, QByteArray> served;
  // A list and not a set, so asking twice for the same URL would show up in the comparisons.
  std::vector<QUrl> asked;
};

TEST_F(CommunityDocFetch, GivesTheObjectWhoseBytesMatchTheDigestInEitherCase) {
  const QByteArray bytes = R"({"name": "Warm", "device": "cinderVane", "z": 1, "a": 2})";
  auto lower = fetch(bytes);
  ASSERT_TRUE(lower->done);
  ASSERT_TRUE(lower->value) << lower->error;
  EXPECT_EQ((*lower->value)["name"], "Warm");
  // With a sorting JSON type "a" would come first here; an ordered one keeps "name" in front.
  EXPECT_EQ(lower->value->begin().key(), "name");  // the document keeps its order
  EXPECT_EQ(asked, (std::vector<QUrl>{QUrl("https://site.example/app/community/presets/warm.json")}));

  // The catalogue's digest is stored in lower case whatever case it was written in.
  Json written = entry({{"sha256", digestOf(bytes).toUpper().toStdString()}});
  // Goes through fromJson so that the upper-case digest takes the same way as one read from a
  // catalogue.
  const std::optional<CommunityPreset> upper = CommunityPreset::fromJson(written);
  ASSERT_TRUE(upper);
  auto checked = fetch(bytes, QByteArray::fromStdString(upper->sha256));
  EXPECT_TRUE(checked->value) << checked->error;
}

// Each case passes the checks before the one it is meant for, and the exact text is compared
// because it is what the user reads.
TEST_F(CommunityDocFetch, FailsWithTheWordsTheUserIsShown) {
  const QByteArray good = R"({"name": "Warm"})";
  QByteArray changed = good;
  // Turns the key "name" into "nmme". The result is still valid JSON and still an object, so only
  // the digest can refuse it.
  changed[3] = 'm';
  struct Case {
    const char* what;
    QByteArray bytes;
    std::optional<QByteArray> digest;
    std::string error;
  };
  // The deep case is well-formed, with 70 arrays inside an object. The byte E9 opens a longer
  // UTF-8 sequence that the following quote breaks. The cut-off text is 9 bytes long, so reading
  // stops at byte 10, one past its end. 1e999 and -1e400 are valid JSON numbers, but a double ends
  // near 1.8e308.
  const std::vector<Case> cases{
      {"one changed byte", changed, digestOf(good), "Warm Lead: the file does not match the catalogue (reload the page)"},
      {"an array", "[1, 2]", std::nullopt, "Warm Lead: not a preset file"},
      {"a string", "\"preset\"", std::nullopt, "Warm Lead: not a preset file"},
      {"too deep", QByteArray("{\"a\": ") + QByteArray(70, '[') + QByteArray(70, ']') + "}", std::nullopt,
       "Warm Lead: not a preset file"},
      {"not UTF-8", "{\"name\": \"caf\xE9\"}", std::nullopt, "Warm Lead: the file is not UTF-8 text"},
      {"not JSON", "{\"name\": ", std::nullopt, "Warm Lead: the file is not valid JSON (the reading stopped at byte 10)"},
      {"a number beyond a double", R"({"name":"Lead","blocks":{"AMP":{"Gain":1e999}}})", std::nullopt,
       "Warm Lead: the file is not valid JSON (a number is too large)"},
      {"a negative number beyond a double", R"({"presetVolume":-1e400})", std::nullopt,
       "Warm Lead: the file is not valid JSON (a number is too large)"},
  };
  for (const Case& c : cases) {
    auto out = fetch(c.bytes, c.digest);
    ASSERT_TRUE(out->done) << c.what;
    EXPECT_FALSE(out->value) << c.what;
    EXPECT_EQ(out->error, c.error) << c.what;
    // The type matters as well as the text: the failure has to arrive as a CommunityError.
    EXPECT_TRUE(out->errorAs<CommunityError>()) << c.what;
  }
}

// The fixture serves "{}" under its usual URL while the preset names another one, so the fetcher
// gives nullopt. The message names the preset, and the full URL in file is asked for unchanged.
TEST_F(CommunityDocFetch, NoBytesMeansTheDownloadFailed) {
  preset.file = "https://elsewhere.example/missing.json";
  auto out = fetch("{}");
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->error, "could not download Warm Lead: check the connection");
  EXPECT_EQ(asked, (std::vector<QUrl>{QUrl("https://elsewhere.example/missing.json")}));
}

}  // namespace
}  // namespace zumbralo::community_catalog_test
