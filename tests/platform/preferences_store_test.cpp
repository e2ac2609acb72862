/*
 * Holds two preference stores to one contract: a value reads back as the kind it was written with,
 * and a read that finds nothing of the asked kind gives an empty optional, not a default. The
 * helpers take the store through its base type, so the same checks run on the memory store and on
 * the settings file store. The other tests cover reopening the file, reading values put there by
 * hand, and failed writes, which throw PreferencesWriteError and leave the earlier state readable.
 */
#include "zumbralo/platform/preferences_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

namespace zumbralo {
namespace {

using Texts = std::vector<std::string>;

// Needs a store without auto_connect, since the first check expects it to be absent. It leaves
// auto_connect false, transport removed and the other keys set, and the reopening test relies on
// that.
void roundTrip(PreferencesStore& store) {
  EXPECT_FALSE(store.getBool("auto_connect"));
  store.setBool("auto_connect", true);
  store.setString("transport", "ble");
  store.setString("ble_name", "true");  // a text that looks like a boolean stays a text
  store.setInt("last_screen_theme", -3);
  // An empty item, a comma with quotes and a non-ASCII letter: joining the items with a plain
  // separator would not bring this list back.
  store.setStringList("qor_notices_seen", {"a", "", "b, \"c\"", "é"});
  store.setStringList("empty_list", {});
  EXPECT_EQ(store.getBool("auto_connect"), true);
  EXPECT_EQ(store.getString("transport"), "ble");
  EXPECT_EQ(store.getString("ble_name"), "true");
  EXPECT_EQ(store.getInt("last_screen_theme"), -3);
  EXPECT_EQ(store.getStringList("qor_notices_seen"), (Texts{"a", "", "b, \"c\"", "é"}));
  // A stored empty list is a value of its own and differs from an absent key.
  EXPECT_EQ(store.getStringList("empty_list"), Texts{});
  store.setBool("auto_connect", false);
  // Compared with false on purpose: EXPECT_FALSE on the optional would ask whether a value is
  // present, not what it is.
  EXPECT_EQ(store.getBool("auto_connect"), false);
  store.remove("transport");
  EXPECT_FALSE(store.getString("transport"));
  store.remove("never_set");
}

// Every value keeps its kind: a read of another kind answers none.
void kindsStayApart(PreferencesStore& store) {
  // The number, the text and the list item are all the same digit, so nothing but the recorded
  // kind can tell them apart.
  store.setBool("flag", true);
  store.setInt("number", 1);
  store.setString("text", "1");
  store.setStringList("list", {"1"});
  EXPECT_FALSE(store.getInt("flag"));
  EXPECT_FALSE(store.getString("flag"));
  EXPECT_FALSE(store.getStringList("flag"));
  EXPECT_FALSE(store.getBool("number"));
  EXPECT_FALSE(store.getString("number"));
  EXPECT_FALSE(store.getBool("text"));
  EXPECT_FALSE(store.getInt("text"));
  EXPECT_FALSE(store.getStringList("text"));
  EXPECT_FALSE(store.getString("list"));
  EXPECT_FALSE(store.getInt("list"));
}

TEST(PreferencesStore, MemoryStoreRoundTripsAndKeepsKinds) {
  MemoryPreferencesStore store;
  roundTrip(store);
  kindsStayApart(store);
}

TEST(PreferencesStore, SettingsStoreRoundTripsKeepsKindsAndPersists) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("prefs.ini").toStdString();
  {
    SettingsPreferencesStore store(path);
    roundTrip(store);
    kindsStayApart(store);
    store.setString("device_model_override", "DeviceModel.torvane2");
  }
  // The first store has ended with its scope, so nothing held in that object can answer these
  // reads.
  SettingsPreferencesStore reopened(path);
  EXPECT_EQ(reopened.getBool("auto_connect"), false);
  EXPECT_EQ(reopened.getString("device_model_override"), "DeviceModel.torvane2");
  EXPECT_EQ(reopened.getString("ble_name"), "true");
  EXPECT_EQ(reopened.getInt("last_screen_theme"), -3);
  EXPECT_EQ(reopened.getStringList("qor_notices_seen"), (Texts{"a", "", "b, \"c\"", "é"}));
}

TEST(PreferencesStore, ValuesWrittenByHandOrByAnOlderBuildReadAsAbsent) {
  QTemporaryDir dir;
  const QString path = dir.filePath("prefs.ini");
  {
    // QSettings writes pending values out when it is destroyed, so this scope must end before the
    // store opens the same path.
    QSettings raw(path, QSettings::IniFormat);
    raw.setValue("bare", "purple");            // no kind prefix
    raw.setValue("flag", "b:yes");             // not 0 or 1
    raw.setValue("number", "i:12x");           // not a number
    raw.setValue("huge", "i:99999999999");     // beyond an int
    raw.setValue("list", "l:[\"a\", 3]");      // an item that is no text
    raw.setValue("object", "l:{\"a\":1}");
    raw.setValue("broken", "l:[\"a\"");
  }
  SettingsPreferencesStore store(path.toStdString());
  EXPECT_FALSE(store.getString("bare"));
  EXPECT_FALSE(store.getBool("flag"));
  EXPECT_FALSE(store.getInt("number"));
  // 99999999999 is past 2147483647, the largest 32-bit int, and has to read as absent instead of
  // wrapping or being clamped.
  EXPECT_FALSE(store.getInt("huge"));
  EXPECT_FALSE(store.getStringList("list"));
  // A JSON object is well formed but no array, and the unclosed array under "broken" does not
  // parse. Neither may give a partial list.
  EXPECT_FALSE(store.getStringList("object"));
  EXPECT_FALSE(store.getStringList("broken"));
}

TEST(PreferencesStore, AWriteTheSettingsFileCannotKeepFailsAndLeavesNothingBehind) {
  QTemporaryDir dir;
  // A plain file where the settings file's folder should be: no write can reach the disk, not
  // even for the superuser.
  const QString blocker = dir.filePath("blocked");
  {
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  SettingsPreferencesStore store((blocker + "/prefs.ini").toStdString());
  EXPECT_THROW(store.setBool("qor_risk_notice_ack", true), PreferencesWriteError);
  EXPECT_THROW(store.setInt("last_screen_theme", 3), PreferencesWriteError);
  EXPECT_THROW(store.setString("pedal_colourway", "cream"), PreferencesWriteError);
  EXPECT_THROW(store.setStringList("qor_notices_seen", {"a"}), PreferencesWriteError);
  store.remove("pedal_colourway");  // nothing stored, nothing to lose
  EXPECT_FALSE(store.getString("pedal_colourway")) << "a lost write does not read back";
  EXPECT_FALSE(store.getInt("last_screen_theme"));

  // A failure is judged per write: the same store writes again once its file can be made.
  ASSERT_TRUE(QFile::remove(blocker));
  ASSERT_TRUE(QDir().mkpath(blocker));
  store.setString("pedal_colourway", "cream");
  // The read goes through a second store object on the same path, not through the one that wrote.
  EXPECT_EQ(SettingsPreferencesStore((blocker + "/prefs.ini").toStdString()).getString("pedal_colourway"), "cream");
}

TEST(PreferencesStore, AMemoryStoreThatCannotWriteKeepsNothing) {
  MemoryPreferencesStore store;
  store.setString("pedal_colourway", "cream");
  store.setWritable(false);
  EXPECT_THROW(store.setString("pedal_colourway", "graphite"), PreferencesWriteError);
  EXPECT_THROW(store.remove("pedal_colourway"), PreferencesWriteError);
  EXPECT_THROW(store.setStringList("qor_notices_seen", {}), PreferencesWriteError);
  // The refused replacement must not disturb the value stored while writing still worked.
  EXPECT_EQ(store.getString("pedal_colourway"), "cream");
  EXPECT_FALSE(store.getStringList("qor_notices_seen"));
  // Four is the one accepted setString plus the three refused calls, remove included: the counter
  // moves on attempts, not on successes.
  EXPECT_EQ(store.writes(), 4);
}

}  // namespace
}  // namespace zumbralo
