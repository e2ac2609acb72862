// Reads the names the preset lists and block editors show: the user (and, where the firmware
// offers it, the factory) preset names and the stock names of the user IR and clone slots. Every
// exchange goes through the device service's IO gate; link problems never fail these reads.
#pragma once

#include <functional>
#include <string>

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Receives one line of the reads' log; a callback that throws is ignored.
using NamesLog = std::function<void(const std::string& line)>;

// All names, after a connect, a restore or a rewrite of the preset bank: three attempts at the
// preset names, then three at the clone names and three at the IR names. The slot names read
// are merged into the user names as they are when the reads end, so a name that another
// operation set meanwhile for a slot not read here stays.
QCoro::Task<void> refreshNames(ProviderContainer& container, NamesLog log = nullptr);

// One kind of slot name again, after an upload, rename or slot command of that kind; one
// attempt, every failure swallowed.
QCoro::Task<void> refreshIrNames(ProviderContainer& container);
QCoro::Task<void> refreshCloneNames(ProviderContainer& container);

}  // namespace zumbralo
