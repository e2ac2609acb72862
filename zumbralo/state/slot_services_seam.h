// Stand-ins for the slot services the editor's slot actions call until the clone processing and
// the slot uploads (picks, uploads, renames and clears of user IR and clone slots), the TONE3000
// attributions and the pedal pictures are built. Each service here is a free function under the
// name the editor calls; it forwards to `slotServicesSeamProvider`, whose stock value does
// nothing: every pick is cancelled, uploads, renames and clears change nothing, a clear is not
// committed, and there are no pedal pictures. Tests put scripted services in its place.
//
// `qorSaveClo` is whole: it saves a converted clone through the file windows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include <QCoroTask>

#include "zumbralo/platform/file_windows.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/clone_level.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/provider.h"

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

// A neural amp model picked for a clone slot: its text (read as UTF-8) and file name.
struct PickedNam {
  std::string namJson;
  std::string name;
  bool operator==(const PickedNam&) const = default;
};

// The conversion's question about a very large boost (see `namBoostReview`).
using CloLevelReview = std::function<QCoro::Task<std::optional<CloLevelOptions>>(CloLevelReport, CloLevelOptions)>;

// A tone picked on TONE3000 for a slot: its model or IR bytes, file name and the slot name it
// asks for.
struct T3kPick {
  QorKind kind = QorKind::ir;
  Bytes bytes{};
  std::string fileName{};
  std::string slotName{};
  bool operator==(const T3kPick&) const = default;
};

// A pedal picture of the pedal-pictures table.
struct QorPedalPic {
  std::string key;
  double aspect = 1;  // width over height
  bool operator==(const QorPedalPic&) const = default;
};

// The services behind the free functions below; slot indexes are 0-based, slot numbers 1-based.
struct SlotServicesSeam {
  std::function<QCoro::Task<std::optional<PickedFile>>(int slot)> pickIrForUpload;
  std::function<QCoro::Task<void>(Bytes bytes, std::string fileName, int slot)> uploadIr;
  std::function<QCoro::Task<void>(int slot, std::string name)> renameIrSlot;
  std::function<QCoro::Task<bool>(int slot)> clearIrSlot;
  std::function<QCoro::Task<std::optional<PickedNam>>(int slot)> pickNamForClone;
  std::function<QCoro::Task<void>(std::string fileName, CloLevelOptions level, std::string model,
                                  CloLevelReview review, int slot)>
      convertAndUploadClone;
  std::function<QCoro::Task<void>(int slot, std::string name)> renameCloneSlot;
  std::function<QCoro::Task<bool>(int slot)> clearCloneSlot;
  std::function<QCoro::Task<void>(T3kPick pick, int slotNumber, std::string slotName)> t3kRemember;
  std::function<QCoro::Task<void>(QorKind kind, int slotNumber)> t3kForgetSlot;

  // Every service doing nothing, as described above.
  static SlotServicesSeam none();
};

extern const StateProvider<SlotServicesSeam> slotServicesSeamProvider;

// The file open window for a WAV impulse response; none when cancelled. A failure of the window
// is passed on.
QCoro::Task<std::optional<PickedFile>> pickIrForUpload(ProviderContainer& container, int slot);
// Uploads the impulse response; throws `ImportException` when it did not reach the slot.
QCoro::Task<void> uploadIr(ProviderContainer& container, Bytes bytes, std::string fileName, int slot);
// Reports its outcome in the status line; does not throw.
QCoro::Task<void> renameIrSlot(ProviderContainer& container, int slot, std::string name);
// Reports its outcome in the status line and answers whether the pedal committed the clear.
QCoro::Task<bool> clearIrSlot(ProviderContainer& container, int slot);
// The file open window for a neural amp model; none when cancelled.
QCoro::Task<std::optional<PickedNam>> pickNamForClone(ProviderContainer& container, int slot);
// Converts the model into a clone and uploads it; throws `ImportException` (marked cancelled when
// the user cancelled the conversion).
QCoro::Task<void> convertAndUploadClone(ProviderContainer& container, std::string fileName, CloLevelOptions level,
                                        std::string model, CloLevelReview review, int slot);
QCoro::Task<void> renameCloneSlot(ProviderContainer& container, int slot, std::string name);
QCoro::Task<bool> clearCloneSlot(ProviderContainer& container, int slot);
// Stores the pick's TONE3000 attribution for slot number `slotNumber` of the pick's kind.
QCoro::Task<void> t3kRemember(ProviderContainer& container, T3kPick pick, int slotNumber, std::string slotName);
// Drops the stored TONE3000 attribution of the slot.
QCoro::Task<void> t3kForgetSlot(ProviderContainer& container, QorKind kind, int slotNumber);

// Effect id -> its pedal picture; empty until the pedal-pictures table is built.
extern const StateProvider<std::map<std::int64_t, QorPedalPic>> qorPedalPicsProvider;

// The last clone converted from a model, with the slot index it was converted for.
struct ConvertedClo {
  Bytes bytes{};
  std::string name{};
  int slot = 0;
  bool operator==(const ConvertedClo&) const = default;
};
extern const StateProvider<std::optional<ConvertedClo>> qorLastConvertedCloProvider;

// The file name a clone is offered under: its name with every character no file name may hold
// made "_" (as the preset export does), then ".clo"; "clone.clo" for an empty name.
std::string suggestedCloFileName(const std::string& cloneName);
// Asks where to save the clone file and writes it: the path written, none when the user cancels
// (or no file windows are installed); a failed write is passed on.
QCoro::Task<std::optional<std::string>> qorSaveClo(ProviderContainer& container, std::string name, Bytes bytes);

}  // namespace zumbralo
