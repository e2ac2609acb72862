// Stand-in for the expression-pedal codec until the MIDI maps and expression pedals are built:
// the assignments of EXP A–D on the wire, as far as the virtual pedal stores, reads back and
// answers them. The full codec (reply parser, EXP blocks of backups, triggers) replaces this
// header.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

enum class QorPedalMode { continuous, toggle, momentary };

inline std::string name(QorPedalMode mode) {
  switch (mode) {
    case QorPedalMode::continuous: return "continuous";
    case QorPedalMode::toggle: return "toggle";
    case QorPedalMode::momentary: return "momentary";
  }
  return "continuous";
}

// What one expression pedal drives: a knob of a block, how, and between which percentages.
struct QorPedalAssign {
  // Block 0..9.
  int slot = 0;
  // Parameter index 0..7.
  int knob = 0;
  QorPedalMode mode = QorPedalMode::continuous;
  int min = 0;
  int max = 100;

  // "slot 2 knob 0 continuous 20..80"
  std::string toString() const {
    return "slot " + std::to_string(slot) + " knob " + std::to_string(knob) + " " + name(mode) + " " +
           std::to_string(min) + ".." + std::to_string(max);
  }

  bool operator==(const QorPedalAssign&) const = default;
};

// EXP index 0..3 (A..D) -> assignment; pedals without one are left out.
using QorPedalAssigns = std::map<int, QorPedalAssign>;

inline constexpr std::size_t kQorPedalDataBytes = 24;

namespace detail {
inline int clampPercent(int value) { return value < 0 ? 0 : value > 100 ? 100 : value; }
}  // namespace detail

// The six-byte entry [slot knob mode min max -] at `offset`, or none when it assigns nothing
// (slot FF, or a slot, knob or mode beyond the pedal's).
inline std::optional<QorPedalAssign> qorPedalEntryOf(std::span<const std::uint8_t> bytes, std::size_t offset) {
  const std::uint8_t slot = bytes[offset];
  const std::uint8_t knob = bytes[offset + 1];
  const std::uint8_t mode = bytes[offset + 2];
  if (slot == 0xFF || slot > 9 || knob > 7 || mode > 2) return std::nullopt;
  return QorPedalAssign{slot, knob, static_cast<QorPedalMode>(mode), detail::clampPercent(bytes[offset + 3]),
                        detail::clampPercent(bytes[offset + 4])};
}

// The four entries from `offset`. Throws FormatError "pedal data truncated" when fewer than 24
// bytes follow it.
inline QorPedalAssigns parseQorPedalData(std::span<const std::uint8_t> bytes, std::size_t offset = 0) {
  if (bytes.size() < offset + kQorPedalDataBytes) throw FormatError("pedal data truncated");
  QorPedalAssigns assigns;
  for (int i = 0; i < 4; ++i) {
    if (auto assign = qorPedalEntryOf(bytes, offset + 6 * static_cast<std::size_t>(i))) assigns[i] = *assign;
  }
  return assigns;
}

// The 24 bytes of EXP A..D; a pedal without an assignment is FF 00 00 00 00 00.
inline Bytes qorPedalData(const QorPedalAssigns& assigns) {
  Bytes data;
  for (int i = 0; i < 4; ++i) {
    const auto it = assigns.find(i);
    if (it == assigns.end()) {
      data.insert(data.end(), {0xFF, 0, 0, 0, 0, 0});
      continue;
    }
    const QorPedalAssign& a = it->second;
    data.insert(data.end(), {static_cast<std::uint8_t>(a.slot), static_cast<std::uint8_t>(a.knob),
                             static_cast<std::uint8_t>(a.mode), static_cast<std::uint8_t>(detail::clampPercent(a.min)),
                             static_cast<std::uint8_t>(detail::clampPercent(a.max)), 0});
  }
  return data;
}

// The 28-byte 12 3D reply [12 3D 01 flags] and the pedal data; flags 01, plus 02 with
// assignments, 04 when they would not fit beside the preset's scenes, 80 for a stored preset.
inline Bytes buildQorPedalsReply(const QorPedalAssigns& assigns, bool noRoom, bool stored = false) {
  const int flags = 0x01 | (assigns.empty() ? 0 : 0x02) | (noRoom ? 0x04 : 0) | (stored ? 0x80 : 0);
  Bytes reply{0x12, 0x3D, 0x01, static_cast<std::uint8_t>(flags)};
  const Bytes data = qorPedalData(assigns);
  reply.insert(reply.end(), data.begin(), data.end());
  return reply;
}

}  // namespace zumbralo
