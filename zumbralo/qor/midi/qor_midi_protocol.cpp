/*
 * Turns the pedal's MIDI maps into bytes, checks and readable text, and predicts which row a
 * received message runs. Rows pass through `QorMidiEntry::decode` and `bytes`, which the chunk
 * parsers, reply builders and checksums build on, so those two must stay exact inverses. Texts
 * start from the function number: a shared table gives name, largest argument and group, and
 * smaller lists give the words for single arguments. The matcher works on decoded rows and uses
 * none of the texts. Nothing is kept between calls except constant tables, so the functions can be
 * called in any order.
 */
#include "zumbralo/qor/midi/qor_midi_protocol.h"

#include <algorithm>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

// The wire size of a row, equal to the eight one-byte fields of `QorMidiEntry`. Length checks, the
// stride of `listOf` and the size of `decode` all depend on it.
constexpr std::size_t kRowBytes = 8;

// Takes a wide integer so that a table size or a negative number arrives here unchanged and is
// refused, rather than wrapping into a plausible byte: 256 throws instead of becoming 0.
std::uint8_t byteField(const char* name, long long value) {
  if (value < 0 || value > 255) throw RangeError::range(name, value, 0, 255);
  return static_cast<std::uint8_t>(value);
}

// At most 8 rows from `start`; none from the end on.
std::span<const QorMidiEntry> chunkAt(std::span<const QorMidiEntry> rows, int start) {
  // The negative test comes first because the cast would turn -1 into a huge index. With 20 rows,
  // start 16 gives rows 16..19 and start 20 gives an empty chunk, which the builders send as n =
  // 0.
  if (start < 0 || static_cast<std::size_t>(start) >= rows.size()) return {};
  const std::size_t from = static_cast<std::size_t>(start);
  return rows.subspan(from, std::min<std::size_t>(kQorMidiChunkEntries, rows.size() - from));
}

// Reads as many reply bytes as `head` has without looking at the reply's length. Callers must test
// the size first, which the parsers do on the left of their `||`.
bool startsWith(std::span<const std::uint8_t> reply, std::initializer_list<std::uint8_t> head) {
  return std::equal(head.begin(), head.end(), reply.begin());
}

// Requires at + 8 * n bytes to be present; `subspan` does not check this, so the parsers compare
// the reply length with n before calling.
std::vector<QorMidiEntry> rowsAt(std::span<const std::uint8_t> reply, std::size_t at, int n) {
  return QorMidiEntry::listOf(reply.subspan(at, kRowBytes * static_cast<std::size_t>(n)));
}

// ---- the function table ----

struct FuncInfo {
  const char* name;
  int largest;
  QorMidiGroup group;
};

// Position is meaning: function f sits at index f - 1, so a new function goes at the end and
// `kQorMidiFuncCount` grows with it. Inserting or reordering a line would rename the functions
// after it and change their limits and groups. `largest` is the highest argument, not a count:
// "Scene" has 2 for its three choices.
const std::array<FuncInfo, kQorMidiFuncCount>& funcTable() {
  using G = QorMidiGroup;
  static const std::array<FuncInfo, kQorMidiFuncCount> table = {{
      {"Select preset", 99, G::presets},
      {"Bank − / +", 1, G::presets},
      {"Preset − / +", 1, G::presets},
      {"Tuner on / off", 0, G::tuner},
      {"Tap tempo", 0, G::tempo},
      {"Tap + division", 8, G::tempo},
      {"Looper window", 0, G::looper},
      {"Looper rec / play / clear", 4, G::looper},
      {"Looper volume", 1, G::looper},
      {"Looper Pre / Post", 0, G::looper},
      {"Drum", 3, G::looper},
      {"Block on / off", 8, G::effects},
      {"STOMP FS1 / FS2", 1, G::effects},
      {"Scene", 2, G::effects},
      {"Volume", 1, G::levels},
      {"Knob role", 7, G::levels},
      {"Freeze", 0, G::effects},
      {"EXP A–D", 3, G::pedals},
      {"Global EQ on / off", 0, G::effects},
      {"Footswitch mode cycle", 0, G::effects},
      {"Ignored", 255, G::ignored},
      {"Expression", 0, G::levels},
      {"Tempo set (range / value)", 1, G::tempo},
      {"Sync on / off", 2, G::tempo},
      {"Delay note − / +", 2, G::tempo},
      {"Global EQ slot", 4, G::effects},
  }};
  return table;
}

// Null for numbers outside 1..26, so callers must have an answer for an unknown function. A row
// read from the wire can carry any byte here.
const FuncInfo* funcInfo(int func) {
  if (func < 1 || func > kQorMidiFuncCount) return nullptr;
  return &funcTable()[static_cast<std::size_t>(func - 1)];
}

using Texts = std::vector<std::string>;

// These lists are indexed by argument, so their order is part of the protocol. They stand apart
// from `argTexts` because the labels of single rows and of ranges share them.
const Texts kBlocks = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
const Texts kKnobRoles = {"IR Vol", "EQ Vol", "DRV Gain", "DRV Vol", "AMP Gain", "AMP Vol", "DLY Mix", "RVB Mix"};
const Texts kExpLetters = {"A", "B", "C", "D"};
const Texts kSyncBlocks = {"DLY", "FX1", "FX2"};

// Functions whose every argument has a text of its own.
const Texts* argTexts(int func) {
  static const Texts bank = {"Bank −", "Bank +"};
  static const Texts preset = {"Preset −", "Preset +"};
  static const Texts looper = {"Looper rec / overdub", "Looper play / stop", "Looper clear", "Looper Rec / Play",
                               "Looper Stop"};
  static const Texts looperVolume = {"Looper rec volume", "Looper play volume"};
  static const Texts drum = {"Drum window", "Drum play / stop", "Drum rhythm", "Drum volume"};
  static const Texts volume = {"Master volume", "Preset volume"};
  static const Texts tempoSet = {"BPM range", "BPM value"};
  static const Texts delayNote = {"DLY note shorter", "DLY note longer", "DLY back to the preset note"};
  switch (func) {
    case 2: return &bank;
    case 3: return &preset;
    case 8: return &looper;
    case 9: return &looperVolume;
    case 11: return &drum;
    case 15: return &volume;
    case 16: return &kKnobRoles;
    case 23: return &tempoSet;
    case 25: return &delayNote;
    default: return nullptr;
  }
}

// Functions that say the same whatever the argument.
const char* oneText(int func) {
  switch (func) {
    case 4: return "Tuner";
    case 5: return "Tap tempo";
    case 7: return "Looper window";
    case 10: return "Looper Pre / Post";
    case 17: return "Freeze";
    case 19: return "Global EQ";
    case 21: return "ignored";
    case 22: return "Expression";
    default: return nullptr;
  }
}

// An argument outside the list stays visible as its number: 9 in the nine-entry block list reads
// "#9". Use this for a single argument, and `clampedText` for the ends of a range.
std::string listText(const Texts& list, int arg) {
  if (arg >= 0 && static_cast<std::size_t>(arg) < list.size()) return list[static_cast<std::size_t>(arg)];
  return "#" + std::to_string(arg);
}

// Arguments past either end read as the nearest entry. The list must not be empty, or the upper
// bound would be -1.
std::string clampedText(const Texts& list, int arg) {
  return list[static_cast<std::size_t>(std::clamp(arg, 0, static_cast<int>(list.size()) - 1))];
}

std::string joined(const Texts& parts, const std::string& by) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i == 0 ? "" : by) + parts[i];
  return out;
}

// The texts of arguments first..last, each clamped to the list.
std::string joinedRange(const Texts& list, int first, int last) {
  // An overrun repeats the last text: EXP letters 2..5 give "C · D · D · D". When `last` is below
  // `first` the loop does not run and the result is empty.
  Texts parts;
  for (int a = first; a <= last; ++a) parts.push_back(clampedText(list, a));
  return joined(parts, " · ");
}

// Codes from 128 up carry an exact value in their low seven bits: 192 passes only the value 64.
// Codes 0 and 3..127 set no condition, so any value passes.
bool valuePasses(int vcond, int value) {
  if (vcond == 1) return value >= 64;
  if (vcond == 2) return value < 64;
  if (vcond >= 128) return value == vcond - 128;
  return true;
}

}  // namespace

// ---- rows ----

QorMidiEntry QorMidiEntry::decode(std::span<const std::uint8_t> bytes, std::size_t offset) {
  // The offset is compared with the size first because the subtraction is unsigned and would wrap
  // for an offset past the end. Subtracting also avoids computing offset + 8, which could
  // overflow.
  if (offset > bytes.size() || bytes.size() - offset < kRowBytes) throw FormatError("MIDI map row truncated");
  const std::span<const std::uint8_t> b = bytes.subspan(offset, kRowBytes);
  return {b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7]};
}

std::vector<QorMidiEntry> QorMidiEntry::listOf(std::span<const std::uint8_t> bytes) {
  std::vector<QorMidiEntry> rows;
  // The loop bound guarantees eight bytes for `decode`, so it cannot throw here. 20 bytes give two
  // rows, and the last four bytes are ignored.
  for (std::size_t at = 0; at + kRowBytes <= bytes.size(); at += kRowBytes) rows.push_back(decode(bytes, at));
  return rows;
}

// The order must mirror `decode`. The checksums, the reply builders and the hash of a row also run
// over these bytes, so a changed order would alter all of them.
Bytes QorMidiEntry::bytes() const { return {type, channel, lo, hi, vcond, func, arg, flags}; }

std::string QorMidiEntry::toString() const {
  return qorMidiTriggerLabel(*this) + " -> F" + std::to_string(func) + "/" + std::to_string(arg);
}

// ---- map kinds ----

int id(QorMidiMapKind kind) {
  switch (kind) {
    case QorMidiMapKind::stock: return 0;
    case QorMidiMapKind::pralinova: return 3;
    case QorMidiMapKind::generic: return 2;
    case QorMidiMapKind::custom: return 1;
  }
  return 0;
}

std::string label(QorMidiMapKind kind) {
  switch (kind) {
    case QorMidiMapKind::stock: return "Stock";
    case QorMidiMapKind::pralinova: return "Pralinova";
    case QorMidiMapKind::generic: return "Generic MIDI";
    case QorMidiMapKind::custom: return "Custom";
  }
  return "Stock";
}

std::string description(QorMidiMapKind kind) {
  switch (kind) {
    case QorMidiMapKind::stock:
      return "Works as is with the Cinder Remote factory banks Cinder Vane 1–4, DAWs and today's setups";
    case QorMidiMapKind::pralinova: return "Pralinova v1 in mode B, Pralinova Plus in mode 1 (Program Change)";
    case QorMidiMapKind::generic:
      return "PC 1 = P01 + function PCs: iLoopino, most PC controllers, Pralinova Plus mode 5";
    case QorMidiMapKind::custom: return "Your own map";
  }
  return "";
}

// Searches through `id` instead of holding a second table, so the two directions cannot drift
// apart. `QorMidiTable::kind` relies on the Stock fallback for ids it does not know.
QorMidiMapKind qorMidiMapKindById(int mapId) {
  for (const QorMidiMapKind kind : kQorMidiMapKinds) {
    if (id(kind) == mapId) return kind;
  }
  return QorMidiMapKind::stock;
}

// ---- rows and checksums ----

Bytes qorMidiEntriesBytes(std::span<const QorMidiEntry> entries) {
  Bytes out;
  out.reserve(entries.size() * kRowBytes);
  for (const QorMidiEntry& e : entries) {
    const Bytes b = e.bytes();
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// The form of `std::equal` with both end iterators treats different lengths as unequal and never
// reads past the shorter one.
bool qorMidiSameEntries(std::span<const QorMidiEntry> a, std::span<const QorMidiEntry> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Stops at eight head bytes even when given more. `buildQorMidiCustomBlock` passes twelve, the
// last four being the generation, so this CRC depends on options, count and rows but not on how
// often the map was committed.
std::uint16_t qorMidiTableCrc(std::span<const std::uint8_t> head, std::span<const QorMidiEntry> entries) {
  Bytes covered(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(8, head.size())));
  const Bytes rows = qorMidiEntriesBytes(entries);
  covered.insert(covered.end(), rows.begin(), rows.end());
  return static_cast<std::uint16_t>(Crc16Modbus::ofBytes(covered));
}

// ---- reads ----

Bytes qorMidiCustomStateRequest() { return {0x12, 0x39, 0x00}; }

Bytes qorMidiCustomEntriesRequest(int start) { return {0x12, 0x39, 0x01, byteField("start", start)}; }

Bytes qorMidiTableRequest(int mapId, int start) {
  return {0x12, 0x3C, byteField("id", mapId), byteField("start", start)};
}

QorMidiCustomState parseQorMidiCustomState(std::span<const std::uint8_t> reply) {
  // 15 bytes are the three head bytes, the version, five single-byte fields, a 4-byte generation
  // and a 2-byte CRC. A longer reply is accepted and its tail ignored.
  if (reply.size() < 15 || !startsWith(reply, {0x12, 0x39, 0x00})) throw FormatError("not a 12 39 00 reply");
  // The version is checked before any field is read, since the positions below hold for version 1.
  if (reply[3] != 1) throw FormatError("12 39 protocol " + std::to_string(reply[3]) + " not supported");
  return {reply[4], reply[5], reply[6], reply[7], reply[8], qorwire::u32At(reply, 9), qorwire::u16At(reply, 13)};
}

QorMidiEntriesChunk parseQorMidiCustomEntries(std::span<const std::uint8_t> reply) {
  if (reply.size() < 5 || !startsWith(reply, {0x12, 0x39, 0x01})) throw FormatError("not a 12 39 01 reply");
  const int n = reply[4];
  // The limit of 8 is tested as well as the length, so a long reply with a wrong count is refused
  // too. A full chunk needs 5 + 8 * 8 = 69 bytes.
  if (n > kQorMidiChunkEntries || reply.size() < 5 + kRowBytes * static_cast<std::size_t>(n)) {
    throw FormatError("12 39 01 truncated");
  }
  return {reply[3], rowsAt(reply, 5, n)};
}

// The head is two bytes longer than in the 12 39 01 reply, because the total and options come
// before the row count; a full chunk takes 71 bytes. `total` describes the whole map and is not
// compared with start + n, so a caller that collects chunks has to check that they fit together.
QorMidiTableChunk parseQorMidiTableChunk(std::span<const std::uint8_t> reply) {
  if (reply.size() < 7 || !startsWith(reply, {0x12, 0x3C})) throw FormatError("not a 12 3C reply");
  const int n = reply[6];
  if (n > kQorMidiChunkEntries || reply.size() < 7 + kRowBytes * static_cast<std::size_t>(n)) {
    throw FormatError("12 3C truncated");
  }
  const int total = reply[4];
  if (total > kQorMidiMaxEntries) throw FormatError("12 3C: " + std::to_string(total) + " entries");
  return {reply[2], reply[3], total, reply[5], rowsAt(reply, 7, n)};
}

// ---- the virtual pedal's replies ----

Bytes buildQorMidiCustomStateReply(const QorMidiCustomState& state) {
  // The field order must match the offsets in `parseQorMidiCustomState`: activeMap at byte 4
  // through options at byte 8, then generation at 9 and CRC at 13.
  Bytes reply{0x12,
              0x39,
              0x00,
              0x01,
              byteField("activeMap", state.activeMap),
              byteField("flags", state.flags),
              byteField("count", state.count),
              byteField("capacity", state.capacity),
              byteField("options", state.options)};
  qorwire::appendU32(reply, state.generation);
  qorwire::appendU16(reply, state.crc);
  return reply;
}

Bytes buildQorMidiCustomEntriesReply(std::span<const QorMidiEntry> rows, int start) {
  // Converted before the chunk is cut, so a start outside 0..255 throws RangeError. One inside the
  // byte range but past the last row is valid and gives a reply of five bytes with n = 0.
  const std::uint8_t startByte = byteField("start", start);
  const std::span<const QorMidiEntry> chunk = chunkAt(rows, start);
  Bytes reply{0x12, 0x39, 0x01, startByte, static_cast<std::uint8_t>(chunk.size())};
  const Bytes body = qorMidiEntriesBytes(chunk);
  reply.insert(reply.end(), body.begin(), body.end());
  return reply;
}

// `total` is the size of the whole table while n counts the rows sent, so a reader can tell when
// to stop asking. The builder accepts up to 255 rows, but `parseQorMidiTableChunk` refuses a total
// above 64.
Bytes buildQorMidiTableReply(const QorMidiTable& table, int start) {
  Bytes reply{0x12,
              0x3C,
              byteField("id", table.id),
              byteField("start", start),
              byteField("total", static_cast<long long>(table.entries.size())),
              byteField("options", table.options)};
  const std::span<const QorMidiEntry> chunk = chunkAt(table.entries, start);
  reply.push_back(static_cast<std::uint8_t>(chunk.size()));
  const Bytes body = qorMidiEntriesBytes(chunk);
  reply.insert(reply.end(), body.begin(), body.end());
  return reply;
}

// The block grows in a fixed order because each checksum covers what stands before it. The 8-byte
// head and the generation make 12 bytes, the head CRC 14, the block CRC 16, and the rows follow
// from byte 16. A map of 3 rows takes 16 + 24 = 40 bytes.
Bytes buildQorMidiCustomBlock(const QorMidiTable& table) {
  const std::span<const QorMidiEntry> rows =
      std::span<const QorMidiEntry>(table.entries)
          .first(std::min<std::size_t>(table.entries.size(), kQorMidiMaxEntries));
  Bytes block{'C', 'V', 'M', 'M', 1, static_cast<std::uint8_t>(table.options), static_cast<std::uint8_t>(rows.size()),
              0};
  qorwire::appendU32(block, table.generation);
  qorwire::appendU16(block, qorMidiTableCrc(block, rows));
  const Bytes body = qorMidiEntriesBytes(rows);
  // The block CRC covers the 14 bytes so far and the rows, but not itself, so it is computed on a
  // copy in which the rows follow directly. It is the one of the two checksums that protects the
  // generation.
  Bytes covered = block;
  covered.insert(covered.end(), body.begin(), body.end());
  qorwire::appendU16(block, static_cast<std::uint16_t>(Crc16Modbus::ofBytes(covered)));
  block.insert(block.end(), body.begin(), body.end());
  return block;
}

// ---- capabilities ----

bool qorSupportsMidiV2(const std::optional<QorInfo>& info) { return qorSupportsMidiMaps(info); }

// The `info &&` must stay first: it gives false without an info and guards the dereferences after
// it. v2 and v3 test separate bits, so neither implies the other here.
bool qorSupportsTempoV2(const std::optional<QorInfo>& info) {
  return info && (info->caps & 0x2000000) != 0 && !namEngineOf(info);
}

bool qorSupportsTempoV3(const std::optional<QorInfo>& info) {
  return info && (info->caps & 0x400000) != 0 && !namEngineOf(info);
}

// ---- functions and their texts ----

int qorMidiLargestArg(int func, bool unifiedLike) {
  // Function 20 is answered before the table because its limit depends on the pedal; the 0 in its
  // table line is not what a unified pedal allows.
  if (func == 20) return unifiedLike ? 4 : 0;
  const FuncInfo* info = funcInfo(func);
  return info ? info->largest : 0;
}

std::optional<std::string> qorMidiFuncName(int func, bool tempoV3) {
  // Tempo v3 renames this function, so it is caught before the table, which holds the older name.
  if (func == 6 && tempoV3) return "Tap + note (DLY)";
  const FuncInfo* info = funcInfo(func);
  if (!info) return std::nullopt;
  return info->name;
}

const std::vector<std::string>& qorTapArgNames(bool tempoV3) {
  static const Texts plain = {"1/4", "1/8·", "1/8", "1/2", "1/16", "1/8T", "1/4·", "1/4T", "1/16T"};
  static const Texts v3 = [] {
    const Texts notes = {"1/1", "1/2", "1/2D", "1/2T", "1/4", "1/4D", "1/4T", "1/8", "1/8D", "1/8T", "1/16"};
    Texts names;
    // Each number is an index into `notes`, placed at the argument it names: argument 3 takes
    // notes[1], "1/2", and argument 6 takes notes[5], "1/4D". The list is built once, on the first
    // call.
    for (const int at : {4, 8, 7, 1, 10, 9, 5, 6, 10}) names.push_back(notes[static_cast<std::size_t>(at)]);
    return names;
  }();
  return tempoV3 ? v3 : plain;
}

// The first fifty presets are P and the rest F: 49 gives "P50", 50 gives "F01" and 99 gives "F50".
std::string qorPresetLabel(int n) { return n <= 49 ? "P" + twoDigits(n + 1) : "F" + twoDigits(n - 49); }

// The sources are tried from specific to general: presets, the complete texts of `argTexts`, the
// functions that wrap their argument in words, then the fixed texts. A function found in none of
// them reads "nothing", while a known function with an argument outside its list mostly shows "#"
// and the number.
std::string qorMidiFuncLabel(int func, std::optional<int> arg, bool tempoV3) {
  if (!arg) return qorMidiFuncName(func, tempoV3).value_or("nothing");
  const int a = *arg;
  if (func == 1) return a >= 0 && a <= 99 ? "Select " + qorPresetLabel(a) : "Select preset";
  if (const Texts* texts = argTexts(func)) return listText(*texts, a);
  switch (func) {
    case 12: return listText(kBlocks, a) + " on / off";
    case 13: return "STOMP " + listText({"FS1", "FS2"}, a);
    case 14: return "Scene " + listText({"SC1", "SC2", "BASE"}, a);
    case 18: return "EXP " + listText(kExpLetters, a);
    case 24: return listText(kSyncBlocks, a) + " Sync on / off";
    case 6:
      return tempoV3 ? "Tap + note " + listText(qorTapArgNames(true), a) + " (DLY)"
                     : "Tap + " + listText(qorTapArgNames(false), a);
    case 20: {
      static const Texts modes = {"Footswitch mode PRESET / STOMP", "Footswitch mode PRESET", "Footswitch mode STOMP",
                                  "Footswitch mode SCENE"};
      // Arguments 1..4 name a fixed mode, hence the shift by one: 2 reads modes[1], "Footswitch
      // mode PRESET". Argument 0 and anything above 4 give the general text.
      return a >= 1 && a <= 4 ? modes[static_cast<std::size_t>(a - 1)] : "Footswitch mode";
    }
    case 26:
      // With argument 0 the slot comes from the message's value; other arguments name the slot
      // themselves and are held to 1..4, so 7 reads as slot 4.
      return a == 0 ? "Global EQ slot (value 0–3 = slot 1–4)" : "Global EQ slot " + std::to_string(std::clamp(a, 1, 4));
    default: break;
  }
  if (const char* text = oneText(func)) return text;
  return "nothing";
}

std::string qorMidiTypeWord(int type) {
  switch (type) {
    case kQorMidiCc: return "CC";
    case kQorMidiPc: return "PC";
    case kQorMidiNote: return "Note";
    default: return "?";
  }
}

std::string qorMidiEntryLabel(const QorMidiEntry& row, bool tempoV3) {
  const int func = row.func;
  // Must come before the range texts: for a CC the value picks the preset, as in `qorMidiMatch`,
  // so the row's numbers say nothing about which preset is selected.
  if (func == 1 && row.type == kQorMidiCc) return "Select P01 … F50 (value = preset)";
  if (row.lo == row.hi) return qorMidiFuncLabel(func, row.arg, tempoV3);
  const int first = row.arg;
  // Follows the matcher's rule that number lo + k runs argument arg + k. A knob row with lo 16, hi
  // 19 and arg 2 covers arguments 2..5 and reads "DRV Gain · DRV Vol · AMP Gain · AMP Vol". The
  // sum is an int, so it does not wrap at 255.
  const int last = row.arg + row.hi - row.lo;
  switch (func) {
    case 1: return "Select " + qorPresetLabel(first) + " … " + qorPresetLabel(last);
    case 6:
      return std::string(tempoV3 ? "Tap + note" : "Tap +") + " " + joinedRange(qorTapArgNames(tempoV3), first, last) +
             (tempoV3 ? " (DLY)" : "");
    case 12: return "Block " + clampedText(kBlocks, first) + " … " + clampedText(kBlocks, last) + " on / off";
    case 16: return joinedRange(kKnobRoles, first, last);
    case 18: return "EXP " + joinedRange(kExpLetters, first, last);
    case 21: return "ignored";
    case 24: return joinedRange(kSyncBlocks, first, last) + " Sync on / off";
    default: return qorMidiFuncLabel(func, first, tempoV3) + " … " + qorMidiFuncLabel(func, last, tempoV3);
  }
}

// Shows an exact value (vcond 192 gives " = 64") but not the two threshold conditions, which
// appear in `qorMidiRuleLabel`. Channel 0 is left out because such a row follows the pedal's
// setting.
std::string qorMidiTriggerLabel(const QorMidiEntry& row) {
  std::string text = qorMidiTypeWord(row.type) + " " + std::to_string(row.lo);
  if (row.lo != row.hi) text += "–" + std::to_string(row.hi);
  if (row.vcond >= 128) text += " = " + std::to_string(row.vcond - 128);
  if (row.channel != 0) text += " ch " + std::to_string(row.channel);
  return text;
}

// The order of the tests is the logic. An explicit value condition outranks the function, ignored
// rows come next, then PC and Note rows, which are presses, and what remains is a CC whose value
// is read in the way its function needs.
std::string qorMidiRuleLabel(const QorMidiEntry& row, int options) {
  if (row.vcond == 1) return "≥ 64";
  if (row.vcond == 2) return "< 64";
  if (row.vcond >= 128) return "value " + std::to_string(row.vcond - 128);
  const int func = row.func;
  const int arg = row.arg;
  if (func == 21) return "—";
  if (row.type != kQorMidiCc) {
    if (func == 1) return "tuner open → closes, selects";
    if (func == 18) return "press (toggle / momentary)";
    if ((row.flags & 1) != 0) return "press = toggle";
    return "press";
  }
  // The same 1..100 range that `qorMidiMatch` enforces for a preset chosen by CC; change the two
  // together.
  if (func == 1) return "value 1…100";
  if (func == 18) return "value · ≥ 64 press";
  if (func == 11 && arg == 2) return "rhythm 0…9";
  // The continuous levels. Drum is split by argument: 2 was answered above as a rhythm, 3 is its
  // volume, and 0 and 1 fall through to the on/off text. Options bit 1 decides whether the full CC
  // range 0..127 is stretched to 100 %.
  if (func == 9 || func == 15 || func == 16 || (func == 11 && arg >= 3)) {
    return (options & 2) != 0 ? "value 0…127 → 0…100 %" : "value 0…100 %";
  }
  if (func == 2 || func == 3) return "any value";
  if (func == 24 || func == 25) return "≥ 64 press";
  if (func == 26) return arg == 0 ? "value 0…3 = slot 1…4" : "≥ 64 press";
  if (func == 8) {
    if (arg == 1) return "≥ 64 play · < 64 stop";
    return arg >= 3 ? "≥ 64 press" : "any value";
  }
  return "≥ 64 on · < 64 off";
}

std::string label(QorMidiGroup group) {
  switch (group) {
    case QorMidiGroup::presets: return "Presets";
    case QorMidiGroup::tuner: return "Tuner";
    case QorMidiGroup::tempo: return "Tempo";
    case QorMidiGroup::looper: return "Looper & drum";
    case QorMidiGroup::effects: return "Effects";
    case QorMidiGroup::levels: return "Levels & knobs";
    case QorMidiGroup::pedals: return "EXP A–D (MIDI expression pedals)";
    case QorMidiGroup::ignored: return "Swallowed on purpose";
  }
  return "";
}

QorMidiGroup qorMidiGroupOf(int func) {
  const FuncInfo* info = funcInfo(func);
  return info ? info->group : QorMidiGroup::ignored;
}

std::vector<std::pair<QorMidiGroup, std::vector<QorMidiEntry>>> qorMidiGrouped(const QorMidiTable& table) {
  std::vector<std::pair<QorMidiGroup, std::vector<QorMidiEntry>>> groups;
  // One pass over the table per group keeps the groups in display order and the rows in table
  // order, and the latter matters because the matcher takes the first fit. A row with an unknown
  // function lands in the ignored group rather than disappearing.
  for (const QorMidiGroup group : kQorMidiGroups) {
    std::vector<QorMidiEntry> rows;
    for (const QorMidiEntry& row : table.entries) {
      if (row.type != 0 && qorMidiGroupOf(row.func) == group) rows.push_back(row);
    }
    if (!rows.empty()) groups.emplace_back(group, std::move(rows));
  }
  return groups;
}

// ---- the matcher ----

std::optional<QorMidiMatch> qorMidiMatch(std::span<const QorMidiEntry> rows, int channel, int number, int type,
                                         int value, int chSetting) {
  // MIDI reserves controller numbers 120..127 for channel mode messages such as All Notes Off.
  // They are answered as ignored before any row is tried, so a row covering them has no effect on
  // a CC.
  if (type == kQorMidiCc && number >= 120 && number <= 127) return QorMidiMatch{21, 0};
  const auto passes = [&](const QorMidiEntry& row) {
    // An empty row (type 0) never matches, not even a message of no known type.
    if (row.type == 0 || row.type != type || number < row.lo || number > row.hi) return false;
    // A row with its own channel disregards the pedal's setting. With the setting at 5, a message
    // on channel 3 still passes a row for channel 3 but fails a row with channel 0; with the
    // setting at 0, a channel 0 row takes every channel.
    if (row.channel != 0 ? row.channel != channel : (chSetting != 0 && chSetting != channel)) return false;
    return valuePasses(row.vcond, value);
  };
  const auto result = [&](const QorMidiEntry& row) -> std::optional<QorMidiMatch> {
    if (row.func == 1 && row.type == kQorMidiCc) {
      // Value 1 selects the row's own argument and value 100 the one 99 higher: with arg 0, value
      // 50 gives 49, "P50". Other values give no match, and the search ends there, since the
      // caller returns this result without trying later rows.
      if (value < 1 || value > 100) return std::nullopt;
      return QorMidiMatch{1, row.arg + value - 1};
    }
    // An ignored row is still a match, so a caller can tell a message swallowed on purpose from
    // one that no row took. The argument is set to 0 whatever the row holds.
    if (row.func == 21) return QorMidiMatch{21, 0};
    // A row with lo 16 and arg 2 runs argument 4 for number 18. The sum is not checked against the
    // function's largest argument.
    return QorMidiMatch{row.func, row.arg + number - row.lo};
  };
  // Two passes let a single-number row win over a range wherever it stands: with CC 10–20 first
  // and CC 17 last, number 17 runs the last row. Within a pass the first passing row in table
  // order wins.
  for (const bool single : {true, false}) {
    for (const QorMidiEntry& row : rows) {
      if ((row.lo == row.hi) == single && passes(row)) return result(row);
    }
  }
  return std::nullopt;
}

}  // namespace zumbralo
