// The expression pedals EXP A–D of a Qor pedal with MIDI maps v2: what each one moves in a preset
// (a knob of a block, a mode, a range), its 6-byte wire entry, the 24 bytes of pedal data, the live
// and stored reads (12 3D) and the write (11 3D), the 26-byte EXP block that backups keep with each
// preset, the map rows that drive one EXP, and the virtual pedal's reply.
//
// Errors: the decoders throw FormatError ("not a 12 3D reply", "12 3D protocol <n> not supported",
// "pedal data truncated", "pedal block truncated"). Out-of-range entry bytes are no error: such an
// entry reads as not assigned, and a block with a bad mark or checksum as nothing assigned.
// Encoders clamp min and max to 0..100 and write slot, knob and mode as they are.
//
// Pure functions:
//   QorPedalsRead read = parseQorPedalsReply(*reply);   // may throw FormatError
//   Bytes write = qorPedalsWrite(read.assigns);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"

namespace zumbralo {

// In this order; the index is the wire value.
enum class QorPedalMode { continuous, toggle, momentary };

// "continuous", "toggle", "momentary": also the words of preset JSON.
std::string name(QorPedalMode mode);
// "Continuous", "Toggle", "Momentary".
std::string label(QorPedalMode mode);

// What one expression pedal moves.
struct QorPedalAssign {
  // Block 0..9: NR, FX1, DRV, AMP, IR, EQ, FX2, DLY, RVB, Clone.
  int slot = 0;
  // Knob 0..7 of the block.
  int knob = 0;
  QorPedalMode mode = QorPedalMode::continuous;
  // Knob positions in percent at pedal position 0 and 1; max below min reverses the sweep.
  int min = 0;
  int max = 100;

  // min + (max - min) × position, the position clamped to 0..1 first.
  double percentFor(double position) const;
  // "slot 2 knob 0 continuous 20..80"
  std::string toString() const;

  bool operator==(const QorPedalAssign&) const = default;
};

// EXP index 0..3 (A..D) -> assignment; an EXP that moves nothing has no key.
using QorPedalAssigns = std::map<int, QorPedalAssign>;

// A decoded 12 3D reply.
struct QorPedalsRead {
  // 0x01 available, 0x02 something assigned, 0x04 no room beside the preset's scenes, 0x80 a
  // stored preset's.
  int flags = 0;
  QorPedalAssigns assigns;

  bool operator==(const QorPedalsRead&) const = default;
};

inline constexpr std::size_t kQorPedalDataBytes = 24;
inline constexpr std::size_t kQorPedalBlockBytes = 26;
// The live read: no preset index.
inline constexpr int kQorPedalsLive = 255;

// The entry at `offset`, or none when it assigns nothing (slot FF, or a slot, knob or mode beyond
// the pedal's). Throws FormatError "pedal data truncated" when fewer than 6 bytes follow.
std::optional<QorPedalAssign> qorPedalEntryOf(std::span<const std::uint8_t> bytes, std::size_t offset);
// FF 00 00 00 00 00 for none.
Bytes qorPedalEntryBytes(const std::optional<QorPedalAssign>& assign);
// The four entries at `offset`. Throws FormatError "pedal data truncated".
QorPedalAssigns parseQorPedalData(std::span<const std::uint8_t> bytes, std::size_t offset = 0);
// The entries of EXP A..D; keys outside 0..3 are not written.
Bytes qorPedalData(const QorPedalAssigns& assigns);

// [12 3D] for the live edit buffer, [12 3D preset] for a stored preset (0..99).
Bytes qorPedalsRequest(int preset = kQorPedalsLive);
// [11 3D] and the pedal data.
Bytes qorPedalsWrite(const QorPedalAssigns& assigns);
QorPedalsRead parseQorPedalsReply(std::span<const std::uint8_t> reply);

// The assignments of a backup's EXP block [50 checksum data]; empty for a block whose mark or
// checksum is wrong. Throws FormatError "pedal block truncated" below 26 bytes.
QorPedalAssigns parseQorPedalBlock(std::span<const std::uint8_t> block);
Bytes buildQorPedalBlock(const QorPedalAssigns& assigns);

// One text per row of `table` that drives EXP `exp` ("CC 17", "PC 125 ch 2"); none without a table.
std::vector<std::string> qorPedalTriggers(const std::optional<QorMidiTable>& table, int exp);

// The virtual pedal's 28-byte reply: flags 0x01, plus 0x02 with assignments, 0x04 with `noRoom`,
// 0x80 for a stored preset.
Bytes buildQorPedalsReply(const QorPedalAssigns& assigns, bool noRoom, bool stored = false);

}  // namespace zumbralo

template <>
struct std::hash<zumbralo::QorPedalAssign> {
  std::size_t operator()(const zumbralo::QorPedalAssign& a) const noexcept {
    std::size_t h = 0;
    for (const int v : {a.slot, a.knob, static_cast<int>(a.mode), a.min, a.max}) {
      h = h * 1000003u ^ std::hash<int>{}(v);
    }
    return h;
  }
};
