// Stand-in for the Qor controller's file pedal model (the model that preset documents and
// backups are written for and checked against) until the controller is built: the pedal model
// in effect.
#pragma once

#include "zumbralo/model/device_model.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern const Provider<DeviceModel> filePedalProvider;

}  // namespace zumbralo
