// The effect models the connected pedal can select per block, for the model picker and the
// preset import.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Reads the model in effect and the EQ, FX and pitch model flags once, now; the returned function
// reads the other-models feature of the block at each call. The function keeps `assets`.
std::function<std::vector<std::int64_t>(std::int64_t block)> qorPickableOnPedalOf(ProviderContainer& container,
                                                                                 const DataAssets& assets);

}  // namespace zumbralo
