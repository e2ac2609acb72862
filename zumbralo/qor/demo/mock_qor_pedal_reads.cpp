// The virtual pedal's answers to reads (every message that begins 12): which reads the simulated
// firmware answers, and which of its values go into each reply.
#include <algorithm>
#include <cmath>
#include <exception>

#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/midi/qor_midi_builtin.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

// One byte more than the 15 characters stockNamesReply() copies, so each field ends in a zero
// byte.
constexpr int kNameField = 16;
constexpr std::size_t kLongNameField = 31;
constexpr int kNoInfoLongNameMax = 29;
// The pedal's load figures per percent point.
constexpr double kLoadScale = 278639.0 / 250000.0;
constexpr std::uint8_t kSettingStompMode = 6;
constexpr std::uint8_t kSettingTapDivision = 8;
constexpr int kSettingBrightness = 2;
constexpr int kSettingActiveScene = 16;
constexpr int kSettingMidiMap = 21;
constexpr int kCustomCapacity = 64;

// The refusal for a request that is understood but names a preset, slot or subcommand out of
// range. It travels as an ordinary reply, whereas an empty optional leaves the sender waiting.
Bytes nack(std::uint8_t status) { return {0x14, 0x08, status}; }

}  // namespace

// Each read advances the tap demo first, even one that gets no reply. answer() looks at message[1]
// at once, so the message must hold at least two bytes.
void MockQorPedal::read(std::span<const std::uint8_t> message) {
  tapDemoTick();
  std::optional<Bytes> reply;
  try {
    reply = answer(message);
  } catch (const std::exception&) {
    // A reply that cannot be built is no reply: the request runs into its time-out.
  }
  if (reply) post(std::move(*reply));
}

// The switch takes the requests that need no argument; a case whose feature is absent breaks out,
// matches none of the tests after the switch and ends in no reply. Those later tests check the
// length before they read an argument.
std::optional<Bytes> MockQorPedal::answer(std::span<const std::uint8_t> message) {
  const std::uint8_t op = message[1];
  const std::size_t n = message.size();
  const bool t2 = isTorvane2();
  switch (op) {
    case 0x20: return stockNamesReply(QorKind::ir, op);
    case 0x24: return stockNamesReply(QorKind::clone, op);
    case 0x28:
      if (longNames_) return longNamesReply(QorKind::ir, op);
      break;
    case 0x29:
      if (longNames_) return longNamesReply(QorKind::clone, op);
      break;
    case 0x30: return Bytes{0x12, 0x30, 0x00, 0x00, 0x00, 0x00};
    case 0x2A:
      if (info_) return buildQorInfoReply(shownInfo());
      break;
    case 0x2B:
      if (qorSupportsDspLoad(info_)) return buildQorDspLoadReply(dspLoad());
      break;
    case 0x2E:
      if (stomp()) return buildQorStompInfoReply(stompInfo());
      break;
    case 0x32:
      if (scenes()) return buildQorSceneStateReply(sceneStateNow());
      break;
    default: break;
  }
  // The same data has a different op on each pedal kind: 0x36 when isTorvane2() holds, otherwise
  // 0x33. The op is handed on so that the reply carries the one that was asked for.
  if ((op == 0x33 && !t2) || (op == 0x36 && t2)) {
    if (!scenes()) return std::nullopt;
    std::vector<QorSceneBlock> blocks;
    for (const auto& [slot, block] : sceneBlocksNow()) blocks.push_back(block);
    return buildQorSceneDataReply(blocks, op);
  }
  // Byte 4 is the checksum that applyOrder() expects back in a write, so a sender can only reorder
  // from the order it has last read. Byte 3 is 0x02 while the order is still the identity.
  if (op == 0x37 && presetOrder()) {
    const bool identity = order_ == qorOrderIdentity();
    Bytes reply{0x12, 0x37, 0x01, static_cast<std::uint8_t>(identity ? 0x02 : 0x00),
                static_cast<std::uint8_t>(qorCrc8(order_))};
    for (const int preset : order_) reply.push_back(static_cast<std::uint8_t>(preset));
    return reply;
  }
  if (op == 0x4F && n >= 6) {
    const std::uint32_t preset = qorwire::u32At(message, 2);
    if (preset > 99) return std::nullopt;
    // The engine's record comes first; the stored one stands in when there is no engine or it has
    // none for this preset.
    std::optional<Bytes> record = engine_ ? engine_->presetRecord(static_cast<int>(preset)) : std::nullopt;
    if (!record) record = storedRecord(static_cast<int>(preset));
    if (!record) return std::nullopt;
    const Bytes stored = withEcState(static_cast<int>(preset), std::move(*record));
    Bytes reply{0x12, 0x4F};
    reply.insert(reply.end(), stored.begin(), stored.end());
    return reply;
  }
  if (op == 0x25 && n >= 6 && emberCrateReads_) {
    const std::uint32_t slot = qorwire::u32At(message, 2);
    if (slot < static_cast<std::uint32_t>(hasCaps(0x4) ? 10 : 5)) {
      const int s = static_cast<int>(slot);
      const bool used = slotUsed(QorKind::clone, s);
      std::optional<Bytes> clone;
      // A used slot whose data is missing or of another size is sent as a full-length block of
      // 0xFF. A free slot passes no data at all and the name "Empty".
      if (used) {
        const std::optional<Bytes>& data = slotData(QorKind::clone, s);
        clone = data && data->size() == kQorSoundSnareCloneBytes ? *data : Bytes(kQorSoundSnareCloneBytes, 0xFF);
      }
      return buildQorSoundSnareReply(s, used ? slotName(QorKind::clone, s) : "Empty", clone);
    }
  }
  // Answers from what is stored for the preset, not from the scenes being edited. Op 0x34 and 0x35
  // split by pedal kind as 0x33 and 0x36 do.
  if (((op == 0x34 && !t2) || (op == 0x35 && t2)) && n >= 3 && backupReadBack()) {
    const int preset = message[2];
    if (preset >= 100) return nack(0x02);
    std::vector<QorSceneBlock> blocks;
    for (const auto& [slot, block] : storedScenes(preset)) blocks.push_back(block);
    return buildQorStoredScenesReply(preset, blocks, op);
  }
  if (op == 0x38 && n >= 5 && backupReadBack()) {
    const std::uint8_t kind = message[2];
    const std::uint8_t slot = message[3];
    const std::uint8_t chunk = message[4];
    // A bad kind or slot is answered in this read's own format, with kind, slot and chunk repeated
    // and 0x02 in byte 5, rather than with nack().
    if (kind > 1 || slot > 9) return Bytes{0x12, 0x38, kind, slot, chunk, 0x02, 0x00, 0x00};
    // On the wire 1 is IR and 0 is clone, the reverse of the array index used in
    // stockNamesReply().
    const QorKind k = kind == 1 ? QorKind::ir : QorKind::clone;
    const std::optional<Bytes> data = slotUsed(k, slot) ? slotData(k, slot) : std::nullopt;
    return buildQorSlotReadReply(k, slot, chunk, data);
  }
  if ((op == 0x39 || op == 0x3B || op == 0x3C) && midiV2()) return readMidi(message);
  if (op == 0x3D && midiPedals()) return readMidi(message);
  if (op == 0x3A && globalEq()) {
    Bytes reply{0x12, 0x3A};
    reply.insert(reply.end(), geqPayload_.begin(), geqPayload_.end());
    return reply;
  }
  if (op == 0x18 && n >= 3 && geqSlots()) {
    if (message[2] == 0x00) return buildQorGeqSlotsInfoReply(geqSlotsInfo());
    if (message[2] != 0x01 || n < 4 || message[3] >= 4) return nack(0x02);
    const int slot = message[3];
    // The active slot is answered from geqPayload_, the same bytes that 0x3A returns, and the
    // other slots from their own stored payload.
    const Bytes& raw = slot == geqActiveSlot_ ? geqPayload_ : geqSlotPayloads_[static_cast<std::size_t>(slot)];
    return buildQorGeqSlotReply(slot, QorGeqSlot{raw, geqSlotNames_[static_cast<std::size_t>(slot)]});
  }
  if (op == 0x2D && battery()) return buildQorBatteryReply(batteryReading());
  if (op == 0x3F && tunerLive()) return buildQorTunerReply(tunerReading());
  if (op == 0x2C && tapTempo()) return buildQorTapInfoReply(tapInfo());
  return std::nullopt;
}

// Covers the first five slots only: 2 header bytes, 5 flags and 5 fields of 16 make 87 bytes. The
// flag is 0x00 for a used slot and 0x01 for a free one, the opposite of longNamesReply().
Bytes MockQorPedal::stockNamesReply(QorKind kind, std::uint8_t op) const {
  const int k = kind == QorKind::ir ? 0 : 1;
  Bytes reply{0x12, op};
  for (int i = 0; i < 5; ++i) reply.push_back(slotUsed_[k][static_cast<std::size_t>(i)] ? 0x00 : 0x01);
  for (int i = 0; i < 5; ++i) {
    Bytes field(kNameField, 0);
    const std::string& name = slotNames_[k][static_cast<std::size_t>(i)];
    std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 15), field.begin());
    reply.insert(reply.end(), field.begin(), field.end());
  }
  return reply;
}

// [12 op 01 count], then per slot its used byte and its name cut to the pedal's maximum,
// zero-filled to 31 bytes.
Bytes MockQorPedal::longNamesReply(QorKind kind, std::uint8_t op) const {
  const int k = kind == QorKind::ir ? 0 : 1;
  const int max = info_ ? info_->longNameMax : kNoInfoLongNameMax;
  // The limit is held between 0 and 31, so a longNameMax of 40 keeps 31 characters and a negative
  // one keeps none. A name of 31 characters fills its field and has no zero after it.
  const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(std::max(max, 0)), kLongNameField);
  Bytes reply{0x12, op, 0x01, static_cast<std::uint8_t>(kSlots)};
  for (int i = 0; i < kSlots; ++i) {
    reply.push_back(slotUsed_[k][static_cast<std::size_t>(i)] ? 1 : 0);
    Bytes field(kLongNameField, 0);
    const std::string& name = slotNames_[k][static_cast<std::size_t>(i)];
    std::copy_n(name.begin(), std::min(name.size(), keep), field.begin());
    reply.insert(reply.end(), field.begin(), field.end());
  }
  return reply;
}

// Puts the live brightness and active scene into a copy, so info_ itself keeps its values. info_
// must be set; answer() tests it before calling.
QorInfo MockQorPedal::shownInfo() const {
  QorInfo shown = *info_;
  if (hasCaps(0x10)) shown = shown.withSetting(kSettingBrightness, brightness_);
  if (scenes()) shown = shown.withSetting(kSettingActiveScene, activeScene_);
  return shown;
}

// Not a pure read: each call moves on by one, and that number both picks the point on the load
// curve and goes out as the counter.
QorDspLoad MockQorPedal::dspLoad() {
  const int n = ++dspReads_;
  auto [m4, cop] = loadCurve_(n);
  const double extra = extraLoad_ ? extraLoad_() : 0;
  // The curve gives way to the extra load, so that both together stay at 80 percent or less. With
  // 30 percent extra, a curve value of 70 is cut to 50 and the sum is 80; a curve value of 20
  // gives 50.
  if (extra > 0) m4 = std::min(m4, (80 - extra) / 100 * kLoadScale) + extra / 100 * kLoadScale;
  const int percent = std::clamp(static_cast<int>(std::round(m4 / kLoadScale * 100)), 0, 199);
  QorDspLoad load;
  load.version = 1;
  load.flags = percent >= 85 ? 7 : 3;
  load.percent = percent;
  load.counter = static_cast<std::uint32_t>(n);
  load.m4 = m4;
  // No peak is kept, so both maximum fields repeat the current reading.
  load.m4Max = m4;
  load.cop = cop;
  load.copMax = cop;
  return load;
}

QorStompInfo MockQorPedal::stompInfo() const {
  const QorStompMasks masks = qorStompEffective(fsMask(0), fsMask(1), 9, qorStompHasDefaults(info_));
  const int e = enable();
  QorStompInfo info;
  info.version = 1;
  info.mode = info_->setting(kSettingStompMode).value_or(0);
  // Bit 0 or 1 is set as soon as one block in that switch's mask is on. With a mask of 0x06 and
  // only block 1 on, the overlap is 0x02 and the bit is set.
  info.status = ((e & masks.fs1) != 0 ? 0x01 : 0) | ((e & masks.fs2) != 0 ? 0x02 : 0) | (masks.defaults ? 0x04 : 0);
  info.byte5 = 80;
  info.byte6 = 81;
  info.capacity = 9;
  info.fs1Mask = masks.fs1;
  info.fs2Mask = masks.fs2;
  return info;
}

QorTapInfo MockQorPedal::tapInfo() const {
  const std::int64_t now = clock();
  const std::optional<std::int64_t> lastTap = tapTempo_.lastTap();
  QorTapInfo tap;
  tap.version = 1;
  // Both limits are inclusive: a tap exactly 2000 clock units ago still counts as recent, and one
  // 2001 ago does not.
  tap.flags = (lastTap && now - *lastTap <= 2000 ? 0x01 : 0) |
              (tempoChangedAt_ && now - *tempoChangedAt_ <= 1499 ? 0x02 : 0);
  tap.bpm = bpm();
  const std::optional<int> note = dlyNote();
  // With a sync note under tempoV3() the delay follows from the tempo and the note; otherwise the
  // delay's own time is reported.
  tap.delayMs = tempoV3() && note ? qorSyncDelayMs(bpm(), *note, dlyMaxMs()) : dlyMs();
  tap.byte8 = 26;
  tap.lastTapIntervals = tapIntervalCount_;
  tap.changeCount = static_cast<std::uint32_t>(tempoChanges_);
  if (tempoV2() || tempoV3()) {
    tap.scope = tempoGlobal() ? 1 : 0;
    tap.presetBpm = engine_ ? engine_->tempoBpm() : ownBpm_;
  }
  // The division is filled in only for a pedal with the second tempo version and not the third,
  // which reports a sync note and flags instead.
  if (tempoV2() && !tempoV3()) tap.division = info_->setting(kSettingTapDivision).value_or(0);
  if (tempoV3()) {
    tap.syncNote = note;
    tap.syncFlags = (dlyLink() ? 0x01 : 0) | (note ? 0x02 : 0) | (globalNoteActive() ? 0x04 : 0);
  }
  return tap;
}

std::optional<Bytes> MockQorPedal::readMidi(std::span<const std::uint8_t> message) {
  const std::size_t n = message.size();
  switch (message[1]) {
    case 0x3B:
      if (midiMonitorDemo_) simulate();
      return buildQorMidiMonitorReply(monitor_, monitorSeq_);
    case 0x3C: {
      // Missing arguments count as zero, so a two-byte request reads table 0 from its first entry.
      const int id = n >= 3 ? message[2] : 0;
      const int start = n >= 4 ? message[3] : 0;
      std::optional<QorMidiTable> table = qorMidiBuiltIn(id, builtInFlags());
      // Built-in tables win, then id 1 means the custom table. An unknown id still gets a reply,
      // an empty table under that id.
      if (!table) table = id == 1 ? customTable_ : QorMidiTable{id, 0, {}, 0};
      return buildQorMidiTableReply(*table, start);
    }
    case 0x39: {
      // Entries need both the 0x01 and a start index; a shorter request falls through to the state
      // reply.
      if (n >= 4 && message[2] == 0x01) return buildQorMidiCustomEntriesReply(customTable_.entries, message[3]);
      QorMidiCustomState state;
      state.activeMap = info_->setting(kSettingMidiMap).value_or(0);
      // The top bit is set in every reply. A customState_ of 2 sets both low bits, so with a
      // change pending the byte is 0x87.
      state.flags = 0x80 | (customState_ != 0 ? 0x01 : 0) | (customState_ == 2 ? 0x02 : 0) | (customPending_ ? 0x04 : 0);
      state.count = static_cast<int>(customTable_.entries.size());
      state.capacity = kCustomCapacity;
      state.options = customTable_.options;
      state.generation = customTable_.generation;
      state.crc = qorMidiTableCrc(buildQorMidiCustomBlock(customTable_), customTable_.entries);
      return buildQorMidiCustomStateReply(state);
    }
    case 0x3D: {
      if (n < 3) {
        // The poll must come first: it drops assignments on blocks whose model has changed, which
        // the reply would otherwise still list.
        pedalPoll();
        return buildQorPedalsReply(pedals_, midiPedals() && !pedalRoom());
      }
      const int preset = message[2];
      if (preset >= 100) return nack(0x02);
      // Presets from kPresets to 99 are valid to ask about but have no assignments, so they get an
      // empty list instead of a refusal.
      if (preset >= kPresets) return buildQorPedalsReply({}, true, true);
      return buildQorPedalsReply(storedPedals(preset), !roomFor(storedScenes(preset)), true);
    }
    default: return std::nullopt;
  }
}

}  // namespace zumbralo
