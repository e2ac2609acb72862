// The model picker's list for the connected pedal: the pure list of model/qor/qor_pickable.h
// with the pedal's model in effect and its features.
#pragma once

#include <memory>

#include "zumbralo/model/cross_pedal.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Reads the model in effect and the EQ, FX and pitch model gates now; the function it gives
// reads the block's other-models feature at each call. Once the container is gone the function
// answers as if that feature were off, without touching it.
PickableEffects qorPickableOnPedalOf(ProviderContainer& container, std::shared_ptr<const DataAssets> assets);

}  // namespace zumbralo
