/*
 * Takes the pedal model in effect as the family and derives two further values from it. Each
 * provider watches its source, so a changed model reaches all of them.
 */
#include "zumbralo/state/qor/qor_device_family.h"

#include "zumbralo/state/connection_state.h"

namespace zumbralo {

const Provider<DeviceModel> qorDeviceFamilyProvider("qorDeviceFamilyProvider",
                                                    [](Ref& ref) { return ref.watch(effectiveDeviceModelProvider); });

const Provider<bool> qorCinderVaneProvider("qorCinderVaneProvider", [](Ref& ref) {
  const DeviceModel family = ref.watch(qorDeviceFamilyProvider);
  return family == DeviceModel::cinderVane || family == DeviceModel::torvane2;
});

// Follows the family provider, so files go by the same model as the feature gate.
const Provider<DeviceModel> filePedalProvider("filePedalProvider",
                                              [](Ref& ref) { return ref.watch(qorDeviceFamilyProvider); });

}  // namespace zumbralo
