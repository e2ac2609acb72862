// Reads the current preset as the pedal holds it in edit memory (the 12 41 state dump) and
// publishes it: the decoded state, the selected effects, the parameter values and the dump
// itself. Reads are single-flight: while one runs, every further request joins one merged
// follow-up read, so a burst of requests costs at most two reads.
#pragma once

#include <functional>
#include <string>

#include <QCoroTask>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Asked before each try and after the last: false abandons the read, and nothing is published.
using StillWanted = std::function<bool()>;

// Completes when the read that serves this request has ended; never fails. `quick` gives the
// first try a short time-out (1 s over USB, 2 s over BLE instead of 3 s). Three tries without a
// dump, or an error, clear the decoded state so that the editor shows no stale preset.
QCoro::Task<void> refreshDecodedState(ProviderContainer& container, bool quick = false,
                                      StillWanted stillWanted = nullptr);

// Decodes a 12 41 dump (hex text) and publishes it; hardware sync calls it for a dump the pedal
// pushes by itself. On the NAM edition the NAM blocks' values are merged in last, so they win.
void applyDecodedDump(ProviderContainer& container, const DataAssets& assets, const std::string& dump);

}  // namespace zumbralo
