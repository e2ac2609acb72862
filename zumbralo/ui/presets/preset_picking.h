// What the preset lists of the rail and of the phone agree on: the bank they show, the presets a
// search keeps, and the one way a list changes the preset, behind the tuner's lock and the
// question about unsaved edits.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The status line while the tuner blocks preset changes.
inline constexpr const char* kTunerBlocksPresetText = "Tuner open: close it to change the preset";

// The chosen bank when the pedal has the factory bank, else the user bank.
PresetBank shownPresetBank(bool factoryBankAvailable, PresetBank chosen);

// The presets of `bank` in the pedal's order that match `search`.
std::vector<PresetRef> listedPresets(PresetBank bank, std::string_view search,
                                     const std::map<PresetRef, std::string>& names);

// Loads `target` unless the tuner blocks it (then its dialog shows, and the work completes when
// that closes) or the user keeps unsaved edits. Ends quietly, loading nothing, once `view` is gone.
QCoro::Task<void> loadPresetFromList(QWidget* view, ProviderContainer& container, PresetRef target);

}  // namespace zumbralo
