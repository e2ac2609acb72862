// Uploads and renames of a user IR or clone slot that are judged by the slot's name read back,
// not by the pedal's acknowledgements: a disturbed upload can be dropped although every frame
// was acknowledged. When the name read before the upload cannot tell a new write from the old
// contents (it is unreadable, or already the name to be written), the data goes in under a
// temporary name and is renamed afterwards.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/device/device_service.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/qor_upload_resync.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

struct SlotWriteOutcome {
  // The write is verified.
  bool ok = false;
  // Short, for the status line.
  std::string message;
  // Long, for a dialog; equal to `message` where there is no longer text.
  std::string detail;
  // A plain retry is expected to work without switching the pedal off and on.
  bool retryable = false;

  bool operator==(const SlotWriteOutcome&) const = default;
};

// What the uploading feature supplies: the upload frames that write the slot under a name, the
// rename frames of the slot, and the chunked transfer itself (the IR or the clone upload of the
// device service).
struct SlotWriteOps {
  std::function<std::vector<std::string>(const std::string& name)> buildPayload;
  std::function<std::vector<std::string>(const std::string& name)> renameChunks;
  std::function<QCoro::Task<IrWriteResult>(std::vector<std::string> frames, DeviceService::Progress onProgress)> upload;
};

inline constexpr Millis kSlotReadBackWindow{2000};
inline constexpr Millis kSlotReadBackInterval{250};

// "IR" or "Clone"; "User IR 3" or "User Profile 3" for slot index 2; 10 or 15 characters.
std::string slotKindWord(QorKind kind);
std::string slotLabel(QorKind kind, int slot);
int slotNameLimit(QorKind kind);

// The slot's name (slot index from 0) as the stock name list reports it; none without a list
// or without an entry for the slot.
QCoro::Task<std::optional<std::string>> readStockSlotName(std::shared_ptr<DeviceService> service, QorKind kind,
                                                          int slot);

// Polls the slot's name until it reads `expected` or the read-back window has passed; a failed
// read keeps the previous reading. None when no read answered.
QCoro::Task<std::optional<std::string>> readBackSlotName(std::shared_ptr<Clock> clock,
                                                         std::shared_ptr<DeviceService> service, QorKind kind,
                                                         int slot, std::string expected);

// `resync`: the firmware has the upload-resync feature. Errors of the upload or of the name
// reads (a refused link) reach the caller; every other result is an outcome.
QCoro::Task<SlotWriteOutcome> uploadSlotVerified(std::shared_ptr<Clock> clock, std::shared_ptr<DeviceService> service,
                                                 QorKind kind, int slot, std::string name, SlotWriteOps ops,
                                                 bool resync, DeviceService::Progress onProgress = {},
                                                 QorRandom random = qorDefaultRandom());

QCoro::Task<SlotWriteOutcome> renameSlotVerified(std::shared_ptr<Clock> clock, std::shared_ptr<DeviceService> service,
                                                 QorKind kind, int slot, std::string name, SlotWriteOps ops);

}  // namespace zumbralo
