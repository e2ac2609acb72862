// The reads of a whole-pedal backup that run on the backup's session: a user IR or clone slot read
// back chunk by chunk (12 38), a clone slot of an Ember Crate through its Sound Snare read (12 25),
// and a stored preset record (12 4F). Every wait runs on the clock, inside the backup's exclusive
// operation, so the link stays reserved to it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/backup/qor_preset_compare.h"
#include "zumbralo/backup/qor_restore_plan.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {
class QorOps;
}

namespace zumbralo {

// A backup that cannot go on: its text says what was not read.
class QorBackupStateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 2048 bytes for an IR slot, 2696 for a clone slot.
std::size_t qorSlotDataLength(QorKind kind);
// "User IR", "User Profile".
std::string qorSlotLabel(QorKind kind);
// The clone file of a 12 25 reply (bytes 74..2769) when it passes the clone check; else none.
std::optional<Bytes> qorSoundSnareModelOf(std::span<const std::uint8_t> reply);

// A preset's EXP A–D as read back: its 26-byte block, none when it holds no assignment, and
// whether the pedal said its scenes leave no room for one.
struct QorPedalsReadBack {
  std::optional<Bytes> block;
  bool noRoom = false;
};

// What a restore run did: `text` is the summary, or the text of the stop; `stoppedAt` the
// position in the plan's preset list where it stopped (0 before the presets and after an end).
struct QorRestoreResult {
  bool ok = false;
  std::string text;
  int stoppedAt = 0;
  // The plan's notes, then those of the run.
  std::vector<std::string> notes;
  bool operator==(const QorRestoreResult&) const = default;
};

// A slot write that did not end with the preset on the pedal: `fallback` asks for the record
// write and the select-and-save path, else the restore stops with `message`.
struct QorSlotWriteOutcome {
  bool fallback = false;
  std::string message;
  bool operator==(const QorSlotWriteOutcome&) const = default;
};

// Selects user preset 0..49 on the pedal, so that its edit buffer holds it.
using QorSelectPreset = std::function<QCoro::Task<bool>(int)>;
// Saves the edit buffer into user preset 0..49 under the name.
using QorSavePreset = std::function<QCoro::Task<bool>(int, std::string)>;
// The (block, parameter) pairs of a record that a restore writes again through the edit buffer.
using QorPinSlots = std::function<std::vector<std::pair<int, int>>(const Bytes&)>;

class QorBackupRunner {
 public:
  // For the single reads of this session.
  QorBackupRunner(QorSession& session, std::shared_ptr<Clock> clock, std::function<void(const std::string&)> log = {});
  // For a whole backup over the operation's batch and the pedal's capabilities.
  QorBackupRunner(QorOps& ops, std::shared_ptr<Clock> clock, QorCapabilities capabilities,
                  std::function<void(const std::string&)> log = {});

  // (label, done, total) after every step; the backup asks `cancelled` after each.
  std::function<void(const std::string&, int, int)> progress;
  std::function<bool()> cancelled;
  // When the backup was read; the system's clock unless a test sets it.
  std::function<QorBackupTime()> now;

  Millis slotReplyWait{3000};
  Millis soundSnareWait{6000};
  Millis quietLine{1500};
  Millis busyWait{500};
  // Busy answers one chunk may draw; the next one is the chunk's answer.
  int busyLimit = 6;

  // For the writes: the knobs of a record's blocks (a read-back may differ elsewhere), the values
  // a restore writes again through the edit buffer, and the acknowledgement time-out of the
  // writes' own sessions (the runner session's when none).
  QorKnobsOf knobsOf;
  QorPinSlots pins;
  std::optional<Millis> writeAckTimeout;
  Millis retryPause{700};
  Millis commitWait{3000};
  Millis quietGap{600};
  Millis quietMax{4000};
  Millis uploadPause{800};

  // The slot's data, or none when the pedal reports it empty; anything else that is not the
  // slot's data is a QorBackupStateError.
  QCoro::Task<std::optional<Bytes>> readSlot(QorKind kind, int slot);
  // The clone file of clone slot `slot`, or none when the reply holds no valid one; silence is a
  // QorBackupStateError.
  QCoro::Task<std::optional<Bytes>> readSoundSnare(int slot);
  // Record 0..99 (P01..P50, F01..F50): its stored bytes, or none after three failed requests.
  QCoro::Task<std::optional<Bytes>> readRecord(int index);

  // Writes record 0..49 and reads it back: none when the pedal holds it, else the problem.
  QCoro::Task<std::optional<std::string>> writePresetChecked(int index, Bytes record);
  // Carries out the plan from preset position `start` (the sections before the presets only from
  // 0). A scene or EXP A–D read of a slot write that gets no answer is a QorBackupStateError.
  QCoro::Task<QorRestoreResult> restore(QorBackup backup, QorRestorePlan plan, int start, QorSavePreset save,
                                        QorSelectPreset select);

  // The pedal takes whole presets by slot (11 34): caps2 bit 800 on a known family.
  bool slotWriteOn() const;
  // The pedal runs the NAM edition.
  bool namTarget() const;
  // Ends after `quietGap` without a message from the pedal, or after `quietMax`.
  QCoro::Task<void> quietLineWait();
  // 11 4F, waiting for the commit notice until the pedal shows it sends none.
  QCoro::Task<QorWriteResult> writeRecord(QorSession& session, int index, Bytes record);
  // 11 34 with the preset's scenes and EXP A–D as the plan restores them, read back; none when
  // all of it is on the pedal.
  QCoro::Task<std::optional<QorSlotWriteOutcome>> writeBySlot(QorSession& session, QorRestorePlan plan,
                                                             QorBackupPreset preset, Bytes record, Bytes expected);
  // Why record `index` cannot be written to this pedal as it is: a length of another family than
  // the pedal's (an Ember Crate's records carry its state group, the others' do not).
  std::optional<std::string> misfit(int index, const Bytes& record) const;
  // The record a read-back must match: without STOMP the pedal keeps no footswitch masks.
  Bytes expectedOf(const Bytes& record) const;
  // A read-back matches the expected record.
  bool matches(const std::optional<Bytes>& readBack, const Bytes& expected) const;

  // The whole pedal, as far as its firmware offers it; a section that does not answer ends the
  // backup with a QorBackupStateError naming it (as does a cancel). `select` makes the pedal
  // select a user preset (true when it did); `globals` and `globalsRaw` were read before.
  QCoro::Task<QorBackup> backup(std::function<QCoro::Task<bool>(int)> select,
                                std::optional<std::vector<std::pair<std::string, std::int64_t>>> globals,
                                std::optional<std::string> globalsRaw, std::string model, bool emberCrate);

 private:
  void log(const std::string& line) const;
  void tick(const std::string& label);
  QCoro::Task<std::optional<Bytes>> readScenes(int index, std::uint8_t op);
  QCoro::Task<QorPedalsReadBack> readPedals(int index);
  QCoro::Task<std::optional<std::vector<QorSlotName>>> slotNames(QorKind kind);

  enum class Notice { unknown, yes, no };
  // Whether the pedal sends the commit notice after an 11 4F, and after the 11 34 of a single
  // checked write.
  Notice recordCommit_ = Notice::unknown;
  Notice slotCommit_ = Notice::unknown;
  std::uint8_t scenesOp() const;
  int family() const;

  QorOps* ops_ = nullptr;
  QorCapabilities capabilities_;
  bool pedalReads_ = true;
  int done_ = 0;
  int total_ = 0;
  QorSession& session_;
  std::shared_ptr<Clock> clock_;
  std::function<void(const std::string&)> log_;
};

}  // namespace zumbralo
