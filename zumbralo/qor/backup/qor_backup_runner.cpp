/*
 * Fetches slot contents and preset records from the pedal over one session and checks them before
 * handing them on. Each read builds its request, awaits the reply and asks again after silence,
 * giving up at the third failure; the 12 38 read does this for each chunk and joins the pieces. An
 * empty slot or unusable record comes back as none, while a slot that stays silent throws. The
 * session is held by reference, so it must outlive the runner.
 */
#include "zumbralo/qor/backup/qor_backup_runner.h"

#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/model/qor_preset_record.h"

namespace zumbralo {

namespace {

Bytes prefix1225() { return {0x12, 0x25}; }
Bytes prefix124F() { return {0x12, 0x4F}; }

}  // namespace

std::size_t qorSlotDataLength(QorKind kind) { return kind == QorKind::ir ? 2048 : 2696; }
std::string qorSlotLabel(QorKind kind) { return kind == QorKind::ir ? "User IR" : "User Profile"; }

std::optional<Bytes> qorSoundSnareModelOf(std::span<const std::uint8_t> reply) {
  if (reply.size() < 2770 || reply[0] != 0x12 || reply[1] != 0x25) return std::nullopt;
  // 74 + 2696 = 2770, so the copy is exactly as long as a clone slot's data and the size check
  // above covers its end.
  Bytes clone(reply.begin() + 74, reply.begin() + 2770);
  try {
    QorProtocol::checkClo(clone);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return clone;
}

QorBackupRunner::QorBackupRunner(QorSession& session, std::shared_ptr<Clock> clock,
                                 std::function<void(const std::string&)> log)
    : session_(session), clock_(std::move(clock)), log_(std::move(log)) {}

void QorBackupRunner::log(const std::string& line) const {
  if (log_) log_(line);
}

QCoro::Task<std::optional<Bytes>> QorBackupRunner::readSlot(QorKind kind, int slot) {
  const std::string label = qorSlotLabel(kind) + " " + std::to_string(slot);
  const std::size_t length = qorSlotDataLength(kind);
  // Rounds up, so that a last part shorter than kNamChunkSize still gets a chunk of its own.
  const int chunks = static_cast<int>((length + kNamChunkSize - 1) / kNamChunkSize);
  const std::uint8_t kindByte = kind == QorKind::ir ? 1 : 0;
  Bytes data;
  for (int c = 0; c < chunks; ++c) {
    // Slots count from 1 here but from 0 on the wire: slot 1 is sent as 0.
    const Bytes request{0x12, 0x38, kindByte, static_cast<std::uint8_t>(slot - 1), static_cast<std::uint8_t>(c)};
    const std::string where = "12 38 " + label + " chunk " + std::to_string(c);
    std::optional<std::pair<int, Bytes>> answer;
    int busy = 0;
    // The loop header has no increment because only silence and malformed replies use up a try;
    // busy answers are counted apart.
    for (int tries = 0; tries < 3 && !answer;) {
      const std::optional<Bytes> reply = co_await session_.request(request, request, slotReplyWait);
      if (!reply) {
        log(where + ": no complete reply, waiting for a quiet line");
        co_await clock_->sleep(quietLine);
        ++tries;
        continue;
      }
      std::pair<int, Bytes> parsed;
      try {
        parsed = parseQorSlotReadReply(*reply, kindByte, slot - 1, c);
      } catch (const FormatError& e) {
        log(std::string("12 38: ") + e.what());
        ++tries;
        continue;
      }
      // With busyLimit at 6, six answers of status 3 or 4 are waited out; a seventh becomes the
      // answer and fails the status check below.
      if ((parsed.first == 3 || parsed.first == 4) && busy < busyLimit) {
        ++busy;
        log(where + ": status " + std::to_string(parsed.first) + ", retrying");
        co_await clock_->sleep(busyWait);
        continue;
      }
      answer = std::move(parsed);
    }
    if (!answer) throw QorBackupStateError(label + ": no read-back (12 38 chunk " + std::to_string(c) + ")");
    if (answer->first == 1) co_return std::nullopt;
    if (answer->first != 0) throw QorBackupStateError(label + ": read-back status " + std::to_string(answer->first));
    data.insert(data.end(), answer->second.begin(), answer->second.end());
  }
  if (data.size() != length) throw QorBackupStateError(label + ": " + std::to_string(data.size()) + " bytes read back");
  co_return data;
}

QCoro::Task<std::optional<Bytes>> QorBackupRunner::readSoundSnare(int slot) {
  const std::string where = "12 25 Sound Snare " + std::to_string(slot);
  // The zero-based slot goes out low byte first: slot 300 is index 299, 0x012B, sent as 2B 01.
  const Bytes request{0x12, 0x25, static_cast<std::uint8_t>(slot - 1), static_cast<std::uint8_t>((slot - 1) >> 8), 0, 0};
  for (int tries = 0; tries < 3; ++tries) {
    const std::optional<Bytes> reply = co_await session_.request(request, prefix1225(), soundSnareWait);
    if (reply) {
      // A complete reply settles the read, whether or not it holds a valid clone; only silence is
      // retried.
      std::optional<Bytes> clone = qorSoundSnareModelOf(*reply);
      if (!clone) log(where + ": no valid .clo in the reply (an empty slot?), skipped");
      co_return clone;
    }
    log(where + ": no complete reply, waiting for a quiet line");
    co_await clock_->sleep(quietLine);
  }
  throw QorBackupStateError("Sound Snare " + std::to_string(slot) + ": no read-back (12 25)");
}

QCoro::Task<std::optional<Bytes>> QorBackupRunner::readRecord(int index) {
  const Bytes request = namPresetScanRequest(index);
  for (int tries = 0; tries < 3; ++tries) {
    const std::optional<Bytes> reply = co_await session_.request(request, prefix124F());
    if (!reply) continue;
    try {
      if (reply->size() < 2 || (*reply)[0] != 0x12 || (*reply)[1] != 0x4F) throw FormatError("not a 12 4F reply");
      // The record is kept without its two-byte prefix. Decoding serves as a check alone: its
      // result is dropped, and a FormatError leads to the next try.
      const Bytes record(reply->begin() + 2, reply->end());
      QorPresetRecord::decode(record);
      co_return record;
    } catch (const FormatError& e) {
      log("12 4F " + std::to_string(index) + ": " + e.what());
    }
  }
  co_return std::nullopt;
}

}  // namespace zumbralo
