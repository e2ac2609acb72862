/*
 * Checks how a JSON list of firmware releases is read, and how the newest entry is picked from it.
 * Two readers take the same text: parseQorReleaseFeed, called the gate here, and fwParseFeed, the
 * flasher; the tests hold their results and error texts side by side. The remaining tests cover
 * the steps around them: mapping a device value to a family, comparing versions split into
 * numbers, choosing the latest release and writing its label.
 */
#include "zumbralo/qor/qor_release_feed.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/flash/fw_source.h"

namespace zumbralo {
namespace {

using M = DeviceModel;

// Just FormatError is caught, so text that is not JSON must reach the caller as that type too. Any
// other exception would escape and fail the test.
std::string errorOf(const std::string& text) {
  try {
    (void)parseQorReleaseFeed(text);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(parsed)";
}

TEST(QorReleaseFeed, AListOrAnObjectWithReleasesReadsEveryUsableEntryInOrder) {
  // Three of the six entries are dropped without an error: a bare string, one whose version is a
  // number and one without a file. The rest keep their order. A null or absent status becomes
  // stable, and an absent device becomes cinderVane.
  const std::string entries = R"([
    {"version": "1.5", "file": "qor-1.5.bin", "status": "beta", "notes_html": "notes/1.5.html", "device": "ec",
     "size": 1024, "sha256": "ab"},
    {"version": "1.4", "file": "qor-1.4.bin", "status": null, "notes_html": null},
    "not an entry",
    {"version": 1.3, "file": "qor-1.3.bin"},
    {"version": "1.2"},
    {"version": "1.1", "file": "qor-1.1.bin", "device": "Torvane 2"}
  ])";
  const std::vector<QorRelease> expected = {
      {"1.5", "beta", M::emberCrate, "qor-1.5.bin", "notes/1.5.html"},
      {"1.4", "stable", M::cinderVane, "qor-1.4.bin", std::nullopt},
      {"1.1", "stable", M::torvane2, "qor-1.1.bin", std::nullopt},
  };
  EXPECT_EQ(parseQorReleaseFeed(entries), expected);
  EXPECT_EQ(parseQorReleaseFeed(R"({"min_qor": "0.9.8", "releases": )" + entries + "}"), expected);
  EXPECT_TRUE(parseQorReleaseFeed("[]").empty());
}

TEST(QorReleaseFeed, RefusesFeedsWithoutAListOrWithABadStatusOrNotesPage) {
  // An object without the list, a list of the wrong kind and a top level that is neither list nor
  // object share one message.
  EXPECT_EQ(errorOf(R"({"min_qor": "0.9.8"})"), "releases.json: no releases list");
  EXPECT_EQ(errorOf(R"({"releases": {"version": "1.0"}})"), "releases.json: no releases list");
  EXPECT_EQ(errorOf(R"("releases")"), "releases.json: no releases list");
  EXPECT_EQ(errorOf("12"), "releases.json: no releases list");
  // One entry with a status or notes page of the wrong kind spoils the whole feed.
  EXPECT_EQ(errorOf(R"([{"version": "1.0", "file": "a.bin"}, {"version": "1.1", "file": "b.bin", "status": 2}])"),
            "releases.json: release 1: \"status\" is not a text");
  // A null notes page is accepted as none, but an object in its place is refused.
  EXPECT_EQ(errorOf(R"([{"version": "1.0", "file": "a.bin", "notes_html": {}}])"),
            "releases.json: release 0: \"notes_html\" is not a text");
  // Text that is not JSON fails in the JSON reader's words.
  for (const std::string bad : {"", "{", "[1,]", "releases", "[\"\xff\"]"}) {
    SCOPED_TRACE(bad);
    // The wording is left open because it belongs to the JSON reader. What counts is that the text
    // is refused, and not with the message for valid JSON that lacks a list.
    const std::string error = errorOf(bad);
    EXPECT_NE(error, "(parsed)");
    EXPECT_NE(error, "releases.json: no releases list");
  }
}

std::string flasherErrorOf(const std::string& text) {
  try {
    (void)fwParseFeed(text, false);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(parsed)";
}

// One reader serves the gate and the flasher: they read the same entries, each with its own
// words and strictness. The flasher takes only versions with numbers, and refuses what the gate
// does not read (a bad size or hash) or does not look at (a skipped entry's members).
TEST(QorReleaseFeed, TheGateAndTheFlasherReadTheSameEntriesEachWithItsOwnRules) {
  // The entry "next" has no number in its version, so the gate keeps it and the flasher drops it.
  // The entry without a version is dropped by both. The flasher also reads size and hash, turns
  // "AB" into "ab" and treats null as absent.
  const std::string feed = R"({"releases": [
    {"version": "1.5", "file": "a.bin", "status": "beta", "device": "EC", "size": 10, "sha256": "AB",
     "notes_html": "n.html"},
    {"version": "next", "file": "b.bin"},
    {"file": "c.bin", "status": null},
    {"version": "1.6", "file": "d.bin", "status": null, "notes_html": null, "size": null, "sha256": null}
  ]})";
  EXPECT_EQ(parseQorReleaseFeed(feed), (std::vector<QorRelease>{{"1.5", "beta", M::emberCrate, "a.bin", "n.html"},
                                                                {"next", "stable", M::cinderVane, "b.bin", std::nullopt},
                                                                {"1.6", "stable", M::cinderVane, "d.bin", std::nullopt}}));
  EXPECT_EQ(fwParseFeed(feed, false), (std::vector<FwRelease>{{"1.5", "beta", "a.bin", M::emberCrate, 10, "ab"},
                                                              {"1.6", "stable", "d.bin", M::cinderVane, {}, {}}}));
  struct Case {
    std::string text;
    std::string gate;
    std::string flasher;
  };
  // In the row with status 2 the first entry has no version. The gate skips it before looking at
  // the status, while the flasher checks the members first and refuses the feed. An object without
  // a list is the reverse: an error for the gate, accepted by the flasher.
  const std::vector<Case> cases = {
      {R"({"min_qor": "1.0"})", "releases.json: no releases list", "(parsed)"},
      {R"([{"version": "1.0", "file": "a.bin", "size": "12"}])", "(parsed)",
       "release feed: entry 0: \"size\" is not a number"},
      {R"([{"version": "1.0", "file": "a.bin", "sha256": 12}])", "(parsed)",
       "release feed: entry 0: \"sha256\" is not a text"},
      {R"([{"file": "a.bin", "status": 2}, {"version": "1.0", "file": "b.bin"}])", "(parsed)",
       "release feed: entry 0: \"status\" is not a text"},
      {R"([{"version": "1.0", "file": "a.bin", "notes_html": 1}])", "releases.json: release 0: \"notes_html\" is not a text",
       "release feed: entry 0: \"notes_html\" is not a text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(errorOf(c.text), c.gate);
    EXPECT_EQ(flasherErrorOf(c.text), c.flasher);
  }
}

TEST(QorReleaseFeed, TheDeviceOfAnEntryNamesItsFamily) {
  struct Case {
    nlohmann::ordered_json value;
    M family;
  };
  // Upper and lower case and white space, tabs included, make no difference. Null stands for an
  // entry without a device and gives cinderVane, but an empty text, a number or a list is unknown.
  // "torvane" without its 2 is unknown as well.
  const std::vector<Case> cases = {
      {nullptr, M::cinderVane},        {"cindervane", M::cinderVane}, {"Cinder Vane", M::cinderVane},
      {"CV", M::cinderVane},           {"embercrate", M::emberCrate}, {" Ember\tCrate ", M::emberCrate},
      {"ec", M::emberCrate},           {"torvane2", M::torvane2},     {"Torvane 2", M::torvane2},
      {"T2", M::torvane2},             {"torvane", M::unknown},       {"", M::unknown},
      {2, M::unknown},                 {true, M::unknown},            {nlohmann::ordered_json::array(), M::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(qorFeedDevice(c.value), c.family);
  }
}

TEST(QorReleaseFeed, VersionsComparePartByPartWithMissingPartsAsZero) {
  struct Case {
    std::vector<int> a, b;
    int order;
  };
  const std::vector<Case> cases = {
      {{1, 5}, {1, 5, 0}, 0},   {{1, 5, 0}, {1, 5}, 0},   {{0, 9, 10}, {0, 9, 9}, 1}, {{1, 9}, {1, 10}, -1},
      {{}, {0, 0}, 0},          {{2}, {1, 99, 99}, 1},    {{0, 9}, {0, 9, 0, 1}, -1}, {{1, 0, 0, 0}, {1}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compareQorVersions(c.a, c.b), c.order) << ::testing::PrintToString(c.a) << " vs "
                                                     << ::testing::PrintToString(c.b);
  }
}

TEST(QorReleaseFeed, TheNewestReleaseIsTheFirstOfTheHighestNumberedVersions) {
  // The family is fixed and the notes are absent, since the cases vary just version, file and
  // status. The file name tells equal versions apart.
  auto release = [](std::string version, std::string file, std::string status = "stable") {
    return QorRelease{std::move(version), std::move(status), M::cinderVane, std::move(file), std::nullopt};
  };
  EXPECT_EQ(latestQorRelease({}), std::nullopt);
  EXPECT_EQ(latestQorRelease({release("next", "a.bin"), release("", "b.bin")}), std::nullopt);
  // Of equal versions the earlier wins; a version without numbers is passed over; a beta counts.
  EXPECT_EQ(latestQorRelease({release("0.9.9", "a.bin"), release("beta", "x.bin"), release("1.0", "b.bin"),
                              release("1.0.0", "c.bin"), release("0.9.10", "d.bin")}),
            release("1.0", "b.bin"));
  EXPECT_EQ(latestQorRelease({release("1.5", "a.bin"), release("1.6", "b.bin", "beta")}),
            release("1.6", "b.bin", "beta"));
  // Compared as text, 0.9.9 would win, because "9" sorts after "1".
  EXPECT_EQ(latestQorRelease({release("0.9.9", "a.bin"), release("0.9.10", "b.bin")}), release("0.9.10", "b.bin"));
}

TEST(QorReleaseFeed, TheFamilyLabelSpellsQorAsTheRestOfTheApp) {
  // The Cinder Vane label carries no family name, so an unknown family gets the same form.
  EXPECT_EQ(qorFamilyLabel(M::cinderVane, "0.9.8"), "Qor 0.9.8");
  EXPECT_EQ(qorFamilyLabel(M::emberCrate, "0.6"), "Ember Crate Qor 0.6");
  EXPECT_EQ(qorFamilyLabel(M::torvane2, "0.2"), "Torvane 2 Qor 0.2");
  EXPECT_EQ(qorFamilyLabel(M::unknown, "1.0"), "Qor 1.0");
}

}  // namespace
}  // namespace zumbralo
