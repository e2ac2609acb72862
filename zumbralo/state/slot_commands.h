// The rename and the clear of a user IR or clone slot, which both kinds of slot run alike: nothing
// while a preset loads, the busy flag held for the command, the slot names read again after it,
// and every outcome in the status line. The kind supplies its frames and its chunked transfer.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/slot_write_verified.h"

namespace zumbralo {

// The kind's rename frames and transfer, over the device service in use when the command runs.
using SlotOpsFor = std::function<SlotWriteOps(const std::shared_ptr<DeviceService>& service)>;

// Sends the clear's frames; true only when the pedal committed it.
QCoro::Task<bool> clearSlotCommand(ProviderContainer& container, QorKind kind, SlotOpsFor opsFor,
                                   std::vector<std::string> frames, std::string successText);
// Renames the slot, judged by the name read back.
QCoro::Task<void> renameSlotCommand(ProviderContainer& container, QorKind kind, int slot, std::string newName,
                                    SlotOpsFor opsFor);

}  // namespace zumbralo
