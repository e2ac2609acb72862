// One batch of custom-firmware operations over one QorSession: detection of the firmware and its
// capabilities, every read of the Qor protocol and every write, the slot uploads, renames and
// deletes with their read-back, and the writes that verify themselves. Operations never throw for
// the pedal's behaviour: a missing or unusable reply is nothing, a failed write a QorWriteResult
// or a QorOpResult whose message tells the user what happened and what to do. Only the builders'
// refusals of a caller's bad input (argument and range errors) reach the caller, before anything
// is sent.
//
// The controller builds a fresh batch per operation inside the wire's exclusive section, and
// awaits each operation before the next:
//   QorOps ops(QorSession::forLink(wire, clock, timing, log), clock, {.log = log, .timing = timing});
//   QorOpResult result = co_await ops.upload(QorKind::ir, 3, payload, "Room", caps);
// The batch must outlive the operations it runs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/qor/qor_scenes.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/qor/qor_tuner.h"
#include "zumbralo/qor/qor_upload_resync.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

// What became of an operation, for callers that act on it (the message is for the user).
enum class QorOpCode {
  done,
  failed,         // failed or refused by the pedal
  notOnFirmware,  // nothing was sent
  noAnswer,       // no answer from the pedal
  nothingSaved,   // on a firmware with upload resync: a plain retry will do
  busy,           // another operation was running: nothing was sent
};

// The outcome of an operation for the status line or a dialog.
struct QorOpResult {
  bool ok = false;
  std::string message;
  // The slot names the operation read back.
  std::optional<std::vector<QorSlotName>> names;
  QorOpCode code = QorOpCode::done;

  bool operator==(const QorOpResult&) const = default;
};

// A verified write's outcome with the record it read back, so the caller can keep the pedal's
// actual state without another read.
template <typename T>
struct QorVerified {
  QorOpResult result;
  std::optional<T> readBack;
};

struct QorDetection {
  QorCapabilities caps;
  // The long names read per kind; a kind without an accepted reply has no entry.
  std::map<QorKind, std::vector<QorSlotName>> names;
};

// In this order.
enum class RenameRecovery { written, failed, silent };

// The words for a refused setting write's status: "ok", "unknown id", "value out of range",
// "status <n>".
struct QorSettingStatus {
  static std::string describe(int code);
};

struct QorOpsOptions {
  // The caller's log (lines of the operation); may be empty.
  QorSessionLog log;
  // The link's probe, long-name and upload-settle times; without it 1.2 s, 2.5 s and none.
  std::optional<QorLinkTiming> timing;
  // Draws the temporary slot names; a generator seeded from the system when empty.
  QorRandom random;
};

class QorOps {
 public:
  // The fixed waits of the slot operations and verified writes.
  static constexpr Millis kLongRenameVerify{6000};
  static constexpr Millis kUploadReadBack{2000};
  static constexpr Millis kPollPause{500};
  static constexpr Millis kTempoRecheck{40};
  static constexpr Millis kLongRenameCommitWait{3000};
  static constexpr Millis kTunerTimeout{600};

  QorOps(QorSession session, std::shared_ptr<Clock> clock, QorOpsOptions options = {});

  QorSession& session() { return session_; }

  // Reply time-out of the detection probes.
  Millis probeTimeout{1200};
  // Reply time-out of one try of the long-name check.
  Millis longNameTimeout{2500};
  // Tries of the long-name check.
  int tries = 3;
  // Pause between a finished upload and the rename after it (counted from the upload's end).
  Millis uploadSettle{0};

  // ---- detection ----

  QCoro::Task<QorDetection> detect();
  // Whether the long names of the kind answer within `tries` tries.
  QCoro::Task<bool> probeLongNames(QorKind kind);

  // ---- reads: nothing without a usable reply ----

  QCoro::Task<std::optional<QorInfo>> readInfo();
  QCoro::Task<std::optional<QorBattery>> readBattery();
  QCoro::Task<std::optional<QorDspLoad>> readDspLoad();
  QCoro::Task<std::optional<QorTapInfo>> readTapInfo();
  QCoro::Task<std::optional<QorStompInfo>> readStompInfo();
  QCoro::Task<std::optional<QorTunerReading>> readTuner();
  QCoro::Task<std::optional<QorPresetOrder>> readPresetOrder();
  QCoro::Task<std::optional<QorSceneState>> readSceneState();
  // sub 0x33, or 0x36 on the Torvane 2.
  QCoro::Task<std::optional<QorSceneBlocks>> readSceneData(std::uint8_t sub);
  QCoro::Task<std::optional<QorGeqState>> readGlobalEq(std::shared_ptr<const QorEqModels> models);
  QCoro::Task<std::optional<QorGeqSlotsInfo>> readGeqSlotsInfo();
  // slot 0..3
  QCoro::Task<std::optional<QorGeqSlot>> readGeqSlot(int slot);
  QCoro::Task<std::optional<std::vector<QorSlotName>>> readStockNames(QorKind kind);
  QCoro::Task<std::optional<std::vector<QorSlotName>>> readLongNames(QorKind kind);

  // ---- plain writes: the acknowledgement is the answer ----

  QCoro::Task<QorWriteResult> writePresetOrder(int token, std::vector<int> order);
  QCoro::Task<QorWriteResult> writeGlobalEq(QorGeqState state, std::shared_ptr<const QorEqModels> models);
  QCoro::Task<QorWriteResult> writeGeqSlot(int slot, Bytes payload);
  QCoro::Task<QorWriteResult> renameGeqSlot(int slot, std::string name);
  QCoro::Task<QorWriteResult> recallGeqSlot(int slot);
  QCoro::Task<QorWriteResult> writeTap();
  QCoro::Task<QorWriteResult> writeTunerOp(int op, std::optional<int> arg = std::nullopt);
  QCoro::Task<QorWriteResult> writeSceneBlock(QorSceneBlock block);
  // index 0 base, 1, 2
  QCoro::Task<QorWriteResult> writeSceneSelect(int index);
  // fs 0..1, module 0..8
  QCoro::Task<QorWriteResult> writeStompFs(int fs, int module, bool on);

  // ---- writes verified by reading back ----

  // Not sent for Direct Monitor when the known info lacks it (code 2).
  QCoro::Task<QorVerified<QorInfo>> writeSetting(QorSetting setting, int value, std::optional<QorInfo> info);
  // `steps`: the pedal counts its backlight in ten steps.
  QCoro::Task<QorVerified<QorInfo>> writeBrightness(int percent, bool steps);
  QCoro::Task<QorVerified<QorTapInfo>> writeTempo(int bpm);

  // ---- user slots ----

  // Uploads the payload with its name (under a temporary name first when the slot's name cannot
  // tell a refusal from a write), reads the name back and finishes the name with a rename.
  // onProgress follows the frames of the upload message.
  QCoro::Task<QorOpResult> upload(QorKind kind, int slot, Bytes payload, std::string name, QorCapabilities caps,
                                  std::function<void(int done, int total)> onProgress = {});
  // Writes the steps of a plan, recovers lost acknowledgements of renames (and deletes) by reading
  // the slot, and checks the slot's name at the end against `expected`.
  QCoro::Task<QorOpResult> runPlan(QorKind kind, int slot, std::vector<QorWrite> plan, QorCapabilities caps,
                                   std::optional<std::string> expected = std::nullopt,
                                   std::vector<QorWrite> alreadyWritten = {});

  // What a failed plan leaves in the slot.
  static std::string writtenNote(QorKind kind, int slot, const std::vector<QorWrite>& written, bool failedStep = true);
  // What to do about a pedal that stopped answering in the middle of a plan.
  static std::string pedalSilentNote(QorKind kind, int slot, const std::vector<QorWrite>& written,
                                     const std::string& expected);

 private:
  struct LongNamesCheck {
    bool answered = false;
    std::optional<std::vector<QorSlotName>> names;
  };
  struct ReadBack {
    std::optional<std::vector<QorSlotName>> names;
    std::optional<std::string> name;
  };
  struct NameNow {
    bool answered = false;
    std::optional<std::string> name;
  };

  QCoro::Task<LongNamesCheck> longNamesChecked(QorKind kind);
  QCoro::Task<std::optional<Bytes>> request(Bytes message, Bytes prefix, std::optional<Millis> timeout = std::nullopt);
  QCoro::Task<QorWriteResult> plainWrite(Bytes message, std::string what);

  QCoro::Task<QorOpResult> verify(QorKind kind, int slot, std::optional<std::string> expected, QorCapabilities caps,
                                  bool longStep);
  QCoro::Task<ReadBack> readBack(QorKind kind, int slot, QorCapabilities caps, std::string expected);
  QCoro::Task<NameNow> slotNameNow(QorKind kind, int slot, QorCapabilities caps);
  QCoro::Task<bool> slotUnusedNow(QorKind kind, int slot, QorCapabilities caps);
  QCoro::Task<RenameRecovery> recoverRename(QorKind kind, int slot, QorWrite step, std::string expected,
                                            QorCapabilities caps);
  QorOpResult noAnswer(QorKind kind, const QorCapabilities& caps);

  void log(const std::string& line) const;

  QorSession session_;
  std::shared_ptr<Clock> clock_;
  QorSessionLog log_;
  QorRandom random_;
};

// Renames a user slot: a stock or long rename, verified by reading the name back.
QCoro::Task<QorOpResult> qorRename(QorOps& ops, QorKind kind, int slot, std::string name, QorCapabilities caps);
// Clears a user slot.
QCoro::Task<QorOpResult> qorDelete(QorOps& ops, QorKind kind, int slot, QorCapabilities caps);

// The STOMP groups of footswitches 1 and 2 (masks over blocks 0-8) made `wanted` from `current`:
// one 11 4D per bit that differs, footswitch 1 first; the first write the pedal does not take
// ends it ("FS<n> <block>: <result>"), else "foot switches set".
QCoro::Task<QorOpResult> qorSetStompGroups(QorOps& ops, std::array<int, 2> wanted, std::array<int, 2> current);

}  // namespace zumbralo
