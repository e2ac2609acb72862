#include "zumbralo/state/qor/qor_device_family.h"

#include "zumbralo/state/connection_state.h"

namespace zumbralo {

const Provider<DeviceModel> qorDeviceFamilyProvider("qorDeviceFamilyProvider",
                                                    [](Ref& ref) { return ref.watch(effectiveDeviceModelProvider); });

}  // namespace zumbralo
