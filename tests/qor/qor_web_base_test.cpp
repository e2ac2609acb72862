/*
 * Checks how web addresses are derived from the app's base address and a device family, and how
 * the build file is read. The host and folders of the base decide the layout: the main site, its
 * preview build or a mirror. From that follow the release feed, the site root, and the manual and
 * help pages below that root. The functions get text and addresses as arguments, so the tests need
 * neither a network nor a pedal.
 */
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
  // This works because the base ends in a slash. Resolved against "/app", the same file name would
  // replace the last segment and give "/whats_new.json".
  EXPECT_EQ(base.resolved(QUrl("whats_new.json")).path(), "/app/whats_new.json");
  EXPECT_FALSE(qorIsNextBuild());
}

TEST(QorWebBase, EachFamilysFeedFollowsTheLayoutOfTheSite) {
  struct Case {
    std::string base;
    M family;
    std::string feed;
  };
  // On the main host the first label is swapped for the family's and the port stays, so port 8443
  // carries over. The unknown family gets the same feed as cinderVane. QUrl lowercases the host,
  // so CinderVane matches too. The label has to match as a whole: cindervanes is treated as a
  // mirror.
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
    // On a mirror the family's folder stands beside the one that holds app/, so /qor/app/ leads to
    // /helvaran_ember_crate/. With app/ at the top, the folder goes to the root of the host. The
    // cinderVane family keeps the folder of the base, here /qor/.
    EXPECT_EQ(qorFeedUrlFor(c.family, QUrl(QString::fromStdString(c.base))).toString().toStdString(), c.feed)
        << c.base << " " << name(c.family);
  }
}

TEST(QorWebBase, EachFamilysManualAndHelpLiveOnItsSiteRoot) {
  struct Case {
    std::string base;
    M family;
    std::string root;
    std::string manual;  // the manual at "screen"
    std::string midi;    // the MIDI guide at "midi/custom/#preset-rule"
  };
  const std::string cv = "https://cindervane.example.com/";
  const std::string ec = "https://embercrate.example.com/";
  const std::string t2 = "https://torvane2.example.com/";
  const std::string mirror = "https://mirror.example.org/";
  // Site roots and feeds follow different rules. In the preview build the root moves to the
  // family's host and keeps next/, while the feed stays on the base's host in a folder such as
  // ec/. On a mirror the root changes only if the folder is helvaran_cinder_vane; with /qor/app/
  // the root stays /qor/ for every family listed, although the feed moves.
  const std::vector<Case> cases = {
      {cv + "app/", M::cinderVane, cv, cv + "manual/#screen", cv + "midi/custom/#preset-rule"},
      {cv + "app/", M::unknown, cv, cv + "manual/#screen", cv + "midi/custom/#preset-rule"},
      {cv + "app/", M::emberCrate, ec, ec + "manual/#screen", ec + "midi/custom/#preset-rule"},
      // The Torvane 2 has no MIDI guide of its own: the Cinder Vane's serves it.
      {cv + "app/", M::torvane2, t2, t2 + "manual/#screen", cv + "midi/custom/#preset-rule"},
      {"https://CinderVane.example.com:8443/app/", M::emberCrate, "https://embercrate.example.com:8443/",
       "https://embercrate.example.com:8443/manual/#screen", "https://embercrate.example.com:8443/midi/custom/#preset-rule"},
      // The preview build: the family's host, the same folder.
      {cv + "next/app/", M::cinderVane, cv + "next/", cv + "next/manual/#screen", cv + "next/midi/custom/#preset-rule"},
      {cv + "next/app/", M::emberCrate, ec + "next/", ec + "next/manual/#screen", ec + "next/midi/custom/#preset-rule"},
      {cv + "next/app/", M::torvane2, t2 + "next/", t2 + "next/manual/#screen", cv + "next/midi/custom/#preset-rule"},
      // A mirror that keeps each family's site in a folder beside the Cinder Vane's.
      {mirror + "helvaran_cinder_vane/app/", M::cinderVane, mirror + "helvaran_cinder_vane/",
       mirror + "helvaran_cinder_vane/manual/#screen", mirror + "helvaran_cinder_vane/midi/custom/#preset-rule"},
      {mirror + "helvaran_cinder_vane/app/", M::emberCrate, mirror + "helvaran_ember_crate/",
       mirror + "helvaran_ember_crate/manual/#screen", mirror + "helvaran_ember_crate/midi/custom/#preset-rule"},
      {mirror + "helvaran_cinder_vane/app/", M::torvane2, mirror + "helvaran_torvane2/",
       mirror + "helvaran_torvane2/manual/#screen", mirror + "helvaran_cinder_vane/midi/custom/#preset-rule"},
      // Any other place keeps one root for every family.
      {mirror + "qor/app/", M::emberCrate, mirror + "qor/", mirror + "qor/manual/#screen", mirror + "qor/midi/custom/#preset-rule"},
      {mirror + "qor/app/", M::torvane2, mirror + "qor/", mirror + "qor/manual/#screen", mirror + "qor/midi/custom/#preset-rule"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base + " " + name(c.family));
    const QUrl base(QString::fromStdString(c.base));
    EXPECT_EQ(qorSiteRootFor(c.family, base).toString().toStdString(), c.root);
    // The manual is one page, so "screen" becomes the fragment in manual/#screen below the
    // family's root.
    EXPECT_EQ(qorManualUri("screen", c.family, base).toString().toStdString(), c.manual);
    // A help anchor that is not a MIDI one gives the same address as the manual.
    EXPECT_EQ(qorHelpUri("screen", c.family, base).toString().toStdString(), c.manual);
    // A MIDI anchor is already a path with its own fragment and is appended to the root unchanged.
    // For torvane2 that root is the cinderVane one, so its manual and its MIDI guide can be on
    // different hosts.
    EXPECT_EQ(qorHelpUri("midi/custom/#preset-rule", c.family, base).toString().toStdString(), c.midi);
    // Outside the preview build, a family's site and its release feed are on the same host.
    if (!qorIsNextBase(base)) {
      // The preview build has to be left out: there emberCrate has its site on the embercrate host
      // but its feed on the cindervane host.
      EXPECT_EQ(qorSiteRootFor(c.family, base).host(), qorFeedUrlFor(c.family, base).host());
    }
  }
  // Without a base argument the app's own base is used.
  EXPECT_EQ(qorSiteRootFor(M::emberCrate), qorSiteRootFor(M::emberCrate, qorAppBaseUri()));
}

TEST(QorWebBase, MidiGuideAnchorsStartWithMidi) {
  EXPECT_TRUE(qorIsMidiGuide("midi/custom/#preset-rule"));
  EXPECT_TRUE(qorIsMidiGuide("midi/"));
  // The slash belongs to the prefix, so the bare word is an ordinary manual anchor. The prefix
  // counts only at the start, which is why "io/midi/" fails as well.
  EXPECT_FALSE(qorIsMidiGuide("midi"));
  EXPECT_FALSE(qorIsMidiGuide("global-eq"));
  EXPECT_FALSE(qorIsMidiGuide("io/midi/"));
  EXPECT_FALSE(qorIsMidiGuide(""));
}

TEST(QorWebBase, ThePreviewBuildIsTheNextFolder) {
  EXPECT_TRUE(qorIsNextBase(QUrl("https://cindervane.example.com/next/")));
  // Below another folder, next counts when app/ follows it directly.
  EXPECT_TRUE(qorIsNextBase(QUrl("https://cindervane.example.com/x/next/app/")));
  EXPECT_FALSE(qorIsNextBase(QUrl("https://cindervane.example.com/app/")));
  // The whole folder name has to be next; a name that merely begins with it does not count.
  EXPECT_FALSE(qorIsNextBase(QUrl("https://cindervane.example.com/nextapp/")));
  // A deeper next folder without app/ after it is not taken for the preview build, although /next/
  // at the root is.
  EXPECT_FALSE(qorIsNextBase(QUrl("https://cindervane.example.com/x/next/")));
}

TEST(QorWebBase, TheBuildFileGivesANonEmptyBuildText) {
  struct Case {
    std::string text;
    std::optional<std::string> id;
  };
  // Only a JSON object whose "build" is a non-empty string gives an id. The number and null have
  // the wrong type, the array and the bare string are valid JSON but not objects, and the last two
  // texts do not parse. These cases give an empty optional instead of an exception, so a caller
  // has a single failure to handle.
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
