/*
 * Checks the path of a firmware release from feed text to installation choice: parsing the feed,
 * picking a release by family or hash, checking the downloaded bytes, and comparing a candidate
 * with what is installed. Small helpers turn the exceptions of parsing and downloading into texts,
 * so a test can compare an outcome, success included, with one string. The images come from the
 * test builder, which makes their headers and checksums consistent, so a rejection can be traced
 * to the one thing a test changed.
 */
#include "zumbralo/qor/flash/fw_source.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/qor/flash/fw_test_image.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

using M = DeviceModel;
using C = FwVersionCheck;
using test_support::buildFwImage;
using test_support::FwTestImage;
using test_support::FwTestSection;
using test_support::fwPattern;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// A valid image with a single section for the given family name. The marker is appended to the
// section's data before the build, so the checksums cover it.
Bytes imageOf(const std::string& model, std::string_view marker = "") {
  Bytes data = fwPattern(64, 3);
  data.insert(data.end(), marker.begin(), marker.end());
  return buildFwImage(FwTestImage{.modelName = model, .sections = {FwTestSection{.type = 'b', .data = data}}});
}

// Gives the parser's message, or a fixed text when nothing is thrown. Only FormatError is caught:
// another exception type escapes and fails the test.
std::string parseError(const std::string& text) {
  try {
    (void)fwParseFeed(text, false);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(parsed)";
}

// Two exception types are kept apart by the prefix: a plain message comes from the size, hash or
// family check, and "image: " marks bytes that failed to parse as an image.
std::string downloadError(const FwRelease& release, const Bytes& bytes) {
  try {
    (void)fwCheckDownload(release, bytes);
  } catch (const FwDownloadException& e) {
    return e.message();
  } catch (const FwImageException& e) {
    return "image: " + e.message();
  }
  return "(accepted)";
}

TEST(FwSource, AnObjectWithReleasesOrTheBareListGivesTheSameReleases) {
  // Status and device are missing from the feed texts below, so this also pins their defaults:
  // stable and cinderVane.
  const FwRelease plain{.version = "1.5", .status = "stable", .file = "qor-1.5.bin", .device = M::cinderVane};
  EXPECT_EQ(fwParseFeed(R"({"releases": [{"version": "1.5", "file": "qor-1.5.bin"}]})", false), std::vector{plain});
  EXPECT_EQ(fwParseFeed(R"([{"version": "1.5", "file": "qor-1.5.bin"}])", false), std::vector{plain});
  // Any other top level lists nothing, and is no error.
  for (const char* text : {R"({"min_qor": "1.0"})", R"("releases")", "12", R"({"releases": {}})"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(fwParseFeed(text, false).empty());
  }
}

TEST(FwSource, EveryFieldIsReadAndEntriesWithoutAUsableVersionOrFileAreSkipped) {
  // Entries two to six are skipped one by one: a version without digits, no version at all or no
  // file, a version given as a number, and an element that is no object. None of them spoils the
  // entries around it.
  const std::string feed = R"([
    {"version": "1.6", "file": "ec.bin", "status": "beta", "device": "Ember Crate", "size": 4096,
     "sha256": "ABCDEF", "notes_html": "<p>x</p>"},
    {"version": "beta", "file": "beta.bin"},
    {"file": "nofile.bin"},
    {"version": "1.4"},
    {"version": 1.3, "file": "number.bin"},
    "text",
    {"version": "1.2", "file": "t2.bin", "device": "T2", "size": 12.9, "status": null},
    {"version": "1.1", "file": "other.bin", "device": 7}
  ])";
  // The hash is lowercased, the size 12.9 is cut to 12, and a null status counts as absent. A
  // device that is present but not understood, here the number 7, becomes unknown, unlike a
  // missing one, which gets the default family.
  const std::vector<FwRelease> expected = {
      {"1.6", "beta", "ec.bin", M::emberCrate, 4096, "abcdef"},
      {"1.2", "stable", "t2.bin", M::torvane2, 12, std::nullopt},
      {"1.1", "stable", "other.bin", M::unknown, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(fwParseFeed(feed, false), expected);
}

TEST(FwSource, AnOptionalFieldOfTheWrongTypeMakesTheWholeFeedUnreadable) {
  // The index in the message counts from zero over the feed's entries, so the second entry is
  // entry 1. The valid first entry is not returned: the exception discards the whole feed.
  EXPECT_EQ(parseError(R"([{"version": "1.0", "file": "a.bin"}, {"version": "1.1", "file": "b.bin", "size": "12"}])"),
            "release feed: entry 1: \"size\" is not a number");
  EXPECT_EQ(parseError(R"([{"version": "1.0", "file": "a.bin", "status": 1}])"),
            "release feed: entry 0: \"status\" is not a text");
  EXPECT_EQ(parseError(R"([{"version": "1.0", "file": "a.bin", "sha256": ["ab"]}])"),
            "release feed: entry 0: \"sha256\" is not a text");
  EXPECT_EQ(parseError(R"([{"version": "1.0", "file": "a.bin", "notes_html": true}])"),
            "release feed: entry 0: \"notes_html\" is not a text");
  // Only the fact of a failure is checked, so the wording for malformed JSON can change. It still
  // has to arrive as FormatError, or the helper would not catch it.
  EXPECT_NE(parseError("{not json"), "(parsed)");
}

TEST(FwSource, TheNamFeedMarksItsVersionsAndTheMarkComesOffAgain) {
  const std::vector<FwRelease> releases = fwParseFeed(R"([{"version": "0.9.6", "file": "nam.bin"}])", true);
  ASSERT_EQ(releases.size(), 1u);
  EXPECT_EQ(releases[0].version, "NAM0.9.6");
  EXPECT_EQ(fwBareVersion(releases[0].version), "0.9.6");
  EXPECT_TRUE(fwIsNamVersion(releases[0].version));
  EXPECT_TRUE(fwIsNamVersion(" nam1.0"));
  // With a mark, the surrounding blanks go along with it. Without one, as in the last check, the
  // text comes back untouched, leading blank included.
  EXPECT_EQ(fwBareVersion(" nam1.0 "), "1.0");
  EXPECT_FALSE(fwIsNamVersion("1.0"));
  EXPECT_EQ(fwBareVersion(" 1.0"), " 1.0");
}

TEST(FwSource, TheNewestReleaseOfAFamilyComparesNumbersAndKeepsTheFirstOfEqualOnes) {
  const std::vector<FwRelease> releases = {
      {.version = "1.9", .file = "a", .device = M::cinderVane},
      {.version = "1.10", .file = "b", .device = M::cinderVane},
      {.version = "2.0", .file = "c", .device = M::emberCrate},
      {.version = "1.10.0", .file = "d", .device = M::cinderVane},
      {.version = "NAM3.0", .file = "e", .device = M::torvane2},
  };
  // Parts compare as numbers, so 1.10 beats 1.9, which a text comparison would reverse. 1.10.0
  // equals 1.10 and comes later in the list, so "b" stays.
  EXPECT_EQ(fwLatest(releases, M::cinderVane)->file, "b");
  EXPECT_EQ(fwLatest(releases, M::emberCrate)->file, "c");
  // The NAM mark does not keep a version from being chosen for its family.
  EXPECT_EQ(fwLatest(releases, M::torvane2)->file, "e");
  EXPECT_FALSE(fwLatest(releases, M::unknown));
  EXPECT_FALSE(fwLatest({}, M::cinderVane));
}

TEST(FwSource, TheStatusSuffixNamesStableAndBetaInAnyCase) {
  // Tested is treated as another word for stable; a status outside the known words adds nothing to
  // the label.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Tested", " (stable)"}, {"stable", " (stable)"}, {"BETA", " (beta)"}, {"rc", ""}, {"", ""}};
  for (const auto& [status, suffix] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(FwRelease{.status = status}.statusSuffix(), suffix);
  }
}

TEST(FwSource, ADownloadIsCheckedBySizeAndHashBeforeItIsParsedThenByFamily) {
  const Bytes ec = imageOf("Ember Crate");
  const std::string hash = sha256Hex(ec);
  const auto count = static_cast<std::int64_t>(ec.size());
  const FwRelease release{.version = "1.0", .file = "ec.bin", .device = M::emberCrate, .size = count, .sha256 = hash};
  EXPECT_EQ(fwCheckDownload(release, ec).bytes, ec);

  // Removing a byte spoils the hash as well, so the size message shows that the size is compared
  // first.
  Bytes short_ = ec;
  short_.pop_back();
  EXPECT_EQ(downloadError(release, short_),
            "download incomplete (" + std::to_string(count - 1) + " of " + std::to_string(count) + " bytes)");
  // A wrong hash is found before the parse: these bytes are not even an image.
  const Bytes garbage(ec.size(), 0x55);
  EXPECT_EQ(downloadError(release, garbage), "download damaged (sha256 mismatch)");
  // Without a size or hash the image itself still has to hold.
  EXPECT_EQ(downloadError(FwRelease{.device = M::emberCrate}, garbage).substr(0, 7), "image: ");
  // This image is intact and there is no size or hash to compare, which leaves the family as the
  // only reason to refuse it.
  EXPECT_EQ(downloadError(FwRelease{.device = M::cinderVane}, ec), "the feed file is for another pedal");
  EXPECT_EQ(downloadError(FwRelease{.device = M::cinderVane}, imageOf("Cinder Vane")), "(accepted)");
}

TEST(FwSource, AReleaseIsFoundByItsExactHash) {
  const std::vector<FwRelease> releases = {{.version = "1", .file = "a"},
                                           {.version = "2", .file = "b", .sha256 = "aa"},
                                           {.version = "3", .file = "c", .sha256 = "aa"}};
  // Two releases share this hash, and the first in the list wins.
  EXPECT_EQ(fwReleaseBySha(releases, "aa")->version, "2");
  // The comparison is case sensitive. Hashes read from a feed are already lowercase, and so is the
  // output of sha256Hex, so the two fit together.
  EXPECT_FALSE(fwReleaseBySha(releases, "AA"));
  EXPECT_FALSE(fwReleaseBySha(releases, ""));
  // The well-known SHA-256 test value for "abc", which ties the helper to the standard and not
  // just to itself.
  EXPECT_EQ(sha256Hex(bytesOf("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(FwSource, EditionMarkersNeedADigitRightAfterThem) {
  struct Case {
    std::string bytes;
    bool qor;
    bool nam;
  };
  // Case matters and the digit must follow at once: -qor1 and -Qorx1 both fail. The marker may
  // stand anywhere in the bytes, and one image can carry both editions' markers.
  const std::vector<Case> cases = {
      {"xx-Qor1.5", true, false}, {"-Qor", false, false},  {"abc-Qor", false, false}, {"-qor1", false, false},
      {"-Qorx1", false, false},   {"-NAM0.9", false, true}, {"-NAM", false, false},   {"-Qor9-NAM1", true, true},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(fwImageIsQor(bytesOf(c.bytes)), c.qor);
    EXPECT_EQ(fwImageIsNam(bytesOf(c.bytes)), c.nam);
  }
}

TEST(FwSource, CompareGivesEveryVerdict) {
  const FwInstalled qor14 = FwInstalledQor{"1.4"};
  const FwInstalled qor15 = FwInstalledQor{"1.5"};
  const FwInstalled nam = FwInstalledQor{"NAM0.9.6"};
  const FwInstalled stock = FwInstalledStock{};
  const FwInstalled unknown = FwInstalledUnknown{};
  const FwInstalled noNumbers = FwInstalledQor{"custom"};
  struct Case {
    const char* what;
    FwInstalled installed;
    std::optional<std::string> version;
    // Tells the candidate's edition outright. When absent, the edition is read from the version's
    // own mark, and a missing version counts as the normal edition.
    std::optional<bool> nam;
    C expected;
  };
  // The rows pin an order of decisions. An unknown installation gives unknown whatever the
  // candidate is. Next, differing editions give switchEdition, even without a version. After that
  // a missing candidate gives unknown, and stock with a normal candidate gives update. Only then
  // are the numbers compared: 1.4 to 1.5 is an update, 1.5 to 1.5.0 the same, 1.5 to 1.4 a
  // downgrade, and a side without numbers unknown.
  const std::vector<Case> cases = {
      {"older Qor", qor14, "1.5", std::nullopt, C::update},
      {"same Qor", qor15, "1.5", std::nullopt, C::same},
      {"same with more parts", qor15, "1.5.0", std::nullopt, C::same},
      {"newer Qor", qor15, "1.4", std::nullopt, C::downgrade},
      {"NAM to normal", nam, "1.5", std::nullopt, C::switchEdition},
      {"NAM to NAM", nam, "NAM0.9.7", std::nullopt, C::update},
      {"stock", stock, "1.5", std::nullopt, C::update},
      {"stock to NAM", stock, "NAM0.9.6", std::nullopt, C::switchEdition},
      {"unknown", unknown, "1.5", std::nullopt, C::unknown},
      {"unknown to NAM", unknown, "NAM0.9.6", std::nullopt, C::unknown},
      {"no candidate", qor15, std::nullopt, std::nullopt, C::unknown},
      {"no candidate on stock", stock, std::nullopt, std::nullopt, C::unknown},
      {"no candidate, NAM flagged", qor15, std::nullopt, true, C::switchEdition},
      {"no candidate, NAM installed", nam, std::nullopt, std::nullopt, C::switchEdition},
      {"flag over the text", qor14, "1.5", true, C::switchEdition},
      {"candidate without numbers", qor15, "beta", std::nullopt, C::unknown},
      {"installed without numbers", noNumbers, "1.5", std::nullopt, C::unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fwCompare(c.installed, c.version, c.nam), c.expected);
  }
}

}  // namespace
}  // namespace zumbralo
