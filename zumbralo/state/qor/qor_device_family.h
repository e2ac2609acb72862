// The pedal family that the custom firmware's features, texts and file checks go by.
#pragma once

#include "zumbralo/model/device_model.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The pedal model in effect: the family the firmware announces, else the model of the device's
// name or the user's choice.
extern const Provider<DeviceModel> qorDeviceFamilyProvider;
// The Cinder Vane and the Torvane 2 share the Cinder Vane's firmware features.
extern const Provider<bool> qorCinderVaneProvider;
// The pedal model written into and expected in preset and backup files.
extern const Provider<DeviceModel> filePedalProvider;

}  // namespace zumbralo
