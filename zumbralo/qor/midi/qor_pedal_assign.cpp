/*
 * Converts the assignments of EXP A–D between a map keyed by EXP index and fixed 6-byte entries.
 * The single-entry functions hold the rules for values, the pedal data functions line up four
 * entries, and the request, write, reply and backup block functions put their own heads around
 * those 24 bytes. An unassigned EXP is a missing key in the map but still fills its place on the
 * wire. The functions keep no state between calls.
 */
#include "zumbralo/qor/midi/qor_pedal_assign.h"

#include <algorithm>
#include <numeric>

namespace zumbralo {
namespace {

// The sixth byte is written as 0 and ignored on reading.
constexpr std::size_t kEntryBytes = 6;
constexpr std::uint8_t kBlockMark = 0x50;
constexpr std::uint8_t kBlockXor = 0x44;
// The func value that marks a MIDI map row as driving an EXP.
constexpr int kPedalFunc = 18;

int clampPercent(int value) { return std::clamp(value, 0, 100); }

// Low byte of the sum, XORed with the constant. With nothing assigned the four FF bytes add up to
// 0x3FC, so 0xFC ^ 0x44 gives 0xB8.
std::uint8_t blockChecksum(std::span<const std::uint8_t> data) {
  const unsigned sum = std::accumulate(data.begin(), data.end(), 0u);
  return static_cast<std::uint8_t>((sum & 0xFF) ^ kBlockXor);
}

}  // namespace

std::string name(QorPedalMode mode) {
  switch (mode) {
    case QorPedalMode::continuous: return "continuous";
    case QorPedalMode::toggle: return "toggle";
    case QorPedalMode::momentary: return "momentary";
  }
  // Reached by a value outside the enum, which then reads as continuous.
  return "continuous";
}

std::string label(QorPedalMode mode) {
  switch (mode) {
    case QorPedalMode::continuous: return "Continuous";
    case QorPedalMode::toggle: return "Toggle";
    case QorPedalMode::momentary: return "Momentary";
  }
  return "Continuous";
}

double QorPedalAssign::percentFor(double position) const {
  const double p = std::clamp(position, 0.0, 1.0);
  // Works in both directions: from 80 to 20, position 0.25 gives 80 - 60 × 0.25 = 65.
  return min + (max - min) * p;
}

std::string QorPedalAssign::toString() const {
  return "slot " + std::to_string(slot) + " knob " + std::to_string(knob) + " " + name(mode) + " " +
         std::to_string(min) + ".." + std::to_string(max);
}

std::optional<QorPedalAssign> qorPedalEntryOf(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // The offset is compared first because the unsigned subtraction would wrap for an offset beyond
  // the end.
  if (offset > bytes.size() || bytes.size() - offset < kEntryBytes) throw FormatError("pedal data truncated");
  const std::uint8_t slot = bytes[offset];
  const std::uint8_t knob = bytes[offset + 1];
  const std::uint8_t mode = bytes[offset + 2];
  // Has to precede the cast of mode below, which relies on a value of 0..2. Percent bytes get
  // milder treatment: 200 is read as 100 and the entry is kept.
  if (slot == 0xFF || slot > 9 || knob > 7 || mode > 2) return std::nullopt;
  return QorPedalAssign{slot, knob, static_cast<QorPedalMode>(mode), clampPercent(bytes[offset + 3]),
                        clampPercent(bytes[offset + 4])};
}

Bytes qorPedalEntryBytes(const std::optional<QorPedalAssign>& assign) {
  if (!assign) return {0xFF, 0, 0, 0, 0, 0};
  return {static_cast<std::uint8_t>(assign->slot), static_cast<std::uint8_t>(assign->knob),
          static_cast<std::uint8_t>(assign->mode), static_cast<std::uint8_t>(clampPercent(assign->min)),
          static_cast<std::uint8_t>(clampPercent(assign->max)), 0};
}

QorPedalAssigns parseQorPedalData(std::span<const std::uint8_t> bytes, std::size_t offset) {
  if (offset > bytes.size() || bytes.size() - offset < kQorPedalDataBytes) throw FormatError("pedal data truncated");
  QorPedalAssigns assigns;
  for (int i = 0; i < 4; ++i) {
    // An entry that assigns nothing adds no key, so an empty map means that no EXP moves anything.
    if (auto assign = qorPedalEntryOf(bytes, offset + kEntryBytes * static_cast<std::size_t>(i))) assigns[i] = *assign;
  }
  return assigns;
}

Bytes qorPedalData(const QorPedalAssigns& assigns) {
  Bytes data;
  for (int i = 0; i < 4; ++i) {
    const auto it = assigns.find(i);
    // A missing key still yields six bytes, which keeps the later entries in place: EXP C sits at
    // bytes 12 to 17 whether or not A and B are assigned.
    const Bytes entry = qorPedalEntryBytes(it == assigns.end() ? std::nullopt : std::optional(it->second));
    data.insert(data.end(), entry.begin(), entry.end());
  }
  return data;
}

Bytes qorPedalsRequest(int preset) {
  // Tested before the range, since 255 would pass that check and go out as a preset index.
  if (preset == kQorPedalsLive) return {0x12, 0x3D};
  if (preset < 0 || preset > 255) throw RangeError::range("preset", preset, 0, 255);
  return {0x12, 0x3D, static_cast<std::uint8_t>(preset)};
}

Bytes qorPedalsWrite(const QorPedalAssigns& assigns) {
  Bytes write{0x11, 0x3D};
  const Bytes data = qorPedalData(assigns);
  write.insert(write.end(), data.begin(), data.end());
  return write;
}

QorPedalsRead parseQorPedalsReply(std::span<const std::uint8_t> reply) {
  // At least 28 bytes: two of opcode, the protocol, the flags and the 24 data bytes. The length is
  // tested first so that the indexing stays in bounds; extra bytes at the end are ignored.
  if (reply.size() < 4 + kQorPedalDataBytes || reply[0] != 0x12 || reply[1] != 0x3D) {
    throw FormatError("not a 12 3D reply");
  }
  if (reply[2] != 1) throw FormatError("12 3D protocol " + std::to_string(reply[2]) + " not supported");
  return {reply[3], parseQorPedalData(reply, 4)};
}

QorPedalAssigns parseQorPedalBlock(std::span<const std::uint8_t> block) {
  if (block.size() < kQorPedalBlockBytes) throw FormatError("pedal block truncated");
  // The data follows the mark and the checksum, and the checksum covers these 24 bytes alone.
  const std::span<const std::uint8_t> data = block.subspan(2, kQorPedalDataBytes);
  if (block[0] != kBlockMark || block[1] != blockChecksum(data)) return {};
  return parseQorPedalData(data);
}

Bytes buildQorPedalBlock(const QorPedalAssigns& assigns) {
  const Bytes data = qorPedalData(assigns);
  Bytes block{kBlockMark, blockChecksum(data)};
  block.insert(block.end(), data.begin(), data.end());
  return block;
}

std::vector<std::string> qorPedalTriggers(const std::optional<QorMidiTable>& table, int exp) {
  std::vector<std::string> triggers;
  if (!table) return triggers;
  for (const QorMidiEntry& row : table->entries) {
    if (row.func != kPedalFunc) continue;
    // A row maps the numbers lo..hi to consecutive EXP indexes from arg upwards. With lo 17, hi 20
    // and arg 0 it covers EXP 0 to 3, and EXP 2 is driven by number 2 + 17 - 0 = 19.
    if (exp < row.arg || exp > row.arg + (row.hi - row.lo)) continue;
    std::string text = qorMidiTypeWord(row.type) + " " + std::to_string(exp + row.lo - row.arg);
    // Channel 0 adds no channel to the text.
    if (row.channel != 0) text += " ch " + std::to_string(row.channel);
    triggers.push_back(std::move(text));
  }
  return triggers;
}

Bytes buildQorPedalsReply(const QorPedalAssigns& assigns, bool noRoom, bool stored) {
  // A stored preset with assignments and enough room gives 0x01 | 0x02 | 0x80 = 0x83.
  const int flags = 0x01 | (assigns.empty() ? 0 : 0x02) | (noRoom ? 0x04 : 0) | (stored ? 0x80 : 0);
  Bytes reply{0x12, 0x3D, 0x01, static_cast<std::uint8_t>(flags)};
  const Bytes data = qorPedalData(assigns);
  reply.insert(reply.end(), data.begin(), data.end());
  return reply;
}

}  // namespace zumbralo
