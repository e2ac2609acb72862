/*
 * Feeds small JSON texts through an in-memory bundle into the amp and cab card table and checks
 * what comes out: field mapping, lookup by id, the speaker layout parser and the provider that
 * keeps the table. The helper load drives the asynchronous loader to its end inside one call, so
 * the tests read the table as a plain value. A fault in the asset shows up as an empty table
 * rather than an exception, so the check of the shipped cards has to tell a missing file from one
 * that does not read.
 */
#include "zumbralo/model/amp_cab_info.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;
const char* kPath = "assets/data/amp_cab_info.json";

// The memory bundle answers at once, so the load is over when this returns.
AmpCabInfoTable load(std::shared_ptr<AssetBundle> bundle) {
  std::optional<AmpCabInfoTable> table;
  // The task and the target come in as parameters because a coroutine keeps its parameters in its
  // own frame, while captures would die with this temporary lambda. The reference to table is
  // valid only as long as the coroutine ends before load returns.
  detach([](QCoro::Task<AmpCabInfoTable> task, std::optional<AmpCabInfoTable>& out) -> QCoro::Task<void> {
    out = co_await std::move(task);
  }(AmpCabInfoTable::load(std::move(bundle)), table));
  if (!table) throw std::logic_error("the load did not finish at once");
  return *table;
}

AmpCabInfoTable loadText(const std::string& text) {
  auto bundle = std::make_shared<MemoryAssetBundle>();
  bundle->put(kPath, text);
  return load(bundle);
}

TEST(AmpCabInfo, ReadsAmpsAndCabsWithTheirFields) {
  const auto table = loadText(R"({
    "amps": {"301": {"skin": "tweed", "basedOn": "A small combo", "year": "1959", "tags": ["clean", "edge"],
                     "about": "Warm.", "heardOn": "Many records", "tips": [["Gain", "Keep it low", "extra"]],
                     "pairs": [401, 3.7, -2.5]},
             "302": {}},
    "cabs": {"401": {"grille": "oxblood", "skin": "ignored for a cab", "layout": "2x12", "back": "open",
                     "speakers": "Alnico"},
             "301": {"grille": "same id as an amp"}}
  })");
  const AmpCabInfo* amp = table.amps.find(301);
  ASSERT_TRUE(amp);
  EXPECT_FALSE(amp->isCab);
  EXPECT_EQ(amp->id, 301);
  EXPECT_EQ(amp->look, "tweed");
  EXPECT_EQ(amp->basedOn, "A small combo");
  EXPECT_EQ(amp->year, "1959");
  EXPECT_EQ(amp->tags, (std::vector<std::string>{"clean", "edge"}));
  EXPECT_EQ(amp->heardOn, "Many records");
  ASSERT_EQ(amp->tips.size(), 1u);
  // A tip keeps its first two strings; the third is dropped without making the card invalid.
  EXPECT_EQ(amp->tips[0], (std::pair<std::string, std::string>{"Gain", "Keep it low"}));
  // Truncation goes toward zero: 3.7 becomes 3 and -2.5 becomes -2, where rounding down would give
  // -3.
  EXPECT_EQ(amp->pairs, (std::vector<std::int64_t>{401, 3, -2})) << "reals are truncated";

  const AmpCabInfo* bare = table.amps.find(302);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->about, "");
  EXPECT_EQ(bare->look, "");
  EXPECT_FALSE(bare->year);
  EXPECT_TRUE(bare->tags.empty());

  const AmpCabInfo* cab = table.cabs.find(401);
  ASSERT_TRUE(cab);
  EXPECT_TRUE(cab->isCab);
  // look comes from grille for a cab and from skin for an amp, so the skin given here must not
  // win.
  EXPECT_EQ(cab->look, "oxblood");
  EXPECT_EQ(cab->back, "open");
  EXPECT_EQ(cab->speakers, "Alnico");
}

TEST(AmpCabInfo, ByIdPrefersTheAmp) {
  const auto table = loadText(R"({"amps": {"301": {"about": "amp"}}, "cabs": {"301": {"about": "cab"},
                                  "401": {"about": "cab only"}}})");
  EXPECT_EQ(table.byId(301)->about, "amp");
  EXPECT_EQ(table.byId(401)->about, "cab only");
  EXPECT_FALSE(table.byId(999));
  EXPECT_FALSE(table.byId(std::nullopt));
}

TEST(AmpCabInfo, AnAssetWithOnlyCabsHasNoAmps) {
  const auto table = loadText(R"({"cabs": {"401": {}}, "amps": null})");
  EXPECT_TRUE(table.amps.empty());
  EXPECT_EQ(table.cabs.size(), 1u);
}

TEST(AmpCabInfo, AnyFaultGivesTheEmptyTable) {
  EXPECT_EQ(load(std::make_shared<MemoryAssetBundle>()), AmpCabInfoTable{}) << "a missing asset is no error";
  // The fourth text pairs a bad amp key with a valid cab, so it proves that a fault in one section
  // empties the other too.
  const char* broken[] = {
      "not json",
      R"([])",
      R"({"amps": []})",
      R"({"amps": {"x1": {}}, "cabs": {"401": {}}})",
      R"({"amps": {"301": "text"}})",
      R"({"amps": {"301": {"about": 5}}})",
      R"({"amps": {"301": {"tags": ["a", 1]}}})",
      R"({"amps": {"301": {"tips": [["only a label"]]}}})",
      R"({"amps": {"301": {"tips": [[1, "text"]]}}})",
      R"({"amps": {"301": {"pairs": ["401"]}}})",
      R"({"cabs": {"401": {"grille": ["a"]}}})",
  };
  for (const char* text : broken) {
    EXPECT_EQ(loadText(text), AmpCabInfoTable{}) << text << ": one broken entry hides every card";
  }
}

TEST(AmpCabInfo, SpeakerGrid) {
  // In 3x12 the odd speaker still needs a second row, so it expects the same 2 and 2 as 4x10. The
  // count must be a single digit, so 12x12 has no grid; leading zeros in the size are accepted.
  const struct {
    std::optional<std::string> layout;
    std::optional<SpeakerGrid> grid;
  } cases[] = {
      {"1x12", SpeakerGrid{1, 12, 1}}, {"2x12", SpeakerGrid{2, 12, 1}}, {"4x10", SpeakerGrid{2, 10, 2}},
      {"3x12", SpeakerGrid{2, 12, 2}}, {"12x12", std::nullopt},         {"2X12", std::nullopt},
      {"2x12 ", std::nullopt},         {"x12", std::nullopt},           {"2x", std::nullopt},
      {std::nullopt, std::nullopt},    {"2x99999999999999999999", std::nullopt},
      // Long texts read without running out of stack.
      {"2x" + std::string(300000, '0') + "12", SpeakerGrid{2, 12, 1}},
      {"1x" + std::string(300000, '1'), std::nullopt},
      {"1x" + std::string(300000, '1') + "y", std::nullopt},
  };
  for (const auto& c : cases) {
    AmpCabInfo info;
    info.layout = c.layout;
    EXPECT_EQ(info.speakerGrid(), c.grid) << c.layout.value_or("(none)");
  }
}

// A schema slip in the shipped file would not fail anything (the cards just vanish), so check
// here that it reads.
TEST(AmpCabInfo, TheShippedCardsRead) {
  const std::string root = ZUMB_SOURCE_DIR;
  auto bundle = std::make_shared<DirectoryAssetBundle>(root);
  const auto table = load(bundle);
  // An absent file and a file with a fault both give the empty table, so the file is opened
  // directly to choose between skip and failure.
  if (table == AmpCabInfoTable{}) {
    std::ifstream probe(root + "/" + kPath);
    if (!probe) GTEST_SKIP() << "the shipped cards are not in this tree";
    ADD_FAILURE() << "the shipped cards read as an empty table";
  }
}

TEST(AmpCabInfoProvider, LoadsOnceAndABrokenAssetGivesTheEmptyTable) {
  struct Case {
    const char* what;
    std::optional<std::string> text;
    std::size_t amps;
  };
  const Case cases[] = {
      {"readable", R"({"amps": {"301": {"skin": "tweed"}}, "cabs": {}})", 1},
      {"missing", std::nullopt, 0},
      {"not JSON", "{", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto bundle = std::make_shared<MemoryAssetBundle>();
    if (c.text) bundle->put(kPath, *c.text);
    ProviderContainer container({assetBundleProvider.overrideWithValue(std::shared_ptr<AssetBundle>(bundle))});
    const auto first = container.read(ampCabInfoProvider);
    ASSERT_TRUE(first.hasValue()) << "a fault is no error for the readers";
    EXPECT_EQ(first.value()->amps.size(), c.amps);
    container.read(ampCabInfoProvider);
    // One read is expected for the missing and the unreadable asset too, so a failed load must be
    // kept like a good one.
    EXPECT_EQ(bundle->reads(kPath), 1) << "the table is kept, not read again";
  }
}

}  // namespace
}  // namespace zumbralo
