// Which wire frame a parameter edit or a model choice of the preset editor sends (a knob turn,
// a model change, a preset document's values): the custom firmware's pitch, FX and EQ models, a
// tempo-synced note, the packed Trail / Sync switches of the 751-756 delays, an Ember Crate
// tempo toggle, or the stock command table. None means that nothing is sent for that edit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/ordered_map.h"
#include "zumbralo/model/qor/qor_fx_models.h"
#include "zumbralo/model/qor/qor_tempo_sync.h"

namespace zumbralo {

// The frame of one parameter write, or none when the pedal has no frame for it. A value that is
// not a number gives none: no rule could send what the user chose. Never throws.
std::optional<std::string> parameterFrame(const DataAssets& assets, int block, std::optional<std::int64_t> effect,
                                          std::int64_t algId, double value, bool chorusStereo, bool eqModels,
                                          std::optional<bool> fxExtras, const QorFxLayout& layout, bool fxModels,
                                          bool pitchModels, bool isEmberCrate, bool synced, bool tempoV3);

// The frame that selects an effect model in a block, or none. Never throws.
std::optional<std::string> effectTypeFrame(const DataAssets& assets, int block, std::int64_t effectId,
                                           bool eqModels = false, bool fxModels = false, bool pitchModels = false);

// The tempo sync links of an effect in FX1, FX2 or DLY: the Ember Crate's from its editor
// definition, else the Cinder Vane's with tempo version 3; none otherwise.
std::vector<QorSyncLink> qorSyncLinksIn(const DataAssets& assets, int block, std::optional<std::int64_t> effect,
                                        bool isEmberCrate, bool tempoV3);

// Whether the parameter is a time that follows the pedal tempo, its sync switch on in `values`
// (any value but 0 counts as on for the Ember Crate's plain switches, exactly 1 elsewhere).
bool qorValueSynced(const DataAssets& assets, int block, std::optional<std::int64_t> effect, std::int64_t algId,
                    const OrderedMap<std::int64_t, Number>& values, bool isEmberCrate, bool tempoV3);

// The Qor EQ models the picker adds to the EQ block when the firmware has them.
std::vector<std::int64_t> qorEqPickableIds(const DataAssets& assets, int block, bool eqModels);
// A Qor EQ model in the EQ block of a firmware that cannot edit it: shown, not editable.
bool qorEqReadOnly(const DataAssets& assets, int block, std::int64_t effectId, bool eqModels);

}  // namespace zumbralo
