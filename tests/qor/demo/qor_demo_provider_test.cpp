/*
 * Checks how launch arguments become the virtual pedal choice and the no-poll switch, and how the
 * demo flag follows that choice while the program runs. The launch tests set the arguments before
 * they create a container and read the providers from it. The active flag is derived from the
 * chosen variant, so it changes only when a demo starts or ends.
 */
#include "zumbralo/qor/demo/qor_demo_provider.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/qor/demo/launched_with.h"
#include "zumbralo/qor/qor_launch_params.h"

namespace zumbralo {
namespace {

using testing::LaunchedWith;

TEST(QorDemoProvider, TheLaunchParameterChoosesTheVirtualPedal) {
  struct Case {
    std::vector<std::string> args;
    // Empty means no demo. A word that names no member still starts one, with qor15.
    std::optional<QorMockVariant> expected;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--qormock="}, std::nullopt},
      {{"qormock=0"}, std::nullopt},
      {{"qormock=off"}, std::nullopt},
      {{"--qormock=banana"}, QorMockVariant::qor15},
      {{"--qormock"}, QorMockVariant::qor15},  // the flag's value "1" names no member
      {{"qormock=QOR1.1.6"}, QorMockVariant::qor116},
      {{"--qormock=ec-qor"}, QorMockVariant::emberCrateQor15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    LaunchedWith launched(c.args);
    ProviderContainer container;
    EXPECT_EQ(container.read(qorDemoProvider), c.expected);
    EXPECT_EQ(container.read(qorDemoActiveProvider), c.expected.has_value());
  }
}

TEST(QorDemoProvider, EndingTheDemoTurnsDemoModeOffAtOnce) {
  LaunchedWith launched({"--qormock=t2qor"});
  ProviderContainer container;
  std::vector<bool> seen;
  // The last argument delivers the current value at once, which is the first true in seen. Ending
  // the demo adds false and starting namQor adds true. Going from namQor to qor05 leaves the flag
  // true, so no fourth entry appears.
  Subscription watching = container.listen(
      qorDemoActiveProvider, [&](const bool*, const bool& active) { seen.push_back(active); }, true);
  EXPECT_EQ(container.read(qorDemoProvider), QorMockVariant::torvane2Qor15);
  container.set(qorDemoProvider, std::optional<QorMockVariant>());
  EXPECT_FALSE(container.read(qorDemoActiveProvider));
  container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::namQor));
  container.set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor05));
  EXPECT_EQ(seen, (std::vector<bool>{true, false, true}));
}

TEST(QorDemoProvider, NoPollTakesOnlyTheWordsThatMeanYes) {
  for (const char* yes : {"1", "on", "true", "yes", "YES", "True", "oN"}) EXPECT_TRUE(qorNoPollFromQuery(yes)) << yes;
  // Case is ignored but spaces are not trimmed, so "yes " is a no.
  for (const char* no : {"2", "0", "off", "", "y", "yes "}) EXPECT_FALSE(qorNoPollFromQuery(no)) << no;
  EXPECT_FALSE(qorNoPollFromQuery(std::nullopt));

  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  // A bare --nopoll counts as yes, while a bare nopoll without dashes does not.
  for (const Case& c : {Case{{"nopoll=YES"}, true}, Case{{"--nopoll"}, true}, Case{{"nopoll=2"}, false},
                        Case{{}, false}, Case{{"nopoll"}, false}}) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    LaunchedWith launched(c.args);
    ProviderContainer container;
    EXPECT_EQ(container.read(qorNoPollProvider), c.expected);
  }
}

}  // namespace
}  // namespace zumbralo
