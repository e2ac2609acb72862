// Putting a neural amp model into one of the pedal's user clone slots ("User Profile N", slot
// index from 0): pick the ".nam" file, convert it with the level step, upload the clone slot
// blob in chunk frames, verify it by the slot's name, and keep the clone file of the last
// conversion (saved as ".clo" when the user asks for it). Also the slot's rename and clear.
//
// A conversion whose upload failed in a way that can be repeated at once is retained: Retry of
// the same pick (the same model id) uploads it again without converting; any other call drops it.
// `presetLoadingProvider` is the busy flag of all of this: rename and clear do nothing while it
// is set.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/clone_level.h"
#include "zumbralo/protocol/clone_profile.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam_conversion.h"
#include "zumbralo/state/slot_write_verified.h"

namespace zumbralo {

struct ImportFailureDetails {
  // Lists the neural amp model formats the converter takes.
  bool showSupportedFormats = false;
  // The same upload again right away can succeed.
  bool canRetry = false;
  // The user cancelled; nothing was sent.
  bool cancelled = false;
};

// The failure of an IR or clone upload, as the user is told about it.
class ImportException : public std::runtime_error {
 public:
  explicit ImportException(const std::string& message, ImportFailureDetails details = {})
      : std::runtime_error(message), details_(details) {}

  std::string message() const { return what(); }
  bool showSupportedFormats() const { return details_.showSupportedFormats; }
  bool canRetry() const { return details_.canRetry; }
  bool cancelled() const { return details_.cancelled; }

 private:
  ImportFailureDetails details_;
};

// A new id for a model just read: a retained conversion is reused only for the same id.
std::uint64_t newNamModelId();

// A neural amp model picked for a clone slot: its text (read as UTF-8), file name and id.
struct PickedNam {
  std::string namJson;
  std::string name;
  std::uint64_t modelId = 0;
  bool operator==(const PickedNam&) const = default;
};

// The last clone converted and uploaded: its clone file (2,048 taps of filter B), slot name and
// slot number (from 1).
struct ConvertedClo {
  Bytes bytes{};
  std::string name{};
  int slot = 0;
  bool operator==(const ConvertedClo&) const = default;
};
extern const StateProvider<std::optional<ConvertedClo>> qorLastConvertedCloProvider;

// The file open window "Load NAM profile into User Profile N" for ".nam"; none when cancelled.
// A file that is not UTF-8 fails with `FormatError`.
QCoro::Task<std::optional<PickedNam>> pickNamForClone(ProviderContainer& container, int slot);

// Converts the model (or takes the retained conversion of the same model id) and uploads it to
// the slot; `saveClo` also offers the clone file for saving. Throws `ImportException`: marked
// `cancelled` when the user cancelled the conversion, `canRetry` when the same call can succeed.
QCoro::Task<void> convertAndUploadClone(ProviderContainer& container, std::string fileName, CloLevelOptions options,
                                        std::string namJson, std::uint64_t modelId, CloLevelReview askLevel, int slot,
                                        bool saveClo);
// Report through the status line only.
QCoro::Task<void> renameCloneSlot(ProviderContainer& container, int slot, std::string name);
// Also answers whether the pedal committed the clear; false when it did not run (busy).
QCoro::Task<bool> clearCloneSlot(ProviderContainer& container, int slot);

// Records the clone file for the .clo button and, with `save`, offers it for saving: the text
// for the status line (".clo saved: <path>", ".clo not saved: <error>"), none when not saved.
QCoro::Task<std::optional<std::string>> qorAfterCloneConverted(ProviderContainer& container, std::string name,
                                                               CloProfile profile, bool save, int slotNumber);
// The save window "Save the converted .clo"; the path written, none when the user cancels (or
// no file windows are installed); a failed write is passed on.
QCoro::Task<std::optional<std::string>> qorSaveClo(ProviderContainer& container, std::string name, Bytes bytes);
// The name trimmed, with characters no file name may hold made "_", white space runs made one
// space, at most 30 characters, no dots or spaces at either end, then ".clo" ("clone.clo" when
// nothing is left).
std::string qorCloFileName(const std::string& name);

// ---- the steps, for the IR slots and the tests ----

// The file name without its last extension ("a.b.c" gives "a.b"; ".nam" stays whole).
std::string slotName(const std::string& fileName);
// The connected custom firmware refuses a disturbed upload, so a failed one can be repeated.
bool resyncOf(ProviderContainer& container);
// 2 s over Bluetooth, 1.2 s over USB.
Millis ackTimeout(ProviderContainer& container);
std::vector<std::string> cloneRenameChunks(int slot, const std::string& name);
using SlotFrames = std::function<std::vector<std::string>(const std::string& slotName)>;
QCoro::Task<SlotWriteOutcome> writeCloneSlot(ProviderContainer& container, std::string name,
                                             DeviceService::Progress onProgress, bool resync, int slot,
                                             SlotFrames chunksFor);

}  // namespace zumbralo
