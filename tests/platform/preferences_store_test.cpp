#include "zumbralo/platform/preferences_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace zumbralo {
namespace {

void roundTrip(PreferencesStore& store) {
  EXPECT_FALSE(store.getBool("auto_connect"));
  store.setBool("auto_connect", true);
  store.setString("transport", "ble");
  store.setString("ble_name", "true");  // a text that looks like a boolean stays a text
  EXPECT_EQ(store.getBool("auto_connect"), true);
  EXPECT_EQ(store.getString("transport"), "ble");
  EXPECT_EQ(store.getString("ble_name"), "true");
  EXPECT_FALSE(store.getBool("ble_name")) << "a text is not read as a boolean";
  EXPECT_FALSE(store.getString("auto_connect")) << "a boolean is not read as a text";
  store.setBool("auto_connect", false);
  EXPECT_EQ(store.getBool("auto_connect"), false);
  store.remove("transport");
  EXPECT_FALSE(store.getString("transport"));
  store.remove("never_set");
}

TEST(PreferencesStore, MemoryStoreRoundTrips) {
  MemoryPreferencesStore store;
  roundTrip(store);
}

TEST(PreferencesStore, SettingsStoreRoundTripsAndPersists) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("prefs.ini").toStdString();
  {
    SettingsPreferencesStore store(path);
    roundTrip(store);
    store.setString("device_model_override", "DeviceModel.torvane2");
  }
  SettingsPreferencesStore reopened(path);
  EXPECT_EQ(reopened.getBool("auto_connect"), false);
  EXPECT_EQ(reopened.getString("device_model_override"), "DeviceModel.torvane2");
  EXPECT_EQ(reopened.getString("ble_name"), "true");
}

}  // namespace
}  // namespace zumbralo
