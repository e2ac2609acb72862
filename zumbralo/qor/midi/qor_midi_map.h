// Stand-in for the MIDI map codec until the MIDI maps and expression pedals are built: the row
// and table values, the Custom map block and checksum, and the replies with which the virtual
// pedal answers the map, Custom-state and monitor reads. The built-in maps are not here yet
// (`qorMidiBuiltIn` gives none). The full codec replaces this header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {

// One 8-byte map row, its fields in wire order.
struct QorMidiEntry {
  // 1 CC, 2 program change, 3 note.
  std::uint8_t type = 0;
  // 0 = the pedal's MIDI channel setting.
  std::uint8_t channel = 0;
  std::uint8_t from = 0;
  std::uint8_t to = 0;
  std::uint8_t vcond = 0;
  std::uint8_t func = 0;
  std::uint8_t arg = 0;
  std::uint8_t flags = 0;

  Bytes bytes() const { return {type, channel, from, to, vcond, func, arg, flags}; }

  bool operator==(const QorMidiEntry&) const = default;
};

// One map: 0 Stock, 1 Custom, 2 Generic, 3 Chocolate.
struct QorMidiTable {
  int id = 0;
  int options = 0;
  std::vector<QorMidiEntry> entries;
  std::uint32_t generation = 0;

  bool operator==(const QorMidiTable&) const = default;
};

// What the pedal reports about its Custom map store (the 12 39 00 reply).
struct QorMidiCustomState {
  int activeMap = 0;
  int flags = 0;
  int count = 0;
  int capacity = 0;
  int options = 0;
  std::uint32_t generation = 0;
  std::uint16_t crc = 0;

  bool operator==(const QorMidiCustomState&) const = default;
};

// One message of the pedal's MIDI monitor.
struct QorMidiMonitorEntry {
  std::uint8_t status = 0;
  std::uint8_t data1 = 0;
  std::uint8_t data2 = 0;
  // 1 USB, 2 Bluetooth.
  std::uint8_t source = 0;
  std::uint16_t stamp = 0;
  std::uint8_t func = 0;
  std::uint8_t result = 0;

  bool operator==(const QorMidiMonitorEntry&) const = default;
};

inline constexpr std::size_t kQorMidiMaxRows = 64;

namespace detail {
inline void appendLe(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
inline Bytes midiRowsBytes(std::span<const QorMidiEntry> rows) {
  Bytes out;
  for (const QorMidiEntry& row : rows) {
    const Bytes b = row.bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}
// At most 8 rows from `start`.
inline std::span<const QorMidiEntry> midiChunk(std::span<const QorMidiEntry> rows, int start) {
  if (start < 0 || static_cast<std::size_t>(start) >= rows.size()) return {};
  return rows.subspan(static_cast<std::size_t>(start), std::min<std::size_t>(8, rows.size() - start));
}
}  // namespace detail

// CRC-16/MODBUS over the first 8 bytes of a map header followed by the rows.
inline std::uint16_t qorMidiTableCrc(std::span<const std::uint8_t> head, std::span<const QorMidiEntry> rows) {
  Bytes covered(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, head.size())));
  const Bytes body = detail::midiRowsBytes(rows);
  covered.insert(covered.end(), body.begin(), body.end());
  return Crc16Modbus::ofBytes(covered);
}

// The Custom map as the pedal stores it: "CVMM", version 1, options, count, 0, generation, the
// head CRC, the block CRC, then at most 64 rows.
inline Bytes buildQorMidiCustomBlock(const QorMidiTable& table) {
  const std::span<const QorMidiEntry> rows =
      std::span<const QorMidiEntry>(table.entries).first(std::min(table.entries.size(), kQorMidiMaxRows));
  Bytes block{'C', 'V', 'M', 'M', 1, static_cast<std::uint8_t>(table.options), static_cast<std::uint8_t>(rows.size()), 0};
  detail::appendLe(block, table.generation, 4);
  detail::appendLe(block, qorMidiTableCrc(block, rows), 2);
  Bytes covered = block;
  const Bytes body = detail::midiRowsBytes(rows);
  covered.insert(covered.end(), body.begin(), body.end());
  detail::appendLe(block, Crc16Modbus::ofBytes(covered), 2);
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// [12 39 00 01 active flags count capacity options] + u32 generation + u16 CRC.
inline Bytes buildQorMidiCustomStateReply(const QorMidiCustomState& state) {
  Bytes reply{0x12,
              0x39,
              0x00,
              0x01,
              static_cast<std::uint8_t>(state.activeMap),
              static_cast<std::uint8_t>(state.flags),
              static_cast<std::uint8_t>(state.count),
              static_cast<std::uint8_t>(state.capacity),
              static_cast<std::uint8_t>(state.options)};
  detail::appendLe(reply, state.generation, 4);
  detail::appendLe(reply, state.crc, 2);
  return reply;
}

// [12 39 01 start n] and at most 8 rows from start.
inline Bytes buildQorMidiCustomEntriesReply(std::span<const QorMidiEntry> rows, int start) {
  const std::span<const QorMidiEntry> chunk = detail::midiChunk(rows, start);
  Bytes reply{0x12, 0x39, 0x01, static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(chunk.size())};
  const Bytes body = detail::midiRowsBytes(chunk);
  reply.insert(reply.end(), body.begin(), body.end());
  return reply;
}

// [12 3C id start total options n] and at most 8 rows from start.
inline Bytes buildQorMidiTableReply(const QorMidiTable& table, int start) {
  const std::span<const QorMidiEntry> chunk = detail::midiChunk(table.entries, start);
  Bytes reply{0x12,
              0x3C,
              static_cast<std::uint8_t>(table.id),
              static_cast<std::uint8_t>(start),
              static_cast<std::uint8_t>(table.entries.size()),
              static_cast<std::uint8_t>(table.options),
              static_cast<std::uint8_t>(chunk.size())};
  const Bytes body = detail::midiRowsBytes(chunk);
  reply.insert(reply.end(), body.begin(), body.end());
  return reply;
}

// [12 3B 01 n] + u32 sequence and the last 16 records.
inline Bytes buildQorMidiMonitorReply(std::span<const QorMidiMonitorEntry> entries, std::uint32_t sequence) {
  const std::span<const QorMidiMonitorEntry> last = entries.size() > 16 ? entries.last(16) : entries;
  Bytes reply{0x12, 0x3B, 0x01, static_cast<std::uint8_t>(last.size())};
  detail::appendLe(reply, sequence, 4);
  for (const QorMidiMonitorEntry& e : last) {
    reply.insert(reply.end(), {e.status, e.data1, e.data2, e.source});
    detail::appendLe(reply, e.stamp, 2);
    reply.insert(reply.end(), {e.func, e.result});
  }
  return reply;
}

// The built-in map with that id for a pedal with these features. The built-in maps are not here
// yet: none for every id, as for the Custom map.
inline std::optional<QorMidiTable> qorMidiBuiltIn(int /*id*/, bool /*torvane2*/, bool /*geqSlots*/, bool /*ecFreeze*/,
                                                  bool /*midiPedals*/, bool /*emberCrate*/, bool /*tempoV3*/,
                                                  bool /*unified*/) {
  return std::nullopt;
}

// Tempo version 2 (caps bit 2000000) and 3 (caps bit 400000); neither on the NAM edition, nor
// without an info.
inline bool qorSupportsTempoV2(const std::optional<QorInfo>& info) {
  return info && (info->caps & 0x2000000) != 0 && !namEngineOf(info);
}
inline bool qorSupportsTempoV3(const std::optional<QorInfo>& info) {
  return info && (info->caps & 0x400000) != 0 && !namEngineOf(info);
}

}  // namespace zumbralo
