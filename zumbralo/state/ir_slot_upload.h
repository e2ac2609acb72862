// Putting a WAV impulse response into one of the pedal's user IR slots ("User IR N", slot index
// from 0): pick the file, turn it into the pedal's 512 samples, upload the IR blob in chunk
// frames and verify it by the slot's name; also the slot's rename and clear. The same steps as a
// clone slot's, without a conversion or an import record. `presetLoadingProvider` is the busy
// flag: rename and clear do nothing while it is set.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/platform/file_windows.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/clone_slot_upload.h"

namespace zumbralo {

// The file open window "Load IR into User IR N" for ".wav"; none when cancelled.
QCoro::Task<std::optional<PickedFile>> pickIrForUpload(ProviderContainer& container, int slot);
// Throws `ImportException`; a WAV the IR path cannot take fails before anything is sent.
QCoro::Task<void> uploadIr(ProviderContainer& container, Bytes bytes, std::string fileName, int slot);
// Reports through the status line only.
QCoro::Task<void> renameIrSlot(ProviderContainer& container, int slot, std::string name);
// Also answers whether the pedal committed the clear; false when it did not run (busy).
QCoro::Task<bool> clearIrSlot(ProviderContainer& container, int slot);

std::vector<std::string> irRenameChunks(int slot, const std::string& name);
QCoro::Task<SlotWriteOutcome> writeIrSlot(ProviderContainer& container, std::string name,
                                          DeviceService::Progress onProgress, bool resync, int slot,
                                          SlotFrames chunksFor);

}  // namespace zumbralo
