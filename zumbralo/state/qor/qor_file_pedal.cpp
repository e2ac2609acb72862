/*
 * Gives the pedal model in effect and follows it when it changes.
 */
#include "zumbralo/state/qor/qor_file_pedal.h"

#include "zumbralo/state/connection_state.h"

namespace zumbralo {

const Provider<DeviceModel> filePedalProvider("filePedalProvider", [](Ref& ref) { return ref.watch(effectiveDeviceModelProvider); });

}  // namespace zumbralo
