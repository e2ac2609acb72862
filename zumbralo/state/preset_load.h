// Makes the pedal switch to a preset and brings in the editor's state of it. Users scroll faster
// than the pedal answers, so selects go through the one PresetSelector: the newest request wins,
// at most one select frame is in flight, a select that a newer request overtook is never
// followed by a state read, and the preset that stays selected is read only once no further
// request has come for 130 ms.
#pragma once

#include <QCoroTask>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Completes when the select loop that serves this request has ended: at once when the request
// is refused (another long operation holds the pedal, the data assets are not loaded, the
// preset has no select frame), after its own loop, or when the loop it joined ends.
QCoro::Task<void> loadPreset(ProviderContainer& container, PresetRef preset);

}  // namespace zumbralo
