// Stand-in for the NAM edition's state until the edition is built: the edition is never
// detected, and no dump is read as a NAM preset record. Tests override the mode.
#pragma once

#include <string>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The connected pedal runs the NAM edition of the custom firmware.
extern const Provider<bool> namModeProvider;

// Merges the NAM blocks of a state dump's NAM preset record into the current selected effects
// and parameters; a dump without such a record changes nothing.
void namApplyDecodedDump(ProviderContainer& container, const DataAssets& assets, const std::string& dump);

}  // namespace zumbralo
