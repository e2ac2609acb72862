// The pedal pictures' table as the asset gives it: entries by effect id, the later one winning,
// and an empty table for any fault, a key that would leave the pictures' folder or a ratio that
// cannot divide included.
#include "zumbralo/model/qor/qor_pedal_pics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "zumbralo/platform/asset_bundle.h"

namespace zumbralo {
namespace {

TEST(QorPedalPicsTest, EntriesByEffectIdTheLaterOneWinning) {
  const QorPedalPics table = readQorPedalPics(R"({"pedals": [
      {"fxId": 301, "key": "tweed_amp", "aspect": 1.4, "note": "ignored"},
      {"fxId": 207, "key": "boost-2", "aspect": 1},
      {"fxId": 301, "key": "tweed_late", "aspect": 1.25}], "other": 1})");
  // Three entries but two ids, as 301 comes twice. The members "note" and "other" are unknown to
  // the reader and do not count as faults.
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(301), (QorPedalPic{"tweed_late", 1.25, 301}));
  EXPECT_EQ(table.at(207), (QorPedalPic{"boost-2", 1.0, 207}));
  EXPECT_EQ(table.at(207).full(), "assets/images/pedals/boost-2_full.webp");
  EXPECT_EQ(table.at(207).hero(), "assets/images/pedals/boost-2_hero.webp");
}

// Each faulty entry follows a good one, so an empty table shows that the good entry is dropped too
// and not just the faulty one skipped.
TEST(QorPedalPicsTest, AnyFaultEmptiesTheWholeTable) {
  const char* ok = R"({"fxId": 1, "key": "a", "aspect": 1})";
  // 12.0 is a floating-point number in JSON and is refused as an id although it equals 12. 1e999
  // is beyond the range of a double, so it cannot serve as a ratio.
  for (const std::string& bad : std::vector<std::string>{
           R"({"fxId": 12.0, "key": "b", "aspect": 1})",
           R"({"fxId": "12", "key": "b", "aspect": 1})",
           R"({"fxId": 12, "key": 5, "aspect": 1})",
           R"({"fxId": 12, "key": "b", "aspect": "1"})",
           R"({"fxId": 12, "key": "b"})",
           R"({"fxId": 12, "key": "../../secret", "aspect": 1})",
           R"({"fxId": 12, "key": "b/c", "aspect": 1})",
           R"({"fxId": 12, "key": "", "aspect": 1})",
           R"({"fxId": 12, "key": "b", "aspect": 0})",
           R"({"fxId": 12, "key": "b", "aspect": -1.5})",
           R"({"fxId": 12, "key": "b", "aspect": 1e999})",
           R"(7)",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(readQorPedalPics(std::string(R"({"pedals": [)") + ok + "," + bad + "]}").empty());
  }
  // From here the fault lies outside the entries: no JSON at all, a top level that is no object,
  // "pedals" that is no list, or no "pedals".
  EXPECT_TRUE(readQorPedalPics("").empty());
  EXPECT_TRUE(readQorPedalPics("[]").empty());
  EXPECT_TRUE(readQorPedalPics(R"({"pedals": {}})").empty());
  EXPECT_TRUE(readQorPedalPics(R"({"other": []})").empty());
  // The counter-check: the good entry alone gives one picture, so the empty tables in the loop
  // come from the entries added to it.
  EXPECT_EQ(readQorPedalPics(std::string(R"({"pedals": [)") + ok + "]}").size(), 1u);
}

TEST(QorPedalPicsTest, TheProviderLoadsTheAssetOnceAndTakesAnyFaultAsNoPictures) {
  const std::string path = "assets/data/qor_pedal_pics.json";
  struct Case {
    const char* name;
    // No value leaves the asset out of the bundle altogether, which differs from an asset that is
    // there with unusable text.
    std::optional<std::string> text;
    std::size_t pictures;
  };
  for (const Case& c : std::vector<Case>{
           {"two pictures", R"({"pedals": [{"fxId": 301, "key": "a", "aspect": 1.5},
                                           {"fxId": 201, "key": "b", "aspect": 0.6}]})", 2},
           {"missing asset", std::nullopt, 0},
           {"not JSON", "{", 0},
           {"a real effect id", R"({"pedals": [{"fxId": 1, "key": "a", "aspect": 1},
                                               {"fxId": 12.0, "key": "b", "aspect": 1}]})", 0},
       }) {
    SCOPED_TRACE(c.name);
    // A new bundle and container for each case, so the read count starts at zero and no table is
    // carried over from the case before.
    auto bundle = std::make_shared<MemoryAssetBundle>();
    if (c.text) bundle->put(path, *c.text);
    ProviderContainer container({assetBundleProvider.overrideWithValue(std::shared_ptr<AssetBundle>(bundle))});
    const AsyncValue<QorPedalPics> first = container.read(qorPedalPicsProvider);
    // The value has to be there on the very first read, with no loading state in between. A
    // missing or broken asset arrives as an empty table, so readers need no error branch.
    ASSERT_TRUE(first.hasValue()) << "a fault is no error for the readers";
    EXPECT_EQ(first.value()->size(), c.pictures);
    EXPECT_EQ(qorPedalPicsNow(container).size(), c.pictures);
    // The table was asked for twice, once through the provider and once through qorPedalPicsNow,
    // but the bundle was read once. This holds for a missing asset too.
    EXPECT_EQ(bundle->reads(path), 1) << "the table is kept, not read again";
  }
}

TEST(QorPedalPicsTest, TheShippedAssetListsPictures) {
  std::ifstream file(std::string(ZUMB_SOURCE_DIR) + "/assets/data/qor_pedal_pics.json");
  ASSERT_TRUE(file);
  std::stringstream text;
  text << file.rdbuf();
  // One fault would empty the table, so a single picture here already means that every entry of
  // the shipped file passed the reader.
  EXPECT_FALSE(readQorPedalPics(text.str()).empty());
}

}  // namespace
}  // namespace zumbralo
