/*
 * Writes a slot's data or name and judges the outcome by reading the name back. An upload first
 * reads the current name, sends the data under the wanted or a temporary name, polls for that name
 * and has the names before and after compared; a temporary name is then replaced through
 * renameSlotVerified. Each pedal operation is awaited before the next begins. Slot arguments count
 * from 0, while the pedal's name list and the texts count from 1.
 */
#include "zumbralo/state/slot_write_verified.h"

#include <utility>

namespace zumbralo {

namespace {

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

std::string slotWord(QorKind kind) { return kind == QorKind::ir ? "User IR" : "User Profile"; }

}  // namespace

std::string slotKindWord(QorKind kind) { return kind == QorKind::ir ? "IR" : "Clone"; }

// Slot 0 of kind ir reads "User IR 1".
std::string slotLabel(QorKind kind, int slot) { return slotWord(kind) + " " + std::to_string(slot + 1); }

int slotNameLimit(QorKind kind) { return kind == QorKind::ir ? 10 : 15; }

// None stands both for a failed read and for a slot absent from the list, so callers cannot tell
// these apart.
QCoro::Task<std::optional<std::string>> readStockSlotName(std::shared_ptr<DeviceService> service, QorKind kind,
                                                          int slot) {
  QCoro::Task<std::optional<std::vector<QorSlotName>>> reading = service->readStockSlotNames(kind);
  const std::optional<std::vector<QorSlotName>> names = co_await std::move(reading);
  if (!names) co_return std::nullopt;
  for (const QorSlotName& entry : *names) {
    // Entries count from 1: slot 4 is found as entry 5.
    if (entry.slot == slot + 1) co_return entry.name;
  }
  co_return std::nullopt;
}

// Reads at least once, then repeats until the expected name appears or the window has passed. The
// result is the latest name heard, which may differ from the expected one; none means that no read
// gave a name.
QCoro::Task<std::optional<std::string>> readBackSlotName(std::shared_ptr<Clock> clock,
                                                         std::shared_ptr<DeviceService> service, QorKind kind,
                                                         int slot, std::string expected) {
  const Millis deadline = clock->now() + kSlotReadBackWindow;
  std::optional<std::string> last;
  while (true) {
    QCoro::Task<std::optional<std::string>> reading = readStockSlotName(service, kind, slot);
    std::optional<std::string> name = co_await std::move(reading);
    // A read without an answer falls back on the previous name, so a lost reply at the end does
    // not discard what the slot was known to read.
    if (!name) name = last;
    if (name == expected || clock->now() >= deadline) co_return name;
    co_await clock->sleep(kSlotReadBackInterval);
    last = std::move(name);
  }
}

// Reports ok only when the uploaded name was read back and, after a temporary name, the rename was
// verified as well. The resync argument changes the texts and the outcome's last field, not the
// steps taken.
QCoro::Task<SlotWriteOutcome> uploadSlotVerified(std::shared_ptr<Clock> clock, std::shared_ptr<DeviceService> service,
                                                 QorKind kind, int slot, std::string name, SlotWriteOps ops,
                                                 bool resync, DeviceService::Progress onProgress, QorRandom random) {
  // Cleaned first because this exact text is sent and later compared; if cleaning changed the
  // name, a comparison with the raw one would fail.
  name = QorProtocol::cleanName(name, slotNameLimit(kind));
  const std::string label = slotLabel(kind, slot);
  const std::string word = slotKindWord(kind);

  QCoro::Task<std::optional<std::string>> readingBefore = readStockSlotName(service, kind, slot);
  const std::optional<std::string> before = co_await std::move(readingBefore);
  // A slot that already reads the name (or cannot be read) would show the same name whether the
  // pedal kept the new data or dropped it.
  std::optional<std::string> temp;
  if (!before || *before == name) {
    std::vector<std::string> avoid{name};
    if (before) avoid.push_back(*before);
    temp = qorTempName(random, avoid);
  }
  // If the slot reads "Lead" and the new data is to be "Lead" too, the data goes up under the
  // temporary name. Reading "Lead" afterwards then points to the old content, and reading the
  // temporary name to the new.
  const std::string uploadName = temp ? *temp : name;

  QCoro::Task<IrWriteResult> uploading = ops.upload(ops.buildPayload(uploadName), std::move(onProgress));
  const IrWriteResult result = co_await std::move(uploading);
  // Only a missing ACK ends the upload here; a notCommitted result still goes on to the read-back.
  if (result == IrWriteResult::noAck) {
    const std::string message = word + " upload failed (no ACK)";
    const std::string detail =
        resync ? message + ". " + kQorResyncNote : qorWithPowerCycleHint(message + ".");
    co_return SlotWriteOutcome{false, message, detail, resync};
  }

  // Committed or not, only the name read back tells whether the data went in.
  QCoro::Task<std::optional<std::string>> readingBack = readBackSlotName(clock, service, kind, slot, uploadName);
  const std::optional<std::string> after = co_await std::move(readingBack);
  switch (qorUploadVerdict(uploadName, before, after)) {
    case QorUploadVerdict::unknown: {
      std::string detail =
          after ? "The " + label + " upload was sent, but the slot reads " + inQuotes(*after) + " instead of " +
                      inQuotes(uploadName) + "."
                : "The " + label +
                      " upload was sent, but the slot name could not be read back (no reply): check the slot before "
                      "using it.";
      if (!resync) detail = qorWithPowerCycleHint(detail);
      co_return SlotWriteOutcome{false, word + " upload not verified", detail, false};
    }
    case QorUploadVerdict::refused: {
      const std::string message = resync ? word + " upload not saved by the pedal — just try again"
                                         : word + " upload not saved — power-cycle the pedal, then retry";
      // The name from before is dereferenced here, so qorUploadVerdict may answer refused only
      // when the first read gave a name.
      co_return SlotWriteOutcome{false, message,
                                 qorUploadRefusedMessage("The " + label + " upload", *before, resync, temp.has_value()),
                                 resync};
    }
    case QorUploadVerdict::written: break;
  }

  if (!temp) {
    const std::string text = word + " " + inQuotes(name) + " → " + label;
    co_return SlotWriteOutcome{true, text, text, false};
  }
  // The data is already in the slot, so this second transfer sends only the rename chunks, through
  // the same ops.
  QCoro::Task<SlotWriteOutcome> renaming = renameSlotVerified(clock, service, kind, slot, name, ops);
  const SlotWriteOutcome rename = co_await std::move(renaming);
  if (rename.ok) {
    const std::string text =
        word + " " + inQuotes(name) + " → " + label + " (uploaded as " + inQuotes(*temp) + ", then renamed)";
    co_return SlotWriteOutcome{true, text, text, false};
  }
  // Not ok although the new data was written: the wanted name is what is unconfirmed, so the texts
  // name the temporary one for the user to find.
  co_return SlotWriteOutcome{
      false,
      word + " in " + label + " under the temporary name " + inQuotes(*temp) + " — use Name… to rename it",
      qorTempRenameFailedMessage(slotWord(kind), slot + 1, *temp, name, rename.detail), false};
}

// Any transfer result except noAck is settled by the name read back, so a notCommitted rename can
// still end as ok.
QCoro::Task<SlotWriteOutcome> renameSlotVerified(std::shared_ptr<Clock> clock, std::shared_ptr<DeviceService> service,
                                                 QorKind kind, int slot, std::string name, SlotWriteOps ops) {
  name = QorProtocol::cleanName(name, slotNameLimit(kind));
  const std::string label = slotLabel(kind, slot);

  // A read before the write leaves the link quiet and in step with the pedal's replies; its
  // answer is not needed.
  QCoro::Task<std::optional<std::string>> readingBefore = readStockSlotName(service, kind, slot);
  co_await std::move(readingBefore);
  QCoro::Task<IrWriteResult> uploading = ops.upload(ops.renameChunks(name), DeviceService::Progress());
  const IrWriteResult result = co_await std::move(uploading);
  if (result == IrWriteResult::noAck) {
    co_return SlotWriteOutcome{false, "rename failed (no ACK)", "rename failed (no ACK)", false};
  }

  QCoro::Task<std::optional<std::string>> readingBack = readBackSlotName(clock, service, kind, slot, name);
  const std::optional<std::string> after = co_await std::move(readingBack);
  // A missing read-back never equals the name, so silence from the pedal does not count as
  // success.
  if (after == name) {
    const std::string text = "renamed " + label;
    co_return SlotWriteOutcome{true, text, text, false};
  }
  // Tells a slot that answered with another name from one that gave no name within the window.
  const std::string text =
      after ? "rename not saved: " + label + " reads " + inQuotes(*after) : "rename not verified (no read-back)";
  co_return SlotWriteOutcome{false, text, text, false};
}

}  // namespace zumbralo
