/*
 * Checks that the edition switch reads and writes the same per-model keys as AppearancePrefs, for
 * both the pedal's edition and a pending reset.
 */
#include "zumbralo/theme/nam_edition_prefs.h"

#include <memory>

#include <gtest/gtest.h>

#include "zumbralo/platform/preferences_store.h"

namespace zumbralo {
namespace {

TEST(NamEditionPrefs, TheSwitchsPreferencesAreTheAppearancePreferencesKeysOfTheModel) {
  auto store = std::make_shared<MemoryPreferencesStore>();
  auto appearance = std::make_shared<AppearancePrefs>(store);
  const std::shared_ptr<NamEditionPrefs> prefs = namEditionPrefsOf(appearance);
  EXPECT_FALSE(prefs->pedalEdition(DeviceModel::cinderVane));
  prefs->setPedalEdition(DeviceModel::cinderVane, "nam");
  EXPECT_EQ(store->getString("pedal_edition_cinderVane"), "nam");

  // Must come before the first setPendingEditionReset: once a reset is set or cleared in a run,
  // that value wins over the store and this one would not be seen.
  store->setString("pending_edition_reset_cinderVane", "qor");
  EXPECT_EQ(prefs->pendingEditionReset(DeviceModel::cinderVane), "qor");
  prefs->setPendingEditionReset(DeviceModel::cinderVane, std::nullopt);
  EXPECT_FALSE(store->getString("pending_edition_reset_cinderVane")) << "removed, not left empty";
  EXPECT_FALSE(prefs->pendingEditionReset(DeviceModel::cinderVane));
  prefs->setPendingEditionReset(DeviceModel::cinderVane, "nam");
  EXPECT_EQ(appearance->pendingEditionReset(DeviceModel::cinderVane), "nam");
}

}  // namespace
}  // namespace zumbralo
