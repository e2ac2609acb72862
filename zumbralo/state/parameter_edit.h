// The live edit of one parameter of one block of the current preset, called for every changed
// knob, switch or list value, many times a second while the user drags: it builds the one frame
// that writes the value on the connected pedal, shows the value at once and hands the write to
// the edit coalescer, so that only the newest value of each parameter travels.
#pragma once

#include <cstdint>

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Completes when the write's submission has ended (sent, superseded or failed), or at once when
// the edit is ignored: while a preset loads, for the hidden side of the AMP / Clone pair, before
// the data assets load, or when the pedal has no frame for it. A failed write shows
// "edit failed: " and the error; the editor keeps the new value.
QCoro::Task<void> setParameter(ProviderContainer& container, int module, std::int64_t parameter, double value);

// True when `module` is the side of the AMP (3) / Clone (9) pair that the current preset does
// not play; never on the NAM edition, which uses both, nor without a decoded state.
bool isHiddenAmpSide(ProviderContainer& container, int module);

}  // namespace zumbralo
