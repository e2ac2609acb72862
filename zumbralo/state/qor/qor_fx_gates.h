// Which of the custom firmware's effect models and extra knobs the connected pedal offers, from
// its family and the feature gate: what the parameter and model edits choose their frames by.
// The layout itself is qorFxLayoutOf (model/qor/qor_fx_frames.h).
#pragma once

#include "zumbralo/model/qor/qor_fx_frames.h"
#include "zumbralo/model/qor/qor_fx_models.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern const Provider<QorFxLayout> qorFxLayoutProvider;
extern const Provider<bool> qorEqModelsSupportedProvider;      // eqModels
extern const Provider<bool> qorFxModelsSupportedProvider;      // fxModels or cvFxModels
extern const Provider<bool> qorFxExtrasSupportedProvider;      // fxExtraKnobs or ecXknobs
extern const Provider<bool> qorChorusStereoSupportedProvider;  // chorusStereo or ecChorusStereo
extern const Provider<bool> qorIrAfterCloneProvider;           // irAfterClone

}  // namespace zumbralo
