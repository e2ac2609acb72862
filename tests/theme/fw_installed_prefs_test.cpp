/*
 * Checks that the firmware record used by the flasher is a view of AppearancePrefs: what is
 * written through one is seen through the other and in the store, under a key for each model.
 */
#include "zumbralo/theme/fw_installed_prefs.h"

#include <memory>

#include <gtest/gtest.h>

#include "zumbralo/platform/preferences_store.h"

namespace zumbralo {
namespace {

TEST(FwInstalledPrefs, TheFlashersRecordIsTheAppearancePreferencesKeyPerModel) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  auto appearance = std::make_shared<AppearancePrefs>(store);
  const std::shared_ptr<FwInstalledPrefs> prefs = fwInstalledPrefsOf(appearance);
  EXPECT_FALSE(prefs->fwLastInstalled(DeviceModel::emberCrate));
  prefs->setFwLastInstalled(DeviceModel::emberCrate, "1.5");
  EXPECT_EQ(store->getString("fw_last_installed_emberCrate"), "1.5");
  EXPECT_EQ(appearance->fwLastInstalled(DeviceModel::emberCrate), "1.5");
  // Written after the view was made, so the view must read through rather than hold a copy.
  store->setString("fw_last_installed_torvane2", "stock");
  EXPECT_EQ(prefs->fwLastInstalled(DeviceModel::torvane2), "stock");
  EXPECT_FALSE(prefs->fwLastInstalled(DeviceModel::cinderVane));
}

}  // namespace
}  // namespace zumbralo
