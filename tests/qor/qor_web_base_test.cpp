#include "zumbralo/qor/qor_web_base.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zumbralo {
namespace {

using M = DeviceModel;

TEST(QorWebBase, TheAppsBaseIsTheSitesAppFolderOverHttps) {
  const QUrl base = qorAppBaseUri();
  EXPECT_EQ(base.scheme(), "https");
  EXPECT_FALSE(base.host().isEmpty());
  EXPECT_EQ(base.path(), "/app/");
  EXPECT_EQ(base.resolved(QUrl("whats_new.json")).path(), "/app/whats_new.json");
  EXPECT_FALSE(qorIsNextBuild());
}

TEST(QorWebBase, EachFamilysFeedFollowsTheLayoutOfTheSite) {
  struct Case {
    std::string base;
    M family;
    std::string feed;
  };
  const std::vector<Case> cases = {
      {"https://cindervane.example.com/app/", M::cinderVane, "https://cindervane.example.com/releases.json"},
      {"https://cindervane.example.com/app/", M::unknown, "https://cindervane.example.com/releases.json"},
      {"https://cindervane.example.com/app/", M::emberCrate, "https://embercrate.example.com/releases.json"},
      {"https://CinderVane.example.com/app/", M::torvane2, "https://torvane2.example.com/releases.json"},
      {"https://cindervane.example.com:8443/app/", M::emberCrate, "https://embercrate.example.com:8443/releases.json"},
      // The preview build keeps the families in folders beside it.
      {"https://cindervane.example.com/next/app/", M::emberCrate, "https://cindervane.example.com/next/ec/releases.json"},
      {"https://cindervane.example.com/next/app/", M::torvane2, "https://cindervane.example.com/next/t2/releases.json"},
      {"https://cindervane.example.com/next/app/", M::cinderVane, "https://cindervane.example.com/next/releases.json"},
      // A mirror keeps each family in a folder of its own.
      {"https://mirror.example.org/qor/app/", M::emberCrate, "https://mirror.example.org/helvaran_ember_crate/releases.json"},
      {"https://mirror.example.org/qor/app/", M::torvane2, "https://mirror.example.org/helvaran_torvane2/releases.json"},
      {"https://mirror.example.org/qor/app/", M::cinderVane, "https://mirror.example.org/qor/releases.json"},
      {"https://cindervanes.example.com/app/", M::emberCrate, "https://cindervanes.example.com/helvaran_ember_crate/releases.json"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorFeedUrlFor(c.family, QUrl(QString::fromStdString(c.base))).toString().toStdString(), c.feed)
        << c.base << " " << name(c.family);
  }
}

TEST(QorWebBase, ThePreviewBuildIsTheNextFolder) {
  EXPECT_TRUE(qorIsNextBase(QUrl("https://cindervane.example.com/next/")));
  EXPECT_TRUE(qorIsNextBase(QUrl("https://cindervane.example.com/x/next/app/")));
  EXPECT_FALSE(qorIsNextBase(QUrl("https://cindervane.example.com/app/")));
  EXPECT_FALSE(qorIsNextBase(QUrl("https://cindervane.example.com/nextapp/")));
  EXPECT_FALSE(qorIsNextBase(QUrl("https://cindervane.example.com/x/next/")));
}

TEST(QorWebBase, TheBuildFileGivesANonEmptyBuildText) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  const std::vector<Case> cases = {
      {R"({"build": "2026-12-01.3"})", "2026-12-01.3"},
      {R"({"build": "a", "other": 1})", "a"},
      {R"({"build": ""})", std::nullopt},
      {R"({"build": 42})", std::nullopt},
      {R"({"build": null})", std::nullopt},
      {R"({"version": "a"})", std::nullopt},
      {R"(["build", "a"])", std::nullopt},
      {R"("a")", std::nullopt},
      {R"({"build": "a")", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseQorBuildId(c.text), c.id) << c.text;
}

}  // namespace
}  // namespace zumbralo
