// The update advice from a pedal's capabilities and its feeds, and the banner's texts for it.
#include "zumbralo/qor/qor_update_advice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/qor/qor_info.h"

namespace zumbralo {
namespace {

using M = DeviceModel;

// Relative file and notes links in a release are resolved against the address of the feed they
// came from, so the same file name leads to different places for the two feeds.
const QUrl kFeed("https://cindervane.example.com/releases.json");
const QUrl kNamFeed("https://cindervane.example.com/namqor/releases.json");

// Capabilities of a pedal with custom firmware. The filled info is what sets it apart from a
// default QorCapabilities, which the stock tests use. The version keeps its family prefix, such as
// "EC-Qor1.0", as the advice has to read it.
QorCapabilities custom(const std::string& version, std::uint32_t caps2 = 0) {
  QorCapabilities caps;
  caps.longNames = true;
  QorInfo info;
  info.version = version;
  info.caps2 = caps2;
  caps.info = info;
  return caps;
}

// A feed entry with a plain version number, without the prefix an installed version has. The
// default file is a relative path, so an offer made from it has a file link on the feed's own
// site.
QorRelease release(const std::string& version, M device = M::cinderVane, const std::string& status = "stable",
                   std::optional<std::string> notes = std::nullopt, const std::string& file = "fw/image.bin") {
  QorRelease r;
  r.version = version;
  r.status = status;
  r.device = device;
  r.file = file;
  r.notesHtml = std::move(notes);
  return r;
}

// Puts the arguments that vary most first and fills in both feed addresses. Leaving out nam means
// that no NAM release list is at hand, which differs from passing a list.
std::optional<QorUpdateAdvice> advise(const QorCapabilities& caps, const std::vector<QorRelease>& releases,
                                      M family = M::cinderVane, std::optional<std::string> dismissed = std::nullopt,
                                      std::optional<std::vector<QorRelease>> nam = std::nullopt, bool stockAck = false) {
  return adviseQorUpdate(caps, releases, kFeed, dismissed, family, nam, kNamFeed, stockAck);
}

TEST(QorUpdateAdviceTest, InstalledAgainstNewestDecidesBetweenOfferHintAndNothing) {
  struct Case {
    std::string installed;
    std::string released;
    int kind;  // -1 none, 0 offer, 1 newer hint
  };
  // Versions compare number by number, so 0.9.10 is above 0.9.9, and a missing part counts as
  // zero, so 1.5 equals 1.5.0. A pedal ahead only in the third part, 1.6.2 against 1.6, gets no
  // hint, while 1.7 against 1.6 does.
  for (const Case& c : std::vector<Case>{{"Qor1.5", "1.5.0", -1},
                                         {"Qor1.6.2", "1.6", -1},
                                         {"Qor1.7", "1.6", 1},
                                         {"Qor0.9.9", "0.9.10", 0},
                                         {"Qor1.5", "1.6", 0},
                                         {"Qor2.0", "1.9.9", 1}}) {
    SCOPED_TRACE(c.installed + " vs " + c.released);
    const std::optional<QorUpdateAdvice> advice = advise(custom(c.installed), {release(c.released)});
    // The kind is the position in the advice variant: QorUpdateAvailable is 0 and
    // QorNewerFirmwareHint is 1. Reordering its alternatives would change what this table means.
    EXPECT_EQ(advice ? int(advice->index()) : -1, c.kind);
  }
}

TEST(QorUpdateAdviceTest, AnOfferCarriesLabelsKeysAndOnlyThisSitesLinks) {
  const auto advice =
      advise(custom("Qor1.5"), {release("1.6", M::cinderVane, "beta", "notes/1.6.html", "fw/1.6.bin")});
  ASSERT_TRUE(advice);
  const auto& offer = std::get<QorUpdateAvailable>(*advice);
  EXPECT_EQ(offer.currentLabel, "Qor 1.5");
  EXPECT_EQ(offer.latestLabel(), "Qor 1.6");
  // For the Cinder Vane the key is the bare version; the other families and the NAM edition put a
  // prefix before it, so that dismissing one leaves the others alone.
  EXPECT_EQ(offer.dismissKey(), "1.6");
  EXPECT_EQ(offer.fileUri, QUrl("https://cindervane.example.com/fw/1.6.bin"));
  EXPECT_EQ(offer.notesUri, QUrl("https://cindervane.example.com/notes/1.6.html"));
  EXPECT_EQ(qorUpdateTexts(*advice).title, "Hey! A newer Custom Firmware is available: Qor 1.6 (beta)");

  // A feed that names another site gets neither button.
  const auto foreign = advise(custom("Qor1.5"), {release("1.6", M::cinderVane, "stable", "https://evil.example.net/n",
                                                         "//evil.example.net/fw.bin")});
  // The offer itself stays; only its links are dropped. The file link here begins with two
  // slashes, so it looks like a path but resolves to another host, and a check for a leading
  // "https:" alone would miss it.
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(std::get<QorUpdateAvailable>(*foreign).fileUri);
  EXPECT_FALSE(std::get<QorUpdateAvailable>(*foreign).notesUri);

  // An Ember Crate offer is dismissed under "ec:".
  const auto ec = advise(custom("EC-Qor1.0"), {release("1.1", M::emberCrate)}, M::emberCrate);
  ASSERT_TRUE(ec);
  EXPECT_EQ(std::get<QorUpdateAvailable>(*ec).dismissKey(), "ec:1.1");
  EXPECT_FALSE(advise(custom("EC-Qor1.0"), {release("1.1", M::emberCrate)}, M::emberCrate, "ec:1.1"));
  // The stored key names one release: dismissing 1.1 hides 1.1 and nothing later, so 1.2 is
  // offered again.
  EXPECT_TRUE(advise(custom("EC-Qor1.0"), {release("1.2", M::emberCrate)}, M::emberCrate, "ec:1.1"));
  // The Ember Crate's feed entries without a device count for the Cinder Vane.
  EXPECT_FALSE(advise(custom("EC-Qor1.0"), {release("1.1")}, M::emberCrate));
}

TEST(QorUpdateAdviceTest, StatusSuffixes) {
  // Case does not matter, "tested" is shown as stable, and a status that is not recognised gives
  // an empty suffix rather than its raw text.
  for (const auto& [status, suffix] : std::vector<std::pair<std::string, std::string>>{
           {"beta", " (beta)"}, {"BETA", " (beta)"}, {"tested", " (stable)"}, {"Stable", " (stable)"}, {"rc", ""}}) {
    EXPECT_EQ(qorReleaseStatusSuffix(release("1.0", M::cinderVane, status)), suffix) << status;
  }
}

TEST(QorUpdateAdviceTest, TheNewerHintIsDismissedByItsOwnKey) {
  const auto advice = advise(custom("T2-Qor0.9"), {release("0.8", M::torvane2)}, M::torvane2);
  ASSERT_TRUE(advice);
  const auto& hint = std::get<QorNewerFirmwareHint>(*advice);
  // The key holds the installed version 0.9, not the released 0.8, because the hint is about what
  // the pedal runs. The "newer" part keeps it apart from the key of an offer.
  EXPECT_EQ(hint.dismissKey(), "t2:newer:0.9");
  EXPECT_EQ(hint.releasedLabel(), "Torvane 2 Qor 0.8");
  EXPECT_EQ(qorUpdateTexts(*advice).title, "This pedal runs Torvane 2 Qor 0.9, newer than this web app knows");
  EXPECT_FALSE(advise(custom("T2-Qor0.9"), {release("0.8", M::torvane2)}, M::torvane2, "t2:newer:0.9"));
}

TEST(QorUpdateAdviceTest, StockHints) {
  // Without info the pedal counts as stock.
  const QorCapabilities stock;
  // The Cinder Vane gets its stock hint even with an empty feed; the link is then the folder the
  // feed lies in, and the hint has no release to name.
  const auto cv = advise(stock, {});
  ASSERT_TRUE(cv);
  EXPECT_EQ(std::get<QorStockHint>(*cv).siteUri, QUrl("https://cindervane.example.com/"));
  EXPECT_FALSE(std::get<QorStockHint>(*cv).release);
  EXPECT_FALSE(advise(stock, {}, M::cinderVane, std::nullopt, std::nullopt, true));
  // The Ember Crate needs a release of its own before it gets a hint; one for the Cinder Vane does
  // not count.
  EXPECT_FALSE(advise(stock, {release("1.0")}, M::emberCrate));

  const auto ec = advise(stock, {release("1.0", M::emberCrate)}, M::emberCrate);
  ASSERT_TRUE(ec);
  const QorUpdateTexts texts = qorUpdateTexts(*ec);
  EXPECT_EQ(texts.title, "This Ember Crate runs the stock firmware");
  // rfind with position 0 looks only at the start, so this is a test for the beginning of the
  // text; the rest of the body may change freely.
  EXPECT_EQ(texts.body.rfind("Ember Crate QOR 1.0 adds 10 IR + 10 Sound Snare slots", 0), 0u) << texts.body;
  // With no release in the hint, the body leaves out the version number and still reads as a
  // sentence.
  const QorUpdateTexts bare = qorUpdateTexts(QorStockHint{QUrl(), std::nullopt, M::emberCrate});
  EXPECT_EQ(bare.body.rfind("Ember Crate QOR adds 10 IR", 0), 0u) << bare.body;
  EXPECT_FALSE(advise(stock, {}, M::unknown));
}

TEST(QorUpdateAdviceTest, TheNamEditionFollowsItsOwnFeed) {
  // The NAM edition is given here by both its version prefix and a bit in caps2.
  const QorCapabilities nam = custom("cv-NAM1.2", 0x1000);
  // A main feed release is not offered to this edition, however high its number, and without a NAM
  // list there is no advice at all.
  EXPECT_FALSE(advise(nam, {release("9.0")}));
  // An entry in the NAM feed counts even when its device is unknown.
  const auto advice = advise(nam, {}, M::cinderVane, std::nullopt, std::vector<QorRelease>{release("1.3", M::unknown)});
  ASSERT_TRUE(advice);
  const auto& offer = std::get<QorUpdateAvailable>(*advice);
  EXPECT_TRUE(offer.nam);
  EXPECT_EQ(offer.dismissKey(), "nam:1.3");
  // The relative file is resolved against the NAM feed, so it lands below that feed's folder and
  // not at the top of the site.
  EXPECT_EQ(offer.fileUri, QUrl("https://cindervane.example.com/namqor/fw/image.bin"));
  EXPECT_EQ(qorUpdateTexts(*advice).title.rfind("Hey! A newer NAM QOR is available: ", 0), 0u);
  // The same version gives no advice, and in the next line a dismissed "nam:1.3" hides the offer
  // of 1.3.
  EXPECT_FALSE(advise(nam, {}, M::cinderVane, std::nullopt, std::vector<QorRelease>{release("1.2")}));
  EXPECT_FALSE(advise(nam, {}, M::cinderVane, "nam:1.3", std::vector<QorRelease>{release("1.3")}));
}

TEST(QorUpdateAdviceTest, TheUpdateScreenNamesTheMinimumAndTheNewestRelease) {
  struct Case {
    M family;
    std::optional<std::string> latest;
    std::string title, body;
  };
  const Case cases[] = {
      {M::cinderVane, "1.6", "Your pedal runs Qor 0.9.5: no longer supported by this web app",
       "This web app works with Qor 0.9.8 or newer. Please update to Qor 1.6: flash the file with Helvaran Manager, "
       "your IRs, Clones, presets and settings stay. Back up your pedal first if you like: the backup is the only part "
       "of the app that works until you update."},
      {M::emberCrate, std::nullopt, "Your Ember Crate runs Ember Crate Qor 0.5: no longer supported by this web app",
       "This web app works with Ember Crate Qor 0.6 or newer. Please update to the newest release: flash the file with "
       "Helvaran Manager, your IRs, Sound Snares, presets and settings stay. Back up your Ember Crate first if you "
       "like: the backup is the only part of the app that works until you update."},
      {M::torvane2, "0.3", "Your pedal runs Torvane 2 Qor 0.1: no longer supported by this web app",
       "This web app works with Torvane 2 Qor 0.2 or newer. Please update to Torvane 2 Qor 0.3: flash the file with "
       "Helvaran Manager, your IRs, Clones, presets and settings stay. Back up your pedal first if you like: the "
       "backup is the only part of the app that works until you update."},
  };
  for (const Case& c : cases) {
    QorUnsupported verdict;
    verdict.family = c.family;
    verdict.current = c.family == M::cinderVane ? "Qor 0.9.5" : c.family == M::emberCrate ? "Ember Crate Qor 0.5" : "Torvane 2 Qor 0.1";
    // The minimum comes from the built-in table and the expected bodies spell it out (0.9.8, 0.6
    // and 0.2), so raising one means changing its text here too. The dereference needs a family
    // that has a minimum.
    verdict.minimum = *qorBuiltInMinimum(c.family);
    // When no release is known, the text says "the newest release" in place of a version.
    if (c.latest) verdict.latest = release(*c.latest, c.family);
    // Title and body are compared in full, so any change of wording shows up here, including the
    // words that differ for the Ember Crate: its own name instead of "pedal" and Sound Snares
    // instead of Clones.
    EXPECT_EQ(qorUnsupportedTexts(verdict), (QorUpdateTexts{c.title, c.body})) << c.title;
  }
}

}  // namespace
}  // namespace zumbralo
