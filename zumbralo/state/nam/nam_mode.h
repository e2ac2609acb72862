// The NAM edition in the app state: whether the connected pedal runs it, told from the info the Qor
// controller holds. Reading a dump's NAM preset record is a stand-in until the edition's blocks are
// built: no dump is read as one. Tests override the mode.
#pragma once

#include <string>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The connected pedal runs the NAM edition of the custom firmware (`namEngineOf` of the info in the
// controller's capabilities); false while no info is known: a stock pedal, a probe under way, no
// pedal. Rebuilt only when that answer changes.
extern const Provider<bool> namModeProvider;

// Merges the NAM blocks of a state dump's NAM preset record into the current selected effects
// and parameters; a dump without such a record changes nothing.
void namApplyDecodedDump(ProviderContainer& container, const DataAssets& assets, const std::string& dump);

}  // namespace zumbralo
