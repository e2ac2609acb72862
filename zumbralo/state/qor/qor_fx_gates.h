// Which of the custom firmware's effect models and extra knobs the connected pedal offers, from
// its family and the feature gate: what the parameter and model edits choose their frames by.
#pragma once

#include "zumbralo/model/device_model.h"
#include "zumbralo/model/qor/qor_fx_models.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// An Ember Crate always has the 0.97 models, and the extra knobs and stereo chorus as its
// features say; any other pedal can only have the 0.97 models.
QorFxLayout qorFxLayoutOf(DeviceModel family, bool ecModels097, bool ecChorusStereo, bool ecXknobs);

extern const Provider<QorFxLayout> qorFxLayoutProvider;
extern const Provider<bool> qorEqModelsSupportedProvider;      // eqModels
extern const Provider<bool> qorFxModelsSupportedProvider;      // fxModels or cvFxModels
extern const Provider<bool> qorFxExtrasSupportedProvider;      // fxExtraKnobs or ecXknobs
extern const Provider<bool> qorChorusStereoSupportedProvider;  // chorusStereo or ecChorusStereo

}  // namespace zumbralo
