// The NAM edition in the app state: whether the connected pedal runs it and which optional blocks
// its build has, told from the info record the Qor controller holds, and the pedal's current
// preset read as a NAM record.
#pragma once

#include <optional>
#include <string>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The connected pedal runs the NAM edition (`namEngineOf` of the info in the controller's
// capabilities); false while no info is known: a stock pedal, a probe under way, no pedal.
// Each of these watches only its answer for the info, so other changes of the controller's
// state leave it and its listeners alone.
extern const Provider<bool> namModeProvider;
// The edition with the delay and reverb blocks (`namFxOf`).
extern const Provider<bool> namFxProvider;
// The edition with the cab IR block (`namIrOf`).
extern const Provider<bool> namIrProvider;
// Both features, from the two providers above.
extern const Provider<NamFeatures> namFeaturesProvider;

// The current preset's state dump read as a record; none without a dump or when it does not read.
extern const Provider<std::optional<NamPresetView>> namRecordViewProvider;

// Puts the NAM blocks of a state dump's record over the current selected effects and parameters
// (a block's values are replaced whole) and shows the Clone side of the AMP and Clone pair; a
// dump that does not read as a record changes nothing.
void namApplyDecodedDump(ProviderContainer& container, const DataAssets& assets, const std::string& dump);

}  // namespace zumbralo
