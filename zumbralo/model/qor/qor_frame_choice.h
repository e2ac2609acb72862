// Stand-in for the choice of the write frame of a parameter or an effect model until the custom
// firmware's model frames are built: every choice falls through to the stock frames of the
// command library, which is what a pedal without the custom firmware's models takes, and no
// parameter follows the tempo.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/ordered_map.h"
#include "zumbralo/model/qor/qor_fx_models.h"

namespace zumbralo {

// The frame of one parameter write, or none when the pedal has no frame for it.
std::optional<std::string> parameterFrame(const DataAssets& assets, int block, std::optional<std::int64_t> effect,
                                          std::int64_t algId, double value, bool chorusStereo, bool eqModels,
                                          std::optional<bool> fxExtras, const QorFxLayout& layout, bool fxModels,
                                          bool pitchModels, bool isEmberCrate, bool synced, bool tempoV3);

// The frame that selects an effect model in a block, or none.
std::optional<std::string> effectTypeFrame(const DataAssets& assets, int block, std::int64_t effectId,
                                           bool eqModels = false, bool fxModels = false, bool pitchModels = false);

// Whether the parameter is a time that follows the pedal tempo, its sync switch on in `values`.
bool qorValueSynced(const DataAssets& assets, int block, std::optional<std::int64_t> effect, std::int64_t algId,
                    const OrderedMap<std::int64_t, Number>& values, bool isEmberCrate, bool tempoV3);

}  // namespace zumbralo
