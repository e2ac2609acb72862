// Whether the connected pedal's firmware offers the pitch models.
#pragma once

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern Provider<bool> qorPitchModelsSupportedProvider;

}  // namespace zumbralo
