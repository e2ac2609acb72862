// The custom firmware's MIDI maps on the wire and in words. A map is a table of 8-byte rows; each
// row says which messages (CC, PC or Note numbers lo..hi, a channel, a value rule) run which of the
// 26 pedal functions with which argument. The pedal holds four maps and plays one: Stock,
// Pralinova, Generic (built in) and Custom (the user's).
//
// Here: the row and table values, the map kinds, the Custom store's state, the reply codecs of the
// map reads (12 39 00 Custom state, 12 39 01 Custom rows, 12 3C built-in rows) with the virtual
// pedal's reply builders beside them, the map checksum and the stored Custom block, the texts of
// functions and rows, and the matcher, which is the application's model of how the pedal picks the
// row a received message runs.
//
// Errors: the reply parsers throw FormatError with the texts the status line shows ("not a 12 39 00
// reply", "12 3C truncated"); nothing is returned in part. Builders refuse a field that does not
// fit its byte with RangeError. The labels and the matcher never fail: an unknown function reads
// "nothing", an argument outside its list "#" and the number.
//
// Everything is a pure function of its arguments:
//   const QorMidiTableChunk chunk = parseQorMidiTableChunk(*reply);   // may throw FormatError
//   if (auto hit = qorMidiMatch(table.entries, 1, 17, kQorMidiCc, 100)) run(hit->func, hit->arg);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {

// Message types of a row.
inline constexpr int kQorMidiCc = 1;
inline constexpr int kQorMidiPc = 2;
inline constexpr int kQorMidiNote = 3;
// Rows a map holds at most.
inline constexpr int kQorMidiMaxEntries = 64;
// Rows one chunk of a read or write carries at most.
inline constexpr int kQorMidiChunkEntries = 8;
inline constexpr int kQorMidiFuncCount = 26;

// One map row; its eight fields are its eight wire bytes, in this order.
struct QorMidiEntry {
  // 1 CC, 2 PC, 3 Note; 0 an empty row, which never matches.
  std::uint8_t type = 0;
  // 0 follows the pedal's MIDI channel setting; 1..16 only that channel.
  std::uint8_t channel = 0;
  // First and last message number; number lo + k runs the argument arg + k.
  std::uint8_t lo = 0;
  std::uint8_t hi = 0;
  // 0 any value, 1 value >= 64, 2 value < 64, 0x80 + n exactly n.
  std::uint8_t vcond = 0;
  // Function 1..26.
  std::uint8_t func = 0;
  std::uint8_t arg = 0;
  // 1 toggle, 2 momentary, 0 (and 3) on at a value >= 64.
  std::uint8_t flags = 0;

  // The row of bytes offset..offset+7. Throws FormatError "MIDI map row truncated" when they are
  // not all there.
  static QorMidiEntry decode(std::span<const std::uint8_t> bytes, std::size_t offset);
  // One row per complete 8-byte group from offset 0; a shorter tail is left out.
  static std::vector<QorMidiEntry> listOf(std::span<const std::uint8_t> bytes);

  Bytes bytes() const;
  // For logs: the trigger label, " -> F", the function and "/" the argument.
  std::string toString() const;

  bool operator==(const QorMidiEntry&) const = default;
};

// The four maps, in the order of the map cards.
enum class QorMidiMapKind { stock, pralinova, generic, custom };

inline constexpr std::array<QorMidiMapKind, 4> kQorMidiMapKinds = {QorMidiMapKind::stock, QorMidiMapKind::pralinova,
                                                                    QorMidiMapKind::generic, QorMidiMapKind::custom};

// The map id on the wire: Stock 0, Custom 1, Generic 2, Pralinova 3.
int id(QorMidiMapKind kind);
// "Stock", "Pralinova", "Generic MIDI", "Custom".
std::string label(QorMidiMapKind kind);
// The text of the map card.
std::string description(QorMidiMapKind kind);
// An unknown id gives the Stock map.
QorMidiMapKind qorMidiMapKindById(int id);

// One map as the pedal holds it. Tables are values: operations that add or remove rows build new
// tables with the same id, options and generation.
struct QorMidiTable {
  int id = 0;
  // Bit 0: PC 1 selects P01 (else PC 0); bit 1: level functions stretch CC 0..127 to 0..100 %.
  int options = 0;
  // In table order, which matters to matching.
  std::vector<QorMidiEntry> entries;
  // Commits of the Custom map the pedal counted; 0 for built-in maps and the app's own tables.
  std::uint32_t generation = 0;

  QorMidiMapKind kind() const { return qorMidiMapKindById(id); }

  bool operator==(const QorMidiTable&) const = default;
};

// What the pedal reports about its Custom map store (the 12 39 00 reply). The flags and the CRC
// are carried, not interpreted.
struct QorMidiCustomState {
  // The id of the map the pedal plays.
  int activeMap = 0;
  int flags = 0;
  int count = 0;
  int capacity = 0;
  int options = 0;
  std::uint32_t generation = 0;
  std::uint16_t crc = 0;

  bool operator==(const QorMidiCustomState&) const = default;
};

// A 12 39 01 reply: the start index as the pedal sent it back, unchecked, and its rows.
struct QorMidiEntriesChunk {
  int start = 0;
  std::vector<QorMidiEntry> rows;

  bool operator==(const QorMidiEntriesChunk&) const = default;
};

// A 12 3C reply.
struct QorMidiTableChunk {
  int id = 0;
  int start = 0;
  // Rows of the whole map, at most 64.
  int total = 0;
  int options = 0;
  std::vector<QorMidiEntry> rows;

  bool operator==(const QorMidiTableChunk&) const = default;
};

// ---- rows and checksums ----

// The rows' 8-byte forms one after the other.
Bytes qorMidiEntriesBytes(std::span<const QorMidiEntry> entries);
// Same length and equal rows at every position.
bool qorMidiSameEntries(std::span<const QorMidiEntry> a, std::span<const QorMidiEntry> b);
// CRC-16/MODBUS over the first 8 bytes of `head` (fewer when it is shorter) and every row.
std::uint16_t qorMidiTableCrc(std::span<const std::uint8_t> head, std::span<const QorMidiEntry> entries);

// ---- reads ----

// [12 39 00]; the reply starts the same.
Bytes qorMidiCustomStateRequest();
// [12 39 01 start]; the reply starts the same. Throws RangeError for a start outside 0..255.
Bytes qorMidiCustomEntriesRequest(int start);
// [12 3C id start]; the reply starts the same. Throws RangeError for a field outside 0..255.
Bytes qorMidiTableRequest(int id, int start);

// Throws FormatError "not a 12 39 00 reply" or "12 39 protocol <n> not supported".
QorMidiCustomState parseQorMidiCustomState(std::span<const std::uint8_t> reply);
// Throws FormatError "not a 12 39 01 reply" or "12 39 01 truncated".
QorMidiEntriesChunk parseQorMidiCustomEntries(std::span<const std::uint8_t> reply);
// Throws FormatError "not a 12 3C reply", "12 3C truncated" or "12 3C: <total> entries".
QorMidiTableChunk parseQorMidiTableChunk(std::span<const std::uint8_t> reply);

// ---- the virtual pedal's replies ----

// The 15-byte 12 39 00 reply, version 1. Throws RangeError for a byte field outside 0..255.
Bytes buildQorMidiCustomStateReply(const QorMidiCustomState& state);
// [12 39 01 start n] and rows start..start+n-1, n = min(8, count - start), 0 from the end on.
// Throws RangeError for a start outside 0..255.
Bytes buildQorMidiCustomEntriesReply(std::span<const QorMidiEntry> rows, int start);
// [12 3C id start total options n] and the rows as above. Throws RangeError for a field outside
// 0..255 (a table of more than 255 rows included).
Bytes buildQorMidiTableReply(const QorMidiTable& table, int start);
// The Custom map as the pedal stores it: "CVMM", 1, options, count, 0, generation (u32), the head
// CRC over bytes 0..7 and the rows, the block CRC over bytes 0..13 and the rows, then the rows;
// only the first 64 rows are taken.
Bytes buildQorMidiCustomBlock(const QorMidiTable& table);

// ---- capabilities ----

// MIDI maps v2 (caps bit 0x1000000 or 0x10000000).
bool qorSupportsMidiV2(const std::optional<QorInfo>& info);
// Tempo v2 (caps bit 0x2000000: tempo scope, nine tap divisions) and v3 (caps bit 0x400000: Sync
// per block, "Tap + note"); neither on the NAM edition, nor without an info.
bool qorSupportsTempoV2(const std::optional<QorInfo>& info);
bool qorSupportsTempoV3(const std::optional<QorInfo>& info);

// ---- functions and their texts ----

// The largest argument a row of the function may reach (its arg + hi - lo): the function's
// choices less one. Function 20 has 4 when `unifiedLike` (an Ember Crate, or firmware with the one
// set of MIDI functions), else 0; an unknown function 0.
int qorMidiLargestArg(int func, bool unifiedLike);

// The function's name, none outside 1..26; function 6 is "Tap + note (DLY)" with tempo v3.
std::optional<std::string> qorMidiFuncName(int func, bool tempoV3);
// The text of a function with one argument; without an argument its name ("nothing" for an
// unknown function).
std::string qorMidiFuncLabel(int func, std::optional<int> arg, bool tempoV3);
// The nine tap divisions by argument.
const std::vector<std::string>& qorTapArgNames(bool tempoV3);
// 0 "P01" … 49 "P50", 50 "F01" … 99 "F50".
std::string qorPresetLabel(int n);
// What a row does over its whole number range.
std::string qorMidiEntryLabel(const QorMidiEntry& row, bool tempoV3);
// Which messages a row takes: "CC 16–19", "Note 5 = 64 ch 3".
std::string qorMidiTriggerLabel(const QorMidiEntry& row);
// How a row reads the value of its messages under the table's option bits.
std::string qorMidiRuleLabel(const QorMidiEntry& row, int options);
// "CC", "PC", "Note" or "?".
std::string qorMidiTypeWord(int type);

// The display groups of the functions, in this order.
enum class QorMidiGroup { presets, tuner, tempo, looper, effects, levels, pedals, ignored };

inline constexpr std::array<QorMidiGroup, 8> kQorMidiGroups = {
    QorMidiGroup::presets, QorMidiGroup::tuner,  QorMidiGroup::tempo,  QorMidiGroup::looper,
    QorMidiGroup::effects, QorMidiGroup::levels, QorMidiGroup::pedals, QorMidiGroup::ignored};

std::string label(QorMidiGroup group);
// Function 21 and every number outside the table fall in `ignored`.
QorMidiGroup qorMidiGroupOf(int func);
// The non-empty groups in order, each with its rows in table order; rows of type 0 left out.
std::vector<std::pair<QorMidiGroup, std::vector<QorMidiEntry>>> qorMidiGrouped(const QorMidiTable& table);

// ---- the matcher ----

struct QorMidiMatch {
  int func = 0;
  int arg = 0;

  bool operator==(const QorMidiMatch&) const = default;
};

// The function and argument the pedal runs for a message: channel 1..16, number and value its data
// bytes (value 0 for PC), type 1 CC, 2 PC, 3 Note; `chSetting` the pedal's MIDI channel (0 all).
// Single-number rows are tried before ranges; CC 120..127 never reach the map.
std::optional<QorMidiMatch> qorMidiMatch(std::span<const QorMidiEntry> rows, int channel, int number, int type,
                                         int value, int chSetting = 0);

}  // namespace zumbralo

template <>
struct std::hash<zumbralo::QorMidiEntry> {
  std::size_t operator()(const zumbralo::QorMidiEntry& e) const noexcept {
    std::uint64_t packed = 0;
    for (const std::uint8_t b : e.bytes()) packed = (packed << 8) | b;
    return std::hash<std::uint64_t>{}(packed);
  }
};
