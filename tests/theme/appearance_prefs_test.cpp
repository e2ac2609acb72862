/*
 * Checks that AppearancePrefs answers sensible defaults, keeps saved values, and copes with a
 * store that is absent, holds the wrong kind of value or refuses writes. A save takes effect in
 * the object and is passed to the store if there is one; a getter consults the store when it is
 * called. Most tests use the in-memory store, which can count writes and be made read-only, while
 * one goes through a real settings file to prove that values outlive the instance that wrote them.
 */
#include "zumbralo/theme/appearance_prefs.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

namespace zumbralo {
namespace {

using Texts = std::vector<std::string>;
constexpr DeviceModel CV = DeviceModel::cinderVane;
constexpr DeviceModel EC = DeviceModel::emberCrate;

// Level normalising and the amp look default to true, the other flags to false. Optional texts
// start as nullopt, which stays distinct from an empty text.
TEST(AppearancePrefs, DefaultsWithoutAStore) {
  AppearancePrefs p;
  EXPECT_EQ(p.pedalColourway(), "purple");
  EXPECT_EQ(p.lastScreenTheme(), 0);
  EXPECT_FALSE(p.riskNoticeAcknowledged());
  EXPECT_FALSE(p.stockHintDismissed());
  EXPECT_FALSE(p.stockHintDismissedT2());
  EXPECT_FALSE(p.stockHintDismissedEc());
  EXPECT_EQ(p.dismissedQorUpdate(), std::nullopt);
  EXPECT_EQ(p.fwLastInstalled(CV), std::nullopt);
  EXPECT_EQ(p.pedalEdition(CV), std::nullopt);
  EXPECT_EQ(p.pendingEditionReset(CV), std::nullopt);
  EXPECT_FALSE(p.installBannerDismissed());
  EXPECT_EQ(p.qorSettingsSection(), std::nullopt);
  EXPECT_TRUE(p.namLevelNormalize());
  EXPECT_FALSE(p.namSaveClo());
  EXPECT_FALSE(p.bleUploadHintDismissed());
  EXPECT_TRUE(p.ampLook());
  EXPECT_EQ(p.qorNoticesSeen(), Texts{});

  // With no store behind it, a save still changes what this object answers.
  p.savePedalColourway("cream");
  p.saveAmpLook(false);
  EXPECT_EQ(p.pedalColourway(), "cream");
  EXPECT_FALSE(p.ampLook());
}

// Writes every key through one instance over a settings file, then reads them back from a new
// store over the same file, as the next start does.
TEST(AppearancePrefs, EveryKeyLastsInTheSettingsFile) {
  // Declared first, so it is destroyed last: the directory is removed only after the objects that
  // use the file are gone.
  QTemporaryDir dir;
  const std::string path = dir.filePath("prefs.ini").toStdString();
  {
    // The inner block ends this instance and its store before anything is read back. QSettings may
    // hold writes in memory until it is destroyed, and a surviving instance could hide a value
    // that never reached the file.
    AppearancePrefs p(std::make_shared<SettingsPreferencesStore>(path));
    p.savePedalColourway("clear-lime");
    p.saveLastScreenTheme(3);
    p.acknowledgeRiskNotice();
    p.dismissStockHint();
    p.dismissStockHintT2();
    p.dismissStockHintEc();
    p.dismissQorUpdate("1.6");
    p.dismissQorUpdateT2("0.3");
    p.dismissQorUpdateEc("0.7");
    p.setFwLastInstalled(CV, "NAM Qor 1.0");
    p.setPedalEdition(EC, "qor");
    p.setPendingEditionReset(DeviceModel::torvane2, "nam");
    p.dismissInstallBanner();
    p.saveQorSettingsSection("display");
    p.saveNamLevelNormalize(false);
    p.saveNamSaveClo(true);
    p.dismissBleUploadHint();
    p.saveAmpLook(false);
    p.markQorNoticeSeen("whats-new-1.6");
  }
  QSettings raw(QString::fromStdString(path), QSettings::IniFormat);
  // One key for each of the 19 calls above. The count catches a setter that writes nothing and two
  // setters that share a key; adding a preference to the block means raising it.
  EXPECT_EQ(raw.allKeys().size(), 19);
  AppearancePrefs p(std::make_shared<SettingsPreferencesStore>(path));
  EXPECT_EQ(p.pedalColourway(), "clear-lime");
  EXPECT_EQ(p.lastScreenTheme(), 3);
  EXPECT_TRUE(p.riskNoticeAcknowledged());
  EXPECT_TRUE(p.stockHintDismissed());
  EXPECT_TRUE(p.stockHintDismissedT2());
  EXPECT_TRUE(p.stockHintDismissedEc());
  EXPECT_EQ(p.dismissedQorUpdate(), "1.6");
  EXPECT_EQ(p.dismissedQorUpdateT2(), "0.3");
  EXPECT_EQ(p.dismissedQorUpdateEc(), "0.7");
  EXPECT_EQ(p.fwLastInstalled(CV), "NAM Qor 1.0");
  // Only the other model's firmware was recorded, so this shows that the model is part of the key.
  EXPECT_EQ(p.fwLastInstalled(EC), std::nullopt);
  EXPECT_EQ(p.pedalEdition(EC), "qor");
  EXPECT_EQ(p.pendingEditionReset(DeviceModel::torvane2), "nam");
  EXPECT_TRUE(p.installBannerDismissed());
  EXPECT_EQ(p.qorSettingsSection(), "display");
  EXPECT_FALSE(p.namLevelNormalize());
  EXPECT_TRUE(p.namSaveClo());
  EXPECT_TRUE(p.bleUploadHintDismissed());
  EXPECT_FALSE(p.ampLook());
  EXPECT_EQ(p.qorNoticesSeen(), Texts{"whats-new-1.6"});
  // The file holds the text with an `s:` mark in front. An INI file stores plain text, so the mark
  // lets a string be told from another kind of value; changing it would make existing files
  // unreadable.
  EXPECT_EQ(raw.value("pedal_edition_emberCrate").toString(), "s:qor");
  EXPECT_EQ(AppearancePrefs::fwLastInstalledKey(DeviceModel::unknown), "fw_last_installed_unknown");
}

// Nine ids go in and eight fit, so the oldest, `a`, drops out. Marking `b` again moves it to the
// end instead of adding a second entry, so nothing else is pushed out and the order stays that of
// the latest marking.
TEST(AppearancePrefs, NoticesSeenKeepTheLatestEight) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  AppearancePrefs p(store);
  for (const char* id : {"a", "b", "c", "d", "e", "f", "g", "h", "i"}) p.markQorNoticeSeen(id);
  EXPECT_EQ(p.qorNoticesSeen(), (Texts{"b", "c", "d", "e", "f", "g", "h", "i"}));
  p.markQorNoticeSeen("b");
  EXPECT_EQ(p.qorNoticesSeen(), (Texts{"c", "d", "e", "f", "g", "h", "i", "b"}));
  EXPECT_EQ(store->getStringList("qor_notices_seen"), (Texts{"c", "d", "e", "f", "g", "h", "i", "b"}));
}

TEST(AppearancePrefs, AValueOfAnotherKindReadsAsTheValueInMemory) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  // Each key gets a kind its getter does not expect. Nothing is converted: the text `3` is not
  // read as 3, nor `true` as true. The amp look stays true despite the text `no`, so the answer is
  // the default and not simply false.
  store->setInt("pedal_colourway", 3);
  store->setString("last_screen_theme", "3");
  store->setString("qor_risk_notice_ack", "true");
  store->setBool("qor_update_dismissed", true);
  store->setBool("fw_last_installed_cinderVane", true);
  store->setInt("pending_edition_reset_cinderVane", 1);
  store->setString("qor_amp_look", "no");
  store->setString("qor_notices_seen", "a,b");
  store->setStringList("qor_settings_section", {"display"});
  AppearancePrefs p(store);
  EXPECT_EQ(p.pedalColourway(), "purple");
  EXPECT_EQ(p.lastScreenTheme(), 0);
  EXPECT_FALSE(p.riskNoticeAcknowledged());
  EXPECT_EQ(p.dismissedQorUpdate(), std::nullopt);
  EXPECT_EQ(p.fwLastInstalled(CV), std::nullopt);
  EXPECT_EQ(p.pendingEditionReset(CV), std::nullopt);
  EXPECT_TRUE(p.ampLook());
  EXPECT_EQ(p.qorNoticesSeen(), Texts{});
  EXPECT_EQ(p.qorSettingsSection(), std::nullopt);
  // A write puts the right kind back.
  p.saveLastScreenTheme(2);
  EXPECT_EQ(store->getInt("last_screen_theme"), 2);
}

// Of five saves two reach the store: 0 equals the default, the first 4 is written, the second is
// not, and the firmware text likewise goes out once. Saving a default on a fresh store therefore
// leaves its key absent.
TEST(AppearancePrefs, UnchangedValuesAreNotWrittenAgain) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  AppearancePrefs p(store);
  p.saveLastScreenTheme(0);
  EXPECT_EQ(store->writes(), 0) << "0 is the current value";
  p.saveLastScreenTheme(4);
  p.saveLastScreenTheme(4);
  p.setFwLastInstalled(CV, "Qor 1.5");
  p.setFwLastInstalled(CV, "Qor 1.5");
  EXPECT_EQ(store->writes(), 2);
  EXPECT_EQ(store->getInt("last_screen_theme"), 4);
}

TEST(AppearancePrefs, APendingEditionResetSetInThisRunWinsOverTheStore) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  store->setString("pending_edition_reset_cinderVane", "nam");
  AppearancePrefs p(store);
  EXPECT_EQ(p.pendingEditionReset(CV), "nam");
  // Clearing removes the key and is itself remembered. The object must tell "cleared in this run"
  // from "not set in this run", since only the latter looks into the store; otherwise the `qor`
  // written below would come back as a pending reset.
  p.setPendingEditionReset(CV, std::nullopt);
  EXPECT_EQ(store->getString("pending_edition_reset_cinderVane"), std::nullopt);
  store->setString("pending_edition_reset_cinderVane", "qor");  // changed behind its back
  EXPECT_EQ(p.pendingEditionReset(CV), std::nullopt);
}

TEST(AppearancePrefs, AFailedWriteReachesTheCallerExceptOnTheThreeGuardedKeys) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  AppearancePrefs p(store);
  store->setWritable(false);
  // The value is put in effect before the write is tried, which is why the checks below find
  // `cream` and 5 although each call threw. Setting them in the other order would lose the choice.
  EXPECT_THROW(p.savePedalColourway("cream"), PreferencesWriteError);
  EXPECT_THROW(p.acknowledgeRiskNotice(), PreferencesWriteError);
  EXPECT_THROW(p.saveLastScreenTheme(5), PreferencesWriteError);
  // Throws even though no reset was pending: clearing goes to the store without the check for an
  // unchanged value that the screen theme has.
  EXPECT_THROW(p.setPendingEditionReset(CV, std::nullopt), PreferencesWriteError);
  // The values are in effect for the run all the same.
  EXPECT_EQ(p.pedalColourway(), "cream");
  EXPECT_TRUE(p.riskNoticeAcknowledged());
  EXPECT_EQ(p.lastScreenTheme(), 5);

  // These three savers swallow the write error, so their callers need no handler. The value is in
  // effect for the run just the same.
  EXPECT_NO_THROW(p.saveAmpLook(false));
  EXPECT_NO_THROW(p.saveQorSettingsSection("midi"));
  EXPECT_NO_THROW(p.markQorNoticeSeen("x"));
  EXPECT_FALSE(p.ampLook());
  EXPECT_EQ(p.qorSettingsSection(), "midi");
  EXPECT_EQ(p.qorNoticesSeen(), Texts{"x"});
}

}  // namespace
}  // namespace zumbralo
