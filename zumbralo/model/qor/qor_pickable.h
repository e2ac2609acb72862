// The effect models a pedal offers for a block: its own stock models, then what the custom
// firmware adds (the Qor EQ and FX models, the other pedals' delays, the pitch models), each id
// once, at its first place.
#pragma once

#include <cstdint>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"

namespace zumbralo {

// `family` is the pedal model in effect; the flags say which of the firmware's additions it has.
std::vector<std::int64_t> qorPickableEffectIds(const DataAssets& assets, DeviceModel family, int block, bool eqModels,
                                               bool fxModels, bool otherModels, bool pitchModels);

}  // namespace zumbralo
