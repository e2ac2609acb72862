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
#include "zumbralo/qor/backup/qor_backup_file.h"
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

  // The slot's data, or none when the pedal reports it empty; anything else that is not the
  // slot's data is a QorBackupStateError.
  QCoro::Task<std::optional<Bytes>> readSlot(QorKind kind, int slot);
  // The clone file of clone slot `slot`, or none when the reply holds no valid one; silence is a
  // QorBackupStateError.
  QCoro::Task<std::optional<Bytes>> readSoundSnare(int slot);
  // Record 0..99 (P01..P50, F01..F50): its stored bytes, or none after three failed requests.
  QCoro::Task<std::optional<Bytes>> readRecord(int index);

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
