// The MIDI monitor of a Qor pedal with MIDI maps v2: the pedal logs the last MIDI messages it
// received and what it did with each; the app polls the log with 12 3B. Here: the record, the
// request, the reply codec and the virtual pedal's reply, the text of a logged message, and the
// argument a map gives to a logged message.
//
// Errors: the parser throws FormatError ("not a 12 3B reply", "12 3B protocol <n> not supported",
// "12 3B truncated"); the texts and `argIn` never fail.
//
//   const QorMidiMonitorRead read = parseQorMidiMonitorReply(*reply);   // may throw FormatError
//   for (const QorMidiMonitorEntry& e : read.entries) show(e.messageLabel(), e.argIn(table));
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"

namespace zumbralo {

// One logged message.
struct QorMidiMonitorEntry {
  // The MIDI status byte: high nibble the kind (0x80 note off, 0x90 note on, 0xB0 CC, 0xC0 PC),
  // low nibble the channel - 1.
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  // 1 USB, 2 Bluetooth.
  std::uint8_t source = 0;
  // The pedal's millisecond clock at arrival, low 16 bits.
  std::uint16_t stamp = 0;
  // The function the active map gave it; 0 when no row matched.
  std::uint8_t func = 0;
  // 0 dropped, 1 stock CC handling, 3 the map's function ran, 4 filtered by the channel setting,
  // 5 a duplicate.
  std::uint8_t result = 0;

  // "Note 60 on", "CC 7 = 100", "PC 5", else "0x" + the status in lower-case hex and both data.
  std::string messageLabel() const;
  // The argument with which `table` runs the logged function; none without a table, or when the
  // table gives another function (a stale table) or nothing.
  std::optional<int> argIn(const std::optional<QorMidiTable>& table) const;

  bool operator==(const QorMidiMonitorEntry&) const = default;
};

struct QorMidiMonitorRead {
  // Oldest first.
  std::vector<QorMidiMonitorEntry> entries;
  // Messages the pedal logged since it started.
  std::uint32_t sequence = 0;

  bool operator==(const QorMidiMonitorRead&) const = default;
};

inline constexpr int kQorMidiMonitorMax = 16;

// [12 3B]; the reply starts the same.
Bytes qorMidiMonitorRequest();
QorMidiMonitorRead parseQorMidiMonitorReply(std::span<const std::uint8_t> reply);
// [12 3B 01 n] + u32 sequence and the last 16 records.
Bytes buildQorMidiMonitorReply(std::span<const QorMidiMonitorEntry> entries, std::uint32_t sequence);

// What the pedal did with a logged message, in the monitor's words ("channel-filtered (MIDI CH)",
// "as before (stock CC)", the function label with the argument the table gives, …).
std::string qorMidiMonitorWhat(const QorMidiMonitorEntry& entry, const std::optional<QorMidiTable>& table,
                               bool tempoV3);
// One monitor line: the message label padded to 11, " ch" and the channel padded to 2, the source
// ("USB", "BLE" or blanks) padded to 3, " → " and the outcome.
std::string qorMidiMonitorLine(const QorMidiMonitorEntry& entry, const std::optional<QorMidiTable>& table,
                               bool tempoV3);
// The line is drawn in the normal colour: a function ran (neither none nor Ignored, result 1..3).
bool qorMidiMonitorLineActive(const QorMidiMonitorEntry& entry);

}  // namespace zumbralo

template <>
struct std::hash<zumbralo::QorMidiMonitorEntry> {
  std::size_t operator()(const zumbralo::QorMidiMonitorEntry& e) const noexcept {
    const std::uint64_t packed = (std::uint64_t{e.status} << 56) | (std::uint64_t{e.data1} << 48) |
                                 (std::uint64_t{e.data2} << 40) | (std::uint64_t{e.source} << 32) |
                                 (std::uint64_t{e.stamp} << 16) | (std::uint64_t{e.func} << 8) | e.result;
    return std::hash<std::uint64_t>{}(packed);
  }
};
