/*
 * Supplies an empty list, so callers get no NAM definitions.
 */
#include "zumbralo/model/nam_effect_definitions.h"

namespace zumbralo {

std::vector<EffectDefinition> namEffectDefinitions() {
  return {};
}

}  // namespace zumbralo
