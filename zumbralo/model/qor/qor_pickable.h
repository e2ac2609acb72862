// The effect models the model picker offers for one block: the pedal's stock models, then what
// the custom firmware adds (the other pedals' models, the Qor EQ and FX models, the pitch
// models), each id once, at its first place.
#pragma once

#include <cstdint>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"

namespace zumbralo {

// Blocks 0 NR … 8 RVB. The other pedals' delays come from the model's Qor model list even when
// the command library lacks them; in other blocks only those the command library knows.
std::vector<std::int64_t> qorPickableEffectIds(const DataAssets& assets, DeviceModel family, int block,
                                               bool eqModels, bool fxModels, bool otherModels, bool pitchModels);

}  // namespace zumbralo
