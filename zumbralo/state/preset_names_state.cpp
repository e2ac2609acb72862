/*
 * Defines the shared name maps and editor selections with their starting contents: both maps are
 * empty until something fills them, the preset lists show the user bank, and module 0 is selected.
 */
#include "zumbralo/state/preset_names_state.h"

namespace zumbralo {

const StateProvider<std::map<PresetRef, std::string>> presetNamesProvider("presetNamesProvider",
                                                                          std::map<PresetRef, std::string>());
const StateProvider<std::map<std::int64_t, std::string>> userNamesProvider("userNamesProvider",
                                                                           std::map<std::int64_t, std::string>());
const StateProvider<PresetBank> presetTabProvider("presetTabProvider", PresetBank::user);
const StateProvider<std::optional<int>> selectedModuleProvider("selectedModuleProvider", std::optional<int>(0));

}  // namespace zumbralo
