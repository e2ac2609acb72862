// Frames and definitions of the custom firmware's own delay, reverb and FX2 models and of the
// extra knobs it adds to stock effects: which frame an edit or a model choice sends, which
// models a block offers, and which definition the editor shows. The connected pedal's layout
// comes from its family and features (qorFxLayoutOf); the flags that switch each path on are the
// callers' (the FX gates of the app state).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/qor/qor_fx_models.h"

namespace zumbralo {

// An Ember Crate always has the 0.97 models, and the extra knobs and stereo chorus as its
// features say; any other pedal can only have the 0.97 models.
QorFxLayout qorFxLayoutOf(DeviceModel family, bool models097, bool chorusStereo, bool extraKnobs);

// The parameter write of a Qor model's knob or a stock effect's extra knob in FX2, DLY or RVB,
// the value snapped to the knob's grid; none when not enabled, in another block, without such a
// knob in the layout's table, or for a value that is not a number.
std::optional<std::string> qorFxParameterFrame(const DataAssets& assets, int block, std::int64_t fxId,
                                               std::int64_t algId, double value, const QorFxLayout& layout,
                                               bool enabled);
// The effect select of a Qor DLY or RVB model; none otherwise (the caller sends the stock one).
std::optional<std::string> qorFxSelectFrame(const DataAssets& assets, int block, std::int64_t fxId, bool enabled);
// A Qor model of DLY or RVB that belongs to that block.
bool qorFxIsNewModel(const DataAssets& assets, int block, std::int64_t fxId);
// The Qor models the picker adds to DLY or RVB, in table order; none when not enabled.
std::vector<std::int64_t> qorFxPickableIds(const DataAssets& assets, int block, bool enabled);
// A Qor model shown on firmware that cannot edit it.
bool qorFxReadOnly(const DataAssets& assets, int block, std::int64_t fxId, bool supported);
// The layout's definition of a Qor model; any other effect, or the plain layout, as given.
EffectDefinition qorFxModelDefinition(const DataAssets& assets, int block, const EffectDefinition& definition,
                                      const QorFxLayout& layout);
// A stock FX2, DLY or RVB effect with the extra knobs of the layout's table when extras are on.
EffectDefinition qorFxEditorDefinition(const DataAssets& assets, int block, const EffectDefinition& definition,
                                       bool extrasOn, const QorFxLayout& layout = {});

}  // namespace zumbralo
