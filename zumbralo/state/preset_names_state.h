// The names of the preset lists and the editor's selection: filled by the names refresh and the
// slot uploads, read by the preset rail, the pickers and the module editor.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Preset -> its name on the pedal; presets without a name are left out.
extern const StateProvider<std::map<PresetRef, std::string>> presetNamesProvider;
// User IR and clone slot effect id -> the slot's name.
extern const StateProvider<std::map<std::int64_t, std::string>> userNamesProvider;
// The bank the preset lists show (the user bank at start).
extern const StateProvider<PresetBank> presetTabProvider;
// The module selected in the editor (the NR block at start), or none.
extern const StateProvider<std::optional<int>> selectedModuleProvider;

}  // namespace zumbralo
