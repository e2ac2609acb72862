#include "zumbralo/state/qor/qor_device_family.h"

#include <gtest/gtest.h>

#include "zumbralo/state/connection_state.h"

namespace zumbralo {
namespace {

TEST(QorDeviceFamily, TheFilePedalIsTheFamilyTheFirmwareGoesBy) {
  // The family differs from the model in effect here, so a file pedal that followed the model in
  // effect directly would show.
  ProviderContainer c({effectiveDeviceModelProvider.overrideWithValue(DeviceModel::cinderVane),
                       qorDeviceFamilyProvider.overrideWithValue(DeviceModel::emberCrate)});
  EXPECT_EQ(c.read(filePedalProvider), DeviceModel::emberCrate);
  EXPECT_FALSE(c.read(qorCinderVaneProvider));

  ProviderContainer plain({effectiveDeviceModelProvider.overrideWithValue(DeviceModel::torvane2)});
  EXPECT_EQ(plain.read(qorDeviceFamilyProvider), DeviceModel::torvane2);
  EXPECT_EQ(plain.read(filePedalProvider), DeviceModel::torvane2);
  EXPECT_TRUE(plain.read(qorCinderVaneProvider));
}

}  // namespace
}  // namespace zumbralo
