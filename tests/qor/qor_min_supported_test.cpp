/*
 * Covers the decision whether a pedal's firmware is too old for the app. A minimum is read from
 * the feed's JSON, compared with the version in the pedal's capabilities, and, if the pedal falls
 * below it, a verdict is built with the family's newest release and its links. Links are resolved
 * against the feed's address and dropped when they lead to another site. The tests take these
 * steps separately and then together, with no network involved.
 */
#include "zumbralo/qor/qor_min_supported.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zumbralo {
namespace {

using M = DeviceModel;

const QUrl kFeed("https://cindervane.example.com/releases.json");

// Fills QorInfo by position, starting with protocol 1, so a change in the order of its fields has
// to be followed here.
QorCapabilities capsOf(std::string version, std::vector<std::pair<int, int>> settings = {}, std::uint32_t caps2 = 0) {
  QorCapabilities caps;
  caps.longNames = true;
  caps.info = QorInfo{1, std::move(version), 0x1, 30, std::move(settings), caps2};
  return caps;
}

// Whether there is a verdict at all is the gate. The release list is empty here because releases
// only fill in the verdict and do not decide it.
bool gated(const QorCapabilities& caps, M family, const std::string& minimum) {
  return qorSupportCheck(caps, family, minimum, {}, kFeed).has_value();
}

TEST(QorMinSupported, TheFeedsMinimumIsATextWithNumbersAnIntHolds) {
  struct Case {
    std::string feed;
    std::optional<std::string> minimum;
  };
  // The minimum must be a JSON string in an object at the top level: the number 1.0, an array and
  // broken JSON all give no value instead of an error. The text is returned as it stands, with
  // "Qor1.0" keeping its prefix. 2147483647 is the largest part still accepted.
  const std::vector<Case> cases = {
      {R"({"min_qor": "0.9.9", "releases": []})", "0.9.9"},
      {R"({"min_qor": "Qor1.0"})", "Qor1.0"},
      {R"({"min_qor": "1"})", "1"},
      {R"({"min_qor": 1.0})", std::nullopt},
      {R"({"min_qor": "latest"})", std::nullopt},
      {R"({"min_qor": ""})", std::nullopt},
      {R"({"min_qor": null})", std::nullopt},
      // A part beyond an int would read as the largest int: a minimum no pedal ever meets.
      {R"({"min_qor": "123456789012345678901234567890"})", std::nullopt},
      {R"({"min_qor": "0.99999999999"})", std::nullopt},
      {R"({"min_qor": "2147483647"})", "2147483647"},
      {R"({"releases": []})", std::nullopt},
      {R"([{"min_qor": "0.9.9"}])", std::nullopt},
      {R"({"min_qor": "0.9.9")", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseQorMinSupported(c.feed), c.minimum) << c.feed;
  }
}

TEST(QorMinSupported, APedalIsGatedOnlyBelowTheMinimumOfItsOwnFamily) {
  struct Case {
    QorCapabilities caps;
    M family;
    std::string minimum;
    bool gated;
  };
  // Neither of these two has an info reply, so there is no version to compare and no gate, with or
  // without long names.
  QorCapabilities stock;
  QorCapabilities longNamesOnly;
  longNamesOnly.longNames = true;
  // Missing parts count as 0, so 0.9 meets 0.9.0 but not 0.9.0.1. The NAM edition is recognised by
  // its tag or by 0x1000 in the second capability word. Where either side has no usable number, as
  // with "Qor" or a minimum of "none", the pedal is let through. The tag EC with setting 126 = 1
  // contradicts itself, so 0.5 is held against Cinder Vane's 0.9.8 and gated.
  const std::vector<Case> cases = {
      {capsOf("Qor0.9.7"), M::cinderVane, "0.9.8", true},
      {capsOf("Qor0.9.8"), M::cinderVane, "0.9.8", false},
      {capsOf("Qor0.9.8.1"), M::cinderVane, "0.9.8", false},
      {capsOf("Qor0.9"), M::cinderVane, "0.9.0", false},
      {capsOf("Qor0.9"), M::cinderVane, "0.9.0.1", true},
      {capsOf("EC-Qor0.5"), M::emberCrate, "0.6", true},
      {capsOf("EC-Qor0.6"), M::emberCrate, "0.6", false},
      {capsOf("T2-Qor0.1"), M::torvane2, "0.2", true},
      // The NAM edition is never gated.
      {capsOf("NAM0.2"), M::cinderVane, "0.9.8", false},
      {capsOf("Qor0.2", {}, 0x1000), M::cinderVane, "0.9.8", false},
      // A pedal that announces another family than the one checked.
      {capsOf("EC-Qor0.5"), M::cinderVane, "0.9.8", false},
      // Tag and family setting disagree: nothing is announced, the family in effect is compared.
      {capsOf("EC-Qor0.5", {{126, 1}}), M::cinderVane, "0.9.8", true},
      {capsOf("Qor0.9.7"), M::unknown, "0.9.8", false},
      {capsOf("Qor"), M::cinderVane, "0.9.8", false},
      {capsOf("Qor0.9.7"), M::cinderVane, "none", false},
      {capsOf("Qor0.9.7"), M::cinderVane, "99999999999999999999", false},
      {stock, M::cinderVane, "0.9.8", false},
      {longNamesOnly, M::cinderVane, "0.9.8", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.caps.info ? c.caps.info->version : "(no info)") + " " + name(c.family) + " " + c.minimum);
    EXPECT_EQ(gated(c.caps, c.family, c.minimum), c.gated);
  }
}

TEST(QorMinSupported, TheVerdictNamesTheFirmwareTheMinimumAndTheFamilysNewestRelease) {
  // Each entry tests one part of the choice: 1.6 is the highest number but belongs to another
  // family, and 1.5 wins over 1.4 although it is a beta.
  const std::vector<QorRelease> releases = {
      {"1.6", "stable", M::emberCrate, "ec/qor-1.6.bin", std::nullopt},
      {"1.4", "stable", M::cinderVane, "fw/qor-1.4.bin", "notes/1.4.html"},
      {"1.5", "beta", M::cinderVane, "fw/qor-1.5.bin", "/notes/1.5.html"},
  };
  const std::optional<QorUnsupported> verdict =
      qorSupportCheck(capsOf("Qor0.9.7.0"), M::cinderVane, "0.9.8", releases, kFeed);
  ASSERT_TRUE(verdict);
  EXPECT_EQ(verdict->family, M::cinderVane);
  EXPECT_EQ(verdict->current, "Qor 0.9.7");
  EXPECT_EQ(verdict->minimum, "0.9.8");
  EXPECT_EQ(verdict->latest, releases[2]);
  EXPECT_EQ(verdict->latestLabel(), "Qor 1.5");
  // "fw/..." is resolved from the feed's directory and "/notes/..." from the root of the site. The
  // base is the feed's address without its last segment.
  EXPECT_EQ(verdict->downloadUri, QUrl("https://cindervane.example.com/fw/qor-1.5.bin"));
  EXPECT_EQ(verdict->notesUri, QUrl("https://cindervane.example.com/notes/1.5.html"));
  EXPECT_EQ(verdict->feedBase, QUrl("https://cindervane.example.com/"));

  // No release of the family: nothing to offer but the site.
  const std::optional<QorUnsupported> bare =
      qorSupportCheck(capsOf("EC-Qor0.5"), M::emberCrate, "0.6", {releases[1]}, QUrl("https://h.example.com/ec/releases.json"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->current, "Ember Crate Qor 0.5");
  EXPECT_EQ(bare->latest, std::nullopt);
  // Label and both links depend on a release having been found; without one they are empty, while
  // the verdict itself still stands.
  EXPECT_EQ(bare->latestLabel(), std::nullopt);
  EXPECT_EQ(bare->downloadUri, std::nullopt);
  EXPECT_EQ(bare->notesUri, std::nullopt);
  EXPECT_EQ(bare->feedBase, QUrl("https://h.example.com/ec/"));
}

// The feed is outside input and the update screen opens these addresses: only places on the
// feed's own site are kept.
TEST(QorMinSupported, AFeedsReferencesAreKeptOnlyOnTheFeedsOwnSite) {
  // The feed lies in a subdirectory here so that relative, parent and root references lead to
  // three different places.
  const QUrl feed("https://cindervane.example.com/qor/releases.json");
  struct Case {
    std::string reference;
    std::optional<QUrl> resolved;
  };
  // Scheme, host and port must all match those of the feed. The host is compared as a whole and
  // without regard to case, so capitals pass but a longer host that merely begins with the feed's
  // does not. A reference starting with two slashes takes over the scheme only and names its own
  // host. The blank in a file name comes out as %20.
  const std::vector<Case> cases = {
      {"qor-1.5.bin", QUrl("https://cindervane.example.com/qor/qor-1.5.bin")},
      {"../fw/qor 1.5.bin", QUrl("https://cindervane.example.com/fw/qor%201.5.bin")},
      {"/notes/1.5.html", QUrl("https://cindervane.example.com/notes/1.5.html")},
      {"https://cindervane.example.com/x.bin", QUrl("https://cindervane.example.com/x.bin")},
      {"https://CINDERVANE.example.com/x.bin", QUrl("https://cindervane.example.com/x.bin")},
      {"https://elsewhere.example.net/qor-1.5.bin", std::nullopt},
      {"//elsewhere.example.net/qor-1.5.bin", std::nullopt},
      {"http://cindervane.example.com/qor-1.5.bin", std::nullopt},
      {"https://cindervane.example.com:8443/qor-1.5.bin", std::nullopt},
      {"https://cindervane.example.com.elsewhere.net/x.bin", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"file:///C:/Windows/notepad.exe", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qorFeedResolved(feed, c.reference), c.resolved) << c.reference;
  }
  const std::vector<QorRelease> foreign = {
      {"1.5", "stable", M::cinderVane, "https://elsewhere.example.net/qor.bin", "//elsewhere.example.net/n.html"}};
  const std::optional<QorUnsupported> verdict = qorSupportCheck(capsOf("Qor0.9.7"), M::cinderVane, "0.9.8", foreign, feed);
  ASSERT_TRUE(verdict);
  // Dropping the foreign links does not drop the release: it is still named, and the base still
  // offers the feed's own site.
  EXPECT_EQ(verdict->latestLabel(), "Qor 1.5");
  EXPECT_EQ(verdict->downloadUri, std::nullopt);
  EXPECT_EQ(verdict->notesUri, std::nullopt);
  EXPECT_EQ(verdict->feedBase, QUrl("https://cindervane.example.com/qor/"));
}

TEST(QorMinSupported, EachFamilyHasABuiltInMinimum) {
  EXPECT_EQ(qorBuiltInMinimum(M::cinderVane), "0.9.8");
  EXPECT_EQ(qorBuiltInMinimum(M::emberCrate), "0.6");
  EXPECT_EQ(qorBuiltInMinimum(M::torvane2), "0.2");
  // An unknown family has no minimum, in line with qorSupportCheck, which does not gate such a
  // pedal even when a minimum is passed in.
  EXPECT_EQ(qorBuiltInMinimum(M::unknown), std::nullopt);
}

}  // namespace
}  // namespace zumbralo
