/*
 * Checks how launch arguments become an ordered list of keys and values, and how that list is then
 * kept for the whole run. Parsing on its own changes nothing shared; setQorLaunchArgs replaces the
 * kept list, which the lookups read.
 */
#include "zumbralo/qor/qor_launch_params.h"

#include <utility>

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Copies the parameters into plain pairs so that the order is compared too, not just the content.
Pairs parsed(const std::vector<std::string>& args) {
  const QorLaunchParams params = parseQorLaunchArgs(args);
  return Pairs(params.begin(), params.end());
}

TEST(QorLaunchParams, ReadsKeyValuesAndDashedFlags) {
  struct Case {
    std::vector<std::string> args;
    Pairs expected;
  };
  // At most two leading dashes are removed and the first equals sign splits, so "---x=1" gives the
  // key "-x" and "a=b=c" the value "b=c". An empty value is kept, an empty key is dropped.
  const Case cases[] = {
      {{}, {}},
      {{"--nopoll"}, {{"nopoll", "1"}}},
      {{"nopoll"}, {}},  // a bare word without dashes means nothing
      {{"nopoll=yes"}, {{"nopoll", "yes"}}},
      {{"--nopoll=yes"}, {{"nopoll", "yes"}}},
      {{"--qormock="}, {{"qormock", ""}}},
      {{"=x", "--=x", "--", ""}, {}},
      {{"a=b=c"}, {{"a", "b=c"}}},
      {{"QorMock=EC-Qor0.5"}, {{"QorMock", "EC-Qor0.5"}}},  // kept as written
      {{"---x=1"}, {{"-x", "1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(parsed(c.args), c.expected);
  }
}

TEST(QorLaunchParams, SkipsDeepLinksWhateverElseTheyHold) {
  EXPECT_EQ(parsed({"helvaranqor://t3k-callback?code=1", "--helvaranqor://x", "--link=https://example.org/a",
                    "qortheme=3"}),
            (Pairs{{"qortheme", "3"}}));
}

TEST(QorLaunchParams, ALaterKeyReplacesTheValueAndKeepsItsPlace) {
  EXPECT_EQ(parsed({"qormock=cv-qor1.5", "--nopoll", "qormock=off"}), (Pairs{{"qormock", "off"}, {"nopoll", "1"}}));
}

TEST(QorLaunchParams, TheRunKeepsWhatTheEntryHandedOver) {
  setQorLaunchArgs({"--qortapdemo=45", "--nopoll"});
  EXPECT_EQ(qorLaunchParam("qortapdemo"), "45");
  EXPECT_EQ(qorLaunchParam("nopoll"), "1");
  EXPECT_EQ(qorLaunchParam("qormock"), std::nullopt);
  // Setting an empty list clears the kept one, which also leaves nothing behind for later tests.
  EXPECT_TRUE(setQorLaunchArgs({}).empty());
  EXPECT_TRUE(qorLaunchParams().empty());
  EXPECT_EQ(qorLaunchParam("nopoll"), std::nullopt);
}

}  // namespace
}  // namespace zumbralo
