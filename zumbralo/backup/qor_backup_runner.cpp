/*
 * Reads a whole pedal into one QorBackup over a QorSession, a request at a time, and offers the
 * single reads it uses for separate calls. `backup` first fixes from the pedal's capabilities
 * which sections apply, so that the number of progress steps is known, then runs the reads in
 * sequence and finally records a status for each section. The helper reads retry up to three
 * times; most then throw QorBackupStateError, which ends the backup. The step counters and the
 * pedal-read flag are members, so one runner carries one backup at a time.
 */
#include "zumbralo/backup/qor_backup_runner.h"

#include <algorithm>
#include <cstdio>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/nam/nam_backup_reads.h"
#include "zumbralo/nam/nam_store_ops.h"
#include "zumbralo/backup/qor_preset_compare.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/midi/qor_midi_transfer.h"
#include "zumbralo/qor/midi/qor_pedal_assign.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/qor_feature.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {

namespace {

Bytes prefix1225() { return {0x12, 0x25}; }
Bytes prefix124F() { return {0x12, 0x4F}; }
Bytes prefix123D() { return {0x12, 0x3D}; }
Bytes prefix123A() { return {0x12, 0x3A}; }
// The same bytes as `prefix123A`, but in the other role: this is the complete request, that is
// what its reply is matched against.
Bytes request123A() { return {0x12, 0x3A}; }
Bytes prefix1233() { return {0x12, 0x33}; }

// At least two lower-case hex digits, so 0x34 becomes "34" and 5 becomes "05".
std::string hex2(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02x", n);
  return buf;
}

QorBackupTime systemNow() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace

std::size_t qorSlotDataLength(QorKind kind) { return kind == QorKind::ir ? 2048 : 2696; }
std::string qorSlotLabel(QorKind kind) { return kind == QorKind::ir ? "User IR" : "User Profile"; }

// Bytes 74 up to but not including 2770 are 2696 bytes, the length of a clone slot. The size test
// comes first, so neither the two opcode bytes nor the copied range can lie outside the reply.
// `checkClo` reports a bad clone by throwing, which becomes none here: callers cannot tell a short
// reply from a failed check.
std::optional<Bytes> qorSoundSnareModelOf(std::span<const std::uint8_t> reply) {
  if (reply.size() < 2770 || reply[0] != 0x12 || reply[1] != 0x25) return std::nullopt;
  Bytes clone(reply.begin() + 74, reply.begin() + 2770);
  try {
    QorProtocol::checkClo(clone);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return clone;
}

// Leaves `ops_` null and the capabilities at their defaults, which is enough for the single slot
// and record reads. The session is held by reference and must outlive the runner.
QorBackupRunner::QorBackupRunner(QorSession& session, std::shared_ptr<Clock> clock,
                                 std::function<void(const std::string&)> log)
    : now(systemNow), session_(session), clock_(std::move(clock)), log_(std::move(log)) {}

// Takes the session from `ops`, so both must outlive the runner. With `ops_` set, `backup` can
// also read slot names, fresh info, the preset order and the Global EQ slots.
QorBackupRunner::QorBackupRunner(QorOps& ops, std::shared_ptr<Clock> clock, QorCapabilities capabilities,
                                 std::function<void(const std::string&)> log)
    : now(systemNow),
      ops_(&ops),
      capabilities_(std::move(capabilities)),
      session_(ops.session()),
      clock_(std::move(clock)),
      log_(std::move(log)) {}

// Called once a step is finished: progress is reported first, then cancellation is asked. A cancel
// therefore takes effect between steps, never in the middle of a request, and travels up as the
// same exception type as a failed read.
void QorBackupRunner::tick(const std::string& label) {
  if (progress) progress(label, ++done_, total_);
  if (cancelled && cancelled()) throw QorBackupStateError("Backup cancelled");
}

// Reads one preset's stored scenes. `op` is 0x34 or 0x35 and is echoed with the index, so the
// request doubles as the expected reply prefix. Silence and malformed replies both use up one of
// the three tries, but only the malformed ones are logged. The last failure throws, so a returned
// none comes from the parser and is not a missing answer.
QCoro::Task<std::optional<Bytes>> QorBackupRunner::readScenes(int index, std::uint8_t op) {
  const Bytes request{0x12, op, static_cast<std::uint8_t>(index)};
  for (int tries = 0; tries < 3; ++tries) {
    const std::optional<Bytes> reply = co_await session_.request(request, request);
    if (!reply) continue;
    try {
      if (reply->size() < 3 || (*reply)[0] != 0x12 || (*reply)[1] != op || (*reply)[2] != request[2])
        throw FormatError("not a 12 " + hex2(op) + " reply for preset " + std::to_string(index));
      co_return parseQorStoredScenesReply(*reply, op, index);
    } catch (const FormatError& e) {
      log("12 " + hex2(op) + " " + std::to_string(index) + ": " + e.what());
    }
  }
  throw QorBackupStateError("P" + std::to_string(index + 1) + ": no scene read-back (12 " + hex2(op) + ")");
}

// Reads the EXP A–D assignments of one preset, with the same three tries as `readScenes`. It also
// has a side effect: it may clear `pedalReads_`, which `backup` checks before each further call.
QCoro::Task<QorPedalsReadBack> QorBackupRunner::readPedals(int index) {
  const Bytes request = qorPedalsRequest(index);
  for (int tries = 0; tries < 3; ++tries) {
    const std::optional<Bytes> reply = co_await session_.request(request, prefix123D());
    if (!reply) continue;
    try {
      const QorPedalsRead read = parseQorPedalsReply(*reply);
      // Bit 0x80 must be set for the answer to count. With it clear, the empty result says nothing
      // about this preset; the cleared flag stops further reads and turns the section status to
      // "unavailable".
      if ((read.flags & 0x80) == 0) {
        pedalReads_ = false;
        co_return QorPedalsReadBack{};
      }
      const bool noRoom = (read.flags & 0x04) != 0;
      // Flags 0x84 give no block with `noRoom` true; flags 0x80 with an empty list give no block
      // with `noRoom` false. Only a non-empty list without bit 0x04 is built into a block.
      if (read.assigns.empty() || noRoom) co_return QorPedalsReadBack{std::nullopt, noRoom};
      co_return QorPedalsReadBack{buildQorPedalBlock(read.assigns), false};
    } catch (const FormatError& e) {
      log("12 3D " + std::to_string(index) + ": " + e.what());
    }
  }
  throw QorBackupStateError("P" + std::to_string(index + 1) + ": no EXP A\u2013D read-back (12 3D)");
}

// None means that no list could be had, which is different from a list that marks slots unused:
// `backup` then tries every slot.
QCoro::Task<std::optional<std::vector<QorSlotName>>> QorBackupRunner::slotNames(QorKind kind) {
  if (!ops_) co_return std::nullopt;
  if (capabilities_.longNames) co_return co_await ops_->readLongNames(kind);
  co_return co_await ops_->readStockNames(kind);
}

// The arguments are taken by value because a coroutine keeps its own copies across suspensions,
// while the runner itself is reached through `this` and must live until the task ends.
QCoro::Task<QorBackup> QorBackupRunner::backup(std::function<QCoro::Task<bool>(int)> select,
                                               std::optional<std::vector<std::pair<std::string, std::int64_t>>> globals,
                                               std::optional<std::string> globalsRaw, std::string model,
                                               bool emberCrate) {
  // A copy, replaced further down by a fresh read. The feature flags below are worked out from
  // this first state and do not change with it, so the sections stay in step with `total_`.
  std::optional<QorInfo> info = capabilities_.info;
  const auto has = [&info](QorFeature feature) { return qorAnnounces(info, feature); };
  const bool readBack = qorSupportsBackupReadBack(info);
  const bool namEngine = namEngineOf(info);
  // Requires that 12 38 read-back is absent, while `slotKinds` requires it present. The two ways
  // of filling `b.clones` thus exclude each other and no slot is added twice.
  const bool soundSnare = emberCrate && !readBack && !namEngine;
  const bool storedScenes = readBack && has(QorFeature::scenes);
  const bool namIr = namIrOf(info);
  std::vector<QorKind> slotKinds;
  if (readBack && !namEngine) slotKinds = {QorKind::ir, QorKind::clone};
  else if (readBack && namIr) slotKinds = {QorKind::ir};
  const bool pedals = has(QorFeature::midiPedals);
  // This pass makes the pedal change presets, so it needs a `select` callback besides the family
  // and feature checks.
  const bool onOffScenes = storedScenes && select && info && qorInfoFamily(*info) == DeviceModel::cinderVane &&
                           has(QorFeature::sceneOnOff) && qorCvScenesNeedEditBufferRead(info);
  const bool globalEqRead = has(QorFeature::globalEq) && !namEngine;
  const bool presetOrder = has(QorFeature::presetOrder);
  const std::uint8_t scenesOp = info && qorInfoFamily(*info) == DeviceModel::torvane2 ? 0x35 : 0x34;

  NamStoreOps nam(session_, clock_, log_);
  std::optional<std::vector<NamSlotName>> namNames;
  // The NAM list is read before the totals are set, because the number of models to read is part
  // of `total_`. Without the list the backup stops here.
  if (namEngine) {
    namNames = co_await nam.readNames();
    if (!namNames) throw QorBackupStateError("NAM models: the pedal did not send its model list (12 29)");
  }
  pedalReads_ = true;
  done_ = 0;
  // Each term must equal the number of `tick` calls in its section, or the progress ends short of
  // or beyond the total. The 51 is one step per preset plus one for the Custom MIDI map: with
  // scenes and pedals but no on/off pass, this part is 50 + 50 + 51 = 151.
  total_ = 50 + (storedScenes ? 50 : 0) + (pedals ? 51 : 0) + (onOffScenes ? 50 : 0);
  for (const QorKind kind : slotKinds) total_ += kind == QorKind::ir ? capabilities_.irSlots : capabilities_.cloneSlots;
  if (soundSnare) total_ += capabilities_.cloneSlots;
  if (namNames) total_ += static_cast<int>(namSlotsToRead(*namNames).size());

  QorBackup b;
  std::vector<Bytes> records;
  for (int index = 0; index < 50; ++index) {
    // `readRecord` accepts 0..99, but only 0..49 are backed up. Its none becomes an error here,
    // which is why the presets section can later be marked complete without a test.
    std::optional<Bytes> record = co_await readRecord(index);
    if (!record) throw QorBackupStateError("P" + twoDigits(index + 1) + ": no answer from the pedal (12 4F)");
    records.push_back(std::move(*record));
    tick("Reading preset P" + twoDigits(index + 1));
  }
  for (int index = 0; index < 50; ++index) {
    QorBackupPreset preset;
    preset.index = index;
    preset.record = records[static_cast<std::size_t>(index)];
    if (storedScenes) {
      preset.scenes = co_await readScenes(index, scenesOp);
      tick("Reading the scenes of P" + twoDigits(index + 1));
    }
    if (pedals) {
      if (pedalReads_) {
        QorPedalsReadBack read = co_await readPedals(index);
        preset.midiPedals = std::move(read.block);
        preset.pedalsNoRoom = read.noRoom;
      }
      // Ticks even when the read was skipped, since `total_` counted all 50 presets.
      tick("Reading EXP A\u2013D of P" + twoDigits(index + 1));
    }
    b.presets.push_back(std::move(preset));
  }
  if (onOffScenes) {
    for (int index = 0; index < 50; ++index) {
      QorBackupPreset& preset = b.presets[static_cast<std::size_t>(index)];
      // Presets whose stored scenes were found are not selected. If `select` returns false, or no
      // blocks come back, the preset keeps no scenes and the backup goes on.
      if (!preset.scenes && co_await select(index)) {
        const std::optional<Bytes> reply = co_await session_.request(qorSceneDataRequest(), prefix1233());
        const QorSceneBlocks blocks = reply ? parseQorSceneData(*reply) : QorSceneBlocks{};
        if (!blocks.empty()) {
          log("P" + std::to_string(index + 1) + ": scenes with on/off read through the edit buffer (12 34 answers them empty)");
          QorSceneBlocks fresh;
          for (const auto& [key, block] : blocks) {
            QorSceneBlock copy = block;
            // The blocks are rebuilt with the stale mark cleared on each before they are packed
            // into the blob, so blocks from the edit buffer are packed as current ones.
            copy.stale = false;
            fresh.set(key, copy);
          }
          preset.scenes = buildQorSceneBlob(fresh);
        }
      }
      tick("Reading the on/off scenes of P" + twoDigits(index + 1) + " (the pedal selects it)");
    }
  }
  if (pedals) {
    std::optional<QorMidiTable> table;
    // The map is mandatory once `pedals` is set, even if the preset reads above were given up. The
    // throw after the loop is also what makes the later dereference of `b.midiMap` valid.
    for (int tries = 0; tries < 3 && !table; ++tries) {
      const QorMidiTableRead read = co_await qorReadMidiTable(session_, 1);
      if (read.table) table = read.table;
      else if (!read.noReply) log("12 39: " + read.problem);
    }
    if (!table) throw QorBackupStateError("Custom MIDI map: no answer from the pedal (12 39)");
    b.midiMap = std::move(table);
    tick("Reading the Custom MIDI map");
  }
  if (namNames) {
    b.namModels = co_await namReadModels(nam, namNames, [this](const std::string& line) { tick(line); });
  }
  if (info && ops_) {
    // If the second read gives nothing, the info from the capabilities stays in use. The settings,
    // the Global EQ slot check and the version tag below take whichever is current.
    if (std::optional<QorInfo> fresh = co_await ops_->readInfo()) info = std::move(fresh);
  }
  if (info)
    for (const auto& [id, value] : info->settings)
      if (id != 15 && id != 16 && !(namEngine && id == 5)) b.qorSettings.emplace_back(id, value);
  if (globalEqRead) {
    const std::optional<Bytes> reply = co_await session_.request(request123A(), prefix123A());
    if (!reply || reply->size() < 12) throw QorBackupStateError("Global EQ: no answer (12 3A)");
    // Skips the two opcode bytes and keeps the next ten, hence the minimum reply size of 12.
    b.globalEq = Bytes(reply->begin() + 2, reply->begin() + 12);
  }
  // The four slots are all or nothing: one missing answer discards those already read. Unlike the
  // active Global EQ, this does not end the backup but leaves a notice, and the `unknown` key
  // records that the slots were not read.
  if (b.globalEq && info && info->has2(kQorGeqSlotsCap2) && ops_) {
    const std::optional<QorGeqSlotsInfo> slotsInfo = co_await ops_->readGeqSlotsInfo();
    QorBackupGeqSlots slots;
    bool all = slotsInfo.has_value();
    for (int i = 0; i < 4 && all; ++i) {
      std::optional<QorGeqSlot> slot = co_await ops_->readGeqSlot(i);
      if (!slot) all = false;
      else slots.slots[static_cast<std::size_t>(i)] = std::move(slot);
    }
    if (!all) {
      b.notices.push_back("Global EQ slots: not read (no answer from the pedal): only the active Global EQ is in the file");
      log("12 18: the Global EQ slots were not read; globalEqSlots = null");
      b.globalEqSlotsKey = QorGeqSlotsKey::unknown;
    } else {
      slots.active = slotsInfo->active;
      slots.nameMax = slotsInfo->nameMax;
      b.globalEqSlots = std::move(slots);
      b.globalEqSlotsKey = QorGeqSlotsKey::present;
    }
  }
  if (presetOrder && ops_) {
    if (const std::optional<QorPresetOrder> order = co_await ops_->readPresetOrder()) b.order = order->order;
  }
  // Returns a pointer into the caller's list, valid only while that list lives. Null covers both a
  // missing list and a slot that is not in it.
  const auto listed = [](const std::optional<std::vector<QorSlotName>>& names, int slot) -> const QorSlotName* {
    if (!names) return nullptr;
    for (const QorSlotName& n : *names)
      if (n.slot == slot) return &n;
    return nullptr;
  };
  for (const QorKind kind : slotKinds) {
    const std::optional<std::vector<QorSlotName>> names = co_await slotNames(kind);
    const int count = kind == QorKind::ir ? capabilities_.irSlots : capabilities_.cloneSlots;
    for (int slot = 1; slot <= count; ++slot) {
      const QorSlotName* name = listed(names, slot);
      // A slot is skipped only when a list exists, has this slot and marks it unused. With no
      // list, or no entry for the slot, it is read anyway and stored under an empty name if it
      // holds data.
      if (!(names && name && !name->used)) {
        if (std::optional<Bytes> data = co_await readSlot(kind, slot))
          (kind == QorKind::ir ? b.irs : b.clones).push_back({kind, slot, name ? name->name : "", std::move(*data)});
      }
      tick(std::string("Reading ") + qorSlotLabel(kind) + " data");
    }
  }
  if (soundSnare) {
    const std::optional<std::vector<QorSlotName>> names = co_await slotNames(QorKind::clone);
    for (int slot = 1; slot <= capabilities_.cloneSlots; ++slot) {
      const QorSlotName* name = listed(names, slot);
      if (!(names && name && !name->used)) {
        if (std::optional<Bytes> clone = co_await readSoundSnare(slot))
          b.clones.push_back({QorKind::clone, slot, name ? name->name : "", std::move(*clone)});
      }
      tick("Reading Sound Snare data");
    }
  }
  b.pedal.model = model;
  if (info) {
    b.pedal.qorTag = info->version;
    b.pedal.caps = info->caps;
    if (namEngine) b.pedal.caps2 = info->caps2;
  }
  b.pedal.irSlots = capabilities_.irSlots;
  b.pedal.cloneSlots = capabilities_.cloneSlots;
  if (namEngine) b.pedal.edition = "nam";

  // "unavailable" means the section was not read, "none" that it was read and held nothing. For
  // example, `status(true, false)` gives "none".
  const auto status = [](bool read, bool any) { return std::string(!read ? "unavailable" : any ? "complete" : "none"); };
  if (namEngine) {
    b.sections.emplace_back("namModels", qorNamSectionStatus(*b.namModels));
  }
  b.sections.emplace_back("presets", "complete");
  const bool anyScenes =
      std::any_of(b.presets.begin(), b.presets.end(), [](const QorBackupPreset& p) { return p.scenes.has_value(); });
  b.sections.emplace_back("scenes", status(storedScenes, anyScenes));
  if (pedals) {
    b.sections.emplace_back("midiPedals", status(pedalReads_, b.has("midiPedals")));
    b.sections.emplace_back("midiMap", b.midiMap->entries.empty() ? "none" : "complete");
  }
  b.sections.emplace_back("order", b.order ? "complete" : "unavailable");
  b.sections.emplace_back("globals", globals ? "complete" : "unavailable");
  b.sections.emplace_back("qorSettings", info ? "complete" : "unavailable");
  b.sections.emplace_back("globalEq", b.globalEq ? "complete" : "unavailable");
  // These two conditions repeat those that chose `slotKinds` and `soundSnare`. Change them
  // together, or a section that was read would be reported as unavailable.
  const bool irsRead = readBack && (!namEngine || namIr);
  const bool clonesRead = soundSnare || (readBack && !namEngine);
  b.sections.emplace_back("irs", status(irsRead, !b.irs.empty()));
  b.sections.emplace_back("clones", status(clonesRead, !b.clones.empty()));

  b.app = kQorBackupApp;
  b.created = now ? now() : systemNow();
  b.globals = std::move(globals);
  b.globalsRaw = std::move(globalsRaw);
  co_return b;
}

void QorBackupRunner::log(const std::string& line) const {
  if (log_) log_(line);
}

// `slot` counts from 1 but is sent as `slot - 1` in a single byte. The chunks are requested in
// order and appended; an "empty" status at any chunk ends the read with none and drops what was
// collected.
QCoro::Task<std::optional<Bytes>> QorBackupRunner::readSlot(QorKind kind, int slot) {
  const std::string label = qorSlotLabel(kind) + " " + std::to_string(slot);
  const std::size_t length = qorSlotDataLength(kind);
  // Division rounded up, so a remainder smaller than `kNamChunkSize` still gets its own request.
  const int chunks = static_cast<int>((length + kNamChunkSize - 1) / kNamChunkSize);
  const std::uint8_t kindByte = kind == QorKind::ir ? 1 : 0;
  Bytes data;
  for (int c = 0; c < chunks; ++c) {
    const Bytes request{0x12, 0x38, kindByte, static_cast<std::uint8_t>(slot - 1), static_cast<std::uint8_t>(c)};
    const std::string where = "12 38 " + label + " chunk " + std::to_string(c);
    std::optional<std::pair<int, Bytes>> answer;
    int busy = 0;
    // The loop has no increment of its own, because busy answers must not use up tries. Silence
    // and malformed replies advance `tries`, busy ones advance `busy`, and both start again at
    // zero for the next chunk.
    for (int tries = 0; tries < 3 && !answer;) {
      const std::optional<Bytes> reply = co_await session_.request(request, request, slotReplyWait);
      if (!reply) {
        log(where + ": no complete reply, waiting for a quiet line");
        // A fixed pause, 1500 ms by default, before the request is repeated. It follows silence
        // only; a malformed reply is retried at once.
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
      // Statuses 3 and 4 are retried up to `busyLimit` times. With the default of 6 that is six
      // pauses of 500 ms, 3 seconds in all; a seventh such status is taken as the answer and fails
      // the status check below.
      if ((parsed.first == 3 || parsed.first == 4) && busy < busyLimit) {
        ++busy;
        log(where + ": status " + std::to_string(parsed.first) + ", retrying");
        co_await clock_->sleep(busyWait);
        continue;
      }
      answer = std::move(parsed);
    }
    if (!answer) throw QorBackupStateError(label + ": no read-back (12 38 chunk " + std::to_string(c) + ")");
    // The pedal answers a slot that holds nothing with status 2 (its replies' own "nothing here"):
    // an empty slot, as status 1 is, not a failed backup.
    if (answer->first == 1 || answer->first == 2) co_return std::nullopt;
    if (answer->first != 0) throw QorBackupStateError(label + ": read-back status " + std::to_string(answer->first));
    data.insert(data.end(), answer->second.begin(), answer->second.end());
  }
  // Checks the sum of the chunks, so a short or overlong chunk cannot yield a slot of the wrong
  // size.
  if (data.size() != length) throw QorBackupStateError(label + ": " + std::to_string(data.size()) + " bytes read back");
  co_return data;
}

// Here the slot number takes two bytes, low byte first: slot 300 is sent as 299 = 0x012B, that is
// 2B 01. The first reply that arrives settles the result, valid or not; only silence is retried.
QCoro::Task<std::optional<Bytes>> QorBackupRunner::readSoundSnare(int slot) {
  const std::string where = "12 25 Sound Snare " + std::to_string(slot);
  const Bytes request{0x12, 0x25, static_cast<std::uint8_t>(slot - 1), static_cast<std::uint8_t>((slot - 1) >> 8), 0, 0};
  for (int tries = 0; tries < 3; ++tries) {
    const std::optional<Bytes> reply = co_await session_.request(request, prefix1225(), soundSnareWait);
    if (reply) {
      std::optional<Bytes> clone = qorSoundSnareModelOf(*reply);
      if (!clone) log(where + ": no valid .clo in the reply (an empty slot?), skipped");
      co_return clone;
    }
    log(where + ": no complete reply, waiting for a quiet line");
    // The reply prefix 12 25 carries no slot number, so it cannot tell a late answer from that to
    // the next request. The pause gives such an answer time to arrive first.
    co_await clock_->sleep(quietLine);
  }
  throw QorBackupStateError("Sound Snare " + std::to_string(slot) + ": no read-back (12 25)");
}

// Unlike the other reads, this one returns none after the third failure and leaves it to the
// caller whether that is an error.
QCoro::Task<std::optional<Bytes>> QorBackupRunner::readRecord(int index) {
  const Bytes request = namPresetScanRequest(index);
  for (int tries = 0; tries < 3; ++tries) {
    const std::optional<Bytes> reply = co_await session_.request(request, prefix124F());
    if (!reply) continue;
    try {
      if (reply->size() < 2 || (*reply)[0] != 0x12 || (*reply)[1] != 0x4F) throw FormatError("not a 12 4F reply");
      const Bytes record(reply->begin() + 2, reply->end());
      // Decoded only as a check: the result is dropped, and a FormatError leads to another try.
      // The raw bytes after the opcode are what is returned.
      QorPresetRecord::decode(record);
      co_return record;
    } catch (const FormatError& e) {
      log("12 4F " + std::to_string(index) + ": " + e.what());
    }
  }
  co_return std::nullopt;
}

}  // namespace zumbralo
