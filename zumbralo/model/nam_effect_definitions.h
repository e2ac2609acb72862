// The effect definitions of the NAM edition's blocks, which the data-asset load adds to the
// effect library after the custom firmware's models.
#pragma once

#include <vector>

#include "zumbralo/model/effect_library.h"

namespace zumbralo {

// The NAM edition's blocks are not part of this build yet: the list is empty until they are,
// so their ids resolve to nothing rather than to a made-up definition.
std::vector<EffectDefinition> namEffectDefinitions();

}  // namespace zumbralo
