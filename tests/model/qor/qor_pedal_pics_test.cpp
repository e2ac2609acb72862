// The pedal pictures' table as the asset gives it: entries by effect id, the later one winning,
// and an empty table for any fault, a key that would leave the pictures' folder or a ratio that
// cannot divide included.
#include "zumbralo/model/qor/qor_pedal_pics.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

TEST(QorPedalPicsTest, EntriesByEffectIdTheLaterOneWinning) {
  const QorPedalPics table = readQorPedalPics(R"({"pedals": [
      {"fxId": 301, "key": "tweed_amp", "aspect": 1.4, "note": "ignored"},
      {"fxId": 207, "key": "boost-2", "aspect": 1},
      {"fxId": 301, "key": "tweed_late", "aspect": 1.25}], "other": 1})");
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table.at(301), (QorPedalPic{"tweed_late", 1.25, 301}));
  EXPECT_EQ(table.at(207), (QorPedalPic{"boost-2", 1.0, 207}));
  EXPECT_EQ(table.at(207).full(), "assets/images/pedals/boost-2_full.webp");
  EXPECT_EQ(table.at(207).hero(), "assets/images/pedals/boost-2_hero.webp");
}

TEST(QorPedalPicsTest, AnyFaultEmptiesTheWholeTable) {
  const char* ok = R"({"fxId": 1, "key": "a", "aspect": 1})";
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
  EXPECT_TRUE(readQorPedalPics("").empty());
  EXPECT_TRUE(readQorPedalPics("[]").empty());
  EXPECT_TRUE(readQorPedalPics(R"({"pedals": {}})").empty());
  EXPECT_TRUE(readQorPedalPics(R"({"other": []})").empty());
  EXPECT_EQ(readQorPedalPics(std::string(R"({"pedals": [)") + ok + "]}").size(), 1u);
}

}  // namespace
}  // namespace zumbralo
