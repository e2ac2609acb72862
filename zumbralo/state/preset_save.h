// Stores the pedal's edit buffer into one of the 50 user presets under a name, makes that preset
// the selected one, and brings the editor in line: current preset, name list, modified flag and
// status line. On a custom-firmware pedal the scenes and EXP assignments, which are written
// live, are settled first so that the saved preset holds them.
#pragma once

#include <string>

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// True when the pedal acknowledged the save and the editor was updated; false when the save
// was refused (another long operation runs, no data assets, a number outside 1..50), not
// acknowledged or failed. The name list and the status show the name as the pedal holds it:
// at most ten characters, without those the pedal has no code for.
QCoro::Task<bool> savePreset(ProviderContainer& container, int number, std::string name);

}  // namespace zumbralo
