/*
 * Builds the built-in MIDI tables from one shared list of named rows and picks the table that fits
 * a pedal. Table functions name their rows, rowsOf copies them out of the list, and the results
 * are kept as static constants made on first use. The choosers at the end select a table by map id
 * and flags, then pass some of them through rules that hand back a new table with rows added or
 * removed. Numbers rise within a trigger type, and the inserting rules find their place by that
 * order.
 */
#include "zumbralo/qor/midi/qor_midi_builtin.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

namespace zumbralo {
namespace {

constexpr std::uint8_t kAny = 0;
constexpr std::uint8_t kHigh = 1;
// The high bit asks for one exact value, held in the low seven bits: 0x85 & 0x7F is 5.
constexpr std::uint8_t kIs5 = 0x85;

// The fields are type, channel, lo, hi, vcond, func, arg and flags. Number n of a row runs choice
// arg + (n - lo), so cc(12, 15, kAny, 16, 4) gives CC 12 choice 4 and CC 15 choice 7.
QorMidiEntry cc(int lo, int hi, std::uint8_t vcond, int func, int arg) {
  return {kQorMidiCc, 0, static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi), vcond,
          static_cast<std::uint8_t>(func), static_cast<std::uint8_t>(arg), 0};
}

// The value condition is fixed to kAny because qorMidiCheckTable refuses a PC row with another
// one.
QorMidiEntry pc(int lo, int hi, int func, int arg, int flags = 0) {
  return {kQorMidiPc, 0, static_cast<std::uint8_t>(lo), static_cast<std::uint8_t>(hi), kAny,
          static_cast<std::uint8_t>(func), static_cast<std::uint8_t>(arg), static_cast<std::uint8_t>(flags)};
}

// Every row of every built-in table by its name in the firmware's list: C for CC rows, P for PC.
const std::map<std::string_view, QorMidiEntry>& rowsByName() {
  static const std::map<std::string_view, QorMidiEntry> rows = {
      {"C1", cc(1, 1, kAny, 1, 0)},       {"C2", cc(2, 2, kIs5, 21, 0)},      {"C3", cc(3, 3, kIs5, 21, 0)},
      {"C4", cc(6, 7, kAny, 15, 0)},      {"C5", cc(8, 10, kAny, 16, 0)},     {"C6", cc(8, 15, kAny, 16, 0)},
      {"C7", cc(11, 11, kAny, 22, 0)},    {"C8", cc(12, 15, kAny, 16, 4)},    {"C9", cc(16, 19, kAny, 18, 0)},
      {"C10", cc(20, 21, kHigh, 6, 5)},   {"C11", cc(22, 23, kAny, 2, 0)},    {"C12", cc(22, 23, kHigh, 2, 0)},
      {"C13", cc(24, 25, kAny, 3, 0)},    {"C14", cc(24, 25, kHigh, 3, 0)},   {"C15", cc(26, 26, kHigh, 5, 0)},
      {"C16", cc(27, 31, kHigh, 6, 0)},   {"C17", cc(43, 51, kAny, 12, 0)},   {"C18", cc(58, 58, kAny, 4, 0)},
      {"C19", cc(59, 59, kAny, 7, 0)},    {"C20", cc(60, 60, kAny, 8, 0)},    {"C21", cc(61, 61, kHigh, 8, 3)},
      {"C22", cc(62, 62, kAny, 8, 1)},    {"C23", cc(63, 63, kHigh, 8, 4)},   {"C24", cc(64, 64, kAny, 8, 2)},
      {"C25", cc(65, 66, kAny, 9, 0)},    {"C26", cc(67, 67, kAny, 10, 0)},   {"C27", cc(68, 69, kAny, 23, 0)},
      {"C28", cc(69, 69, kAny, 17, 0)},   {"C29", cc(70, 70, kAny, 5, 0)},    {"C30", cc(70, 70, kHigh, 5, 0)},
      {"C31", cc(71, 72, kAny, 13, 0)},   {"C32", cc(71, 72, kHigh, 13, 0)},  {"C33", cc(80, 81, kHigh, 13, 0)},
      {"C34", cc(82, 83, kHigh, 14, 0)},  {"C35", cc(85, 85, kHigh, 14, 2)},  {"C36", cc(86, 86, kAny, 19, 0)},
      {"C37", cc(87, 89, kHigh, 24, 0)},  {"C38", cc(92, 93, kAny, 11, 0)},   {"C39", cc(94, 94, kAny, 11, 2)},
      {"C40", cc(95, 95, kAny, 11, 3)},   {"C41", cc(102, 103, kHigh, 6, 7)}, {"C42", cc(104, 105, kHigh, 25, 0)},
      {"C43", cc(111, 111, kHigh, 20, 0)}, {"C44", cc(112, 112, kAny, 20, 1)}, {"C45", cc(113, 113, kHigh, 20, 4)},
      {"C46", cc(114, 114, kAny, 17, 0)}, {"C47", cc(115, 115, kAny, 16, 3)}, {"C48", cc(120, 127, kAny, 21, 0)},
      {"P1", pc(0, 0, 21, 0)},            {"P2", pc(0, 99, 1, 0)},            {"P3", pc(1, 100, 1, 0)},
      {"P4", pc(100, 101, 2, 0)},         {"P5", pc(101, 102, 2, 0)},         {"P6", pc(102, 103, 3, 0)},
      {"P7", pc(103, 104, 3, 0)},         {"P8", pc(104, 104, 5, 0)},         {"P9", pc(105, 105, 5, 0)},
      {"P10", pc(105, 105, 8, 3)},        {"P11", pc(106, 106, 8, 3)},        {"P12", pc(106, 106, 8, 4)},
      {"P13", pc(107, 107, 8, 2)},        {"P14", pc(107, 107, 8, 4)},        {"P15", pc(108, 108, 8, 2)},
      {"P16", pc(108, 108, 17, 0, 1)},    {"P17", pc(109, 109, 4, 0)},        {"P18", pc(109, 109, 17, 0, 1)},
      {"P19", pc(110, 110, 4, 0)},        {"P20", pc(110, 118, 6, 0)},        {"P21", pc(111, 119, 6, 0)},
      {"P22", pc(119, 121, 14, 0)},       {"P23", pc(120, 122, 14, 0)},       {"P24", pc(122, 123, 13, 0)},
      {"P25", pc(123, 124, 13, 0)},       {"P26", pc(124, 127, 18, 0)},       {"P27", pc(125, 127, 18, 0)},
  };
  return rows;
}

std::vector<QorMidiEntry> rowsOf(std::initializer_list<std::string_view> names) {
  std::vector<QorMidiEntry> rows;
  // at throws std::out_of_range for a name the list lacks, so a mistyped name shows on the first
  // use of its table. The order of the names becomes the order of the rows.
  for (const std::string_view n : names) rows.push_back(rowsByName().at(n));
  return rows;
}

// The options each built-in map plays with: Generic takes PC 1 as P01 and the full CC range.
int optionsOf(int id) { return id == 2 ? 3 : 0; }

// Generic's options 3 have bit 0 set, which qorMidiCheckTable reads as first preset PC 1, so its
// preset row P3 runs from 1 to 100. Pralinova has options 0 and uses P2, 0 to 99. Changing one
// without the other makes the preset row fail that check.
QorMidiTable tableOf(int id, std::initializer_list<std::string_view> names) {
  return {id, optionsOf(id), rowsOf(names), 0};
}

bool hasFunc(const QorMidiTable& table, std::initializer_list<int> funcs) {
  return std::any_of(table.entries.begin(), table.entries.end(), [&](const QorMidiEntry& e) {
    return std::find(funcs.begin(), funcs.end(), e.func) != funcs.end();
  });
}

// Before the first CC row whose lo is greater than the new row's, else at the end.
void insertAmongCc(std::vector<QorMidiEntry>& rows, const QorMidiEntry& row) {
  // PC rows are passed over, and a CC row with an equal lo stays in front of the new one. CC 116
  // goes before C48 (CC 120) in qorMidiStockTable and to the end of qorMidiGenericTable, whose
  // last CC row is C43 (CC 111).
  const auto at = std::find_if(rows.begin(), rows.end(),
                               [&](const QorMidiEntry& e) { return e.type == kQorMidiCc && e.lo > row.lo; });
  rows.insert(at, row);
}

// Passing a plain table makes an optional copy of it, and the result is one more copy, so callers
// can edit what they get without touching the static tables.
std::optional<QorMidiTable> pick(int id, const std::optional<QorMidiTable>& stock,
                                 const std::optional<QorMidiTable>& generic,
                                 const std::optional<QorMidiTable>& pralinova) {
  switch (id) {
    case 0: return stock;
    case 2: return generic;
    case 3: return pralinova;
    default: return std::nullopt;
  }
}

}  // namespace

const QorMidiTable& qorMidiStockTable() {
  static const QorMidiTable t = tableOf(0, {"C1",  "C4",  "C6",  "C9",  "C10", "C11", "C13", "C15", "C16", "C17", "C18",
                                            "C19", "C20", "C21", "C22", "C23", "C24", "C25", "C26", "C28", "C33", "C34",
                                            "C35", "C36", "C37", "C38", "C39", "C40", "C41", "C42", "C43", "C48"});
  return t;
}

// The PC rows cover 0–127 without a gap. There is no CC 1 preset row beside P3, since
// qorMidiCheckTable allows one preset row per table. P27 has room for three choices of function
// 18, while C9 carries four.
const QorMidiTable& qorMidiGenericTable() {
  static const QorMidiTable t =
      tableOf(2, {"P1",  "P3",  "P5",  "P7",  "P9",  "P11", "P14", "P15", "P18", "P19", "P21", "P23", "P25", "P27",
                  "C4",  "C6",  "C9",  "C17", "C19", "C25", "C26", "C36", "C37", "C38", "C39", "C40", "C42", "C43"});
  return t;
}

const QorMidiTable& qorMidiPralinovaTable() {
  static const QorMidiTable t =
      tableOf(3, {"C2", "C3", "P2", "P4", "P6", "P8", "P10", "P12", "P13", "P16", "P17", "P20", "P22", "P24", "P26"});
  return t;
}

// C5, C7 and C8 split CC 8–15 so that CC 11 runs function 22 instead of choice 3 of function 16.
// Function 18 has no row until qorEcMidiWithPedalRows adds it.
const QorMidiTable& qorEcMidiStockTable() {
  static const QorMidiTable t =
      tableOf(0, {"C1",  "C4",  "C5",  "C7",  "C8",  "C10", "C11", "C13", "C15", "C16", "C17", "C18", "C19",
                  "C20", "C21", "C22", "C23", "C24", "C25", "C26", "C27", "C29", "C31", "C33", "C34", "C35",
                  "C36", "C37", "C38", "C39", "C40", "C41", "C42", "C43", "C44", "C45", "C48"});
  return t;
}

// PC 109 and 125–127 are free here, and 108 and 124–127 in the Pralinova table below;
// qorEcMidiBuiltIn fills them when the flags ask for it.
const QorMidiTable& qorEcMidiGenericTable() {
  static const QorMidiTable t =
      tableOf(2, {"P1", "P3",  "P5",  "P7",  "P9",  "P11", "P14", "P15", "P19", "P21", "P23", "P25", "C4", "C5",
                  "C7", "C8",  "C17", "C19", "C25", "C26", "C36", "C37", "C38", "C39", "C40", "C42", "C43", "C44"});
  return t;
}

const QorMidiTable& qorEcMidiPralinovaTable() {
  static const QorMidiTable t =
      tableOf(3, {"C2", "C3", "P2", "P4", "P6", "P8", "P10", "P12", "P13", "P17", "P20", "P22", "P24"});
  return t;
}

std::optional<QorMidiTable> qorMidiUnifiedTables(int id) {
  // C7 holds CC 11, so choice 3 of function 16 is at CC 115 (C47). C27 holds CC 68–69, so function
  // 17 is at CC 114 (C46) and not at 69 (C28).
  static const QorMidiTable stock =
      tableOf(0, {"C1",  "C4",  "C5",  "C7",  "C8",  "C9",  "C10", "C11", "C13", "C15", "C16", "C17", "C18", "C19",
                  "C20", "C21", "C22", "C23", "C24", "C25", "C26", "C27", "C30", "C32", "C33", "C34", "C35", "C36",
                  "C37", "C38", "C39", "C40", "C41", "C42", "C43", "C44", "C45", "C46", "C47", "C48"});
  static const QorMidiTable generic =
      tableOf(2, {"P1",  "P3",  "P5",  "P7",  "P9",  "P11", "P14", "P15", "P18", "P19", "P21", "P23",
                  "P25", "P27", "C4",  "C5",  "C7",  "C8",  "C9",  "C17", "C19", "C25", "C26", "C27",
                  "C36", "C37", "C38", "C39", "C40", "C42", "C43", "C44", "C45", "C47"});
  return pick(id, stock, generic, qorMidiPralinovaTable());
}

// The rows keep to functions that qorMidiUnsupportedFuncs allows on a Torvane 2 without EXP. A row
// of function 16, for example, would make qorMidiCheckTable refuse the map.
std::optional<QorMidiTable> qorT2MidiTables02(int id) {
  static const QorMidiTable stock = tableOf(0, {"C1", "C4", "C11", "C13", "C17", "C18", "C33", "C34", "C35", "C48"});
  static const QorMidiTable generic = tableOf(2, {"P1", "P3", "P5", "P7", "P19", "P23", "P25", "C4", "C17"});
  static const QorMidiTable pralinova = tableOf(3, {"C2", "C3", "P2", "P4", "P6", "P17", "P22", "P24"});
  return pick(id, stock, generic, pralinova);
}

std::optional<QorMidiTable> qorT2MidiTables05(int id) {
  static const QorMidiTable stock = tableOf(0, {"C1", "C4", "C6", "C9", "C10", "C11", "C13", "C15", "C16", "C17",
                                                "C18", "C33", "C34", "C35", "C36", "C37", "C41", "C42", "C48"});
  static const QorMidiTable generic = tableOf(2, {"P1", "P3", "P5", "P7", "P9", "P19", "P21", "P23", "P25", "P27",
                                                  "C4", "C6", "C9", "C17", "C36", "C37", "C42"});
  static const QorMidiTable pralinova =
      tableOf(3, {"C2", "C3", "P2", "P4", "P6", "P8", "P17", "P20", "P22", "P24", "P26"});
  return pick(id, stock, generic, pralinova);
}

// CC 11 has no row here: C5 ends at 10, C8 starts at 12, and choice 3 of function 16 is at CC 115.
std::optional<QorMidiTable> qorT2MidiTables0991(int id) {
  static const QorMidiTable stock =
      tableOf(0, {"C1",  "C4",  "C5",  "C8",  "C9",  "C10", "C12", "C14", "C15", "C16", "C17", "C18", "C27",
                  "C30", "C32", "C33", "C34", "C35", "C36", "C37", "C41", "C42", "C46", "C47", "C48"});
  static const QorMidiTable generic =
      tableOf(2, {"P1", "P3", "P5", "P7", "P9", "P18", "P19", "P21", "P23", "P25", "P27",
                  "C4", "C5", "C8", "C9", "C17", "C27", "C36", "C37", "C42", "C47"});
  static const QorMidiTable pralinova =
      tableOf(3, {"C2", "C3", "P2", "P4", "P6", "P8", "P16", "P17", "P20", "P22", "P24", "P26"});
  return pick(id, stock, generic, pralinova);
}

QorMidiEntry qorMidiGeqSlotRow() { return cc(116, 116, kAny, 26, 0); }

QorMidiTable qorMidiWithTempoV3Rows(const QorMidiTable& table) {
  // A table with either function passes unchanged, so a second call adds nothing. Testing for one
  // of the two is enough to skip both rows.
  if ((table.id != 0 && table.id != 2) || hasFunc(table, {24, 25})) return table;
  QorMidiTable out = table;
  for (const std::string_view n : {"C37", "C42"}) insertAmongCc(out.entries, rowsByName().at(n));
  return out;
}

QorMidiTable qorMidiWithoutTempoV3Rows(const QorMidiTable& table) {
  if (!hasFunc(table, {24, 25})) return table;
  QorMidiTable out = table;
  std::erase_if(out.entries, [](const QorMidiEntry& e) { return e.func == 24 || e.func == 25; });
  return out;
}

QorMidiTable qorMidiWithGeqSlotRow(const QorMidiTable& table) {
  if ((table.id != 0 && table.id != 2) || hasFunc(table, {26})) return table;
  QorMidiTable out = table;
  insertAmongCc(out.entries, qorMidiGeqSlotRow());
  return out;
}

QorMidiTable qorEcMidiWithRows(const QorMidiTable& table, const std::vector<QorMidiEntry>& rows, int func) {
  // The test looks at the table as given, once, before the loop. Testing per row would drop the
  // second of two rows with the same function, as with P27 and C9, which both run 18.
  if (rows.empty() || hasFunc(table, {func})) return table;
  QorMidiTable out = table;
  std::vector<QorMidiEntry>& entries = out.entries;
  for (const QorMidiEntry& row : rows) {
    const auto sameType = [&](const QorMidiEntry& e) { return e.type == row.type; };
    auto at = std::find_if(entries.begin(), entries.end(),
                           [&](const QorMidiEntry& e) { return sameType(e) && e.lo > row.lo; });
    if (at == entries.end()) {
      // The reverse iterator's base is the place just after the row it points to. P27 (lo 125)
      // finds no PC row with a greater lo in the Ember Crate Generic table, so it goes after P25
      // and before the CC row C4.
      const auto last = std::find_if(entries.rbegin(), entries.rend(), sameType);
      at = last == entries.rend() ? entries.end() : last.base();
    }
    entries.insert(at, row);
  }
  return out;
}

QorMidiTable qorEcMidiWithPedalRows(const QorMidiTable& table) {
  switch (table.id) {
    case 0: return qorEcMidiWithRows(table, rowsOf({"C9"}), 18);
    case 2: return qorEcMidiWithRows(table, rowsOf({"P27", "C9"}), 18);
    case 3: return qorEcMidiWithRows(table, rowsOf({"P26"}), 18);
    default: return table;
  }
}

std::optional<QorMidiTable> qorT2MidiBuiltIn(int id, bool unified, bool midiPedals) {
  if (unified) {
    if (std::optional<QorMidiTable> table = qorT2MidiTables0991(id)) return table;
  }
  return midiPedals ? qorT2MidiTables05(id) : qorT2MidiTables02(id);
}

std::optional<QorMidiTable> qorEcMidiBuiltIn(int id, bool ecFreeze, bool midiPedals) {
  std::optional<QorMidiTable> table =
      pick(id, qorEcMidiStockTable(), qorEcMidiGenericTable(), qorEcMidiPralinovaTable());
  if (!table) return std::nullopt;
  if (midiPedals) table = qorEcMidiWithPedalRows(*table);
  if (ecFreeze) {
    // Stock gets no row and comes back unchanged. P18 lands before P19 in Generic, and P16 before
    // P17 in Pralinova.
    const std::vector<QorMidiEntry> freeze = id == 2 ? rowsOf({"P18"}) : id == 3 ? rowsOf({"P16"}) : rowsOf({});
    table = qorEcMidiWithRows(*table, freeze, 17);
  }
  return table;
}

std::optional<QorMidiTable> qorMidiBuiltIn(int id, const QorMidiBuiltInFlags& flags) {
  std::optional<QorMidiTable> table;
  // Torvane 2 is tested first and unified before ec, so ecFreeze and midiPedals have no effect on
  // a unified Ember Crate table.
  if (flags.t2) {
    table = qorT2MidiBuiltIn(id, flags.unified, flags.midiPedals);
  } else if (flags.unified) {
    table = qorMidiUnifiedTables(id);
  } else {
    table = flags.ec ? qorEcMidiBuiltIn(id, flags.ecFreeze, flags.midiPedals)
                     : pick(id, qorMidiStockTable(), qorMidiGenericTable(), qorMidiPralinovaTable());
    // The tempo rule applies to this branch alone; the unified and Torvane 2 tables keep the rows
    // they are listed with.
    if (table) table = flags.tempoV3 ? qorMidiWithTempoV3Rows(*table) : qorMidiWithoutTempoV3Rows(*table);
  }
  if (table && flags.geqSlots) table = qorMidiWithGeqSlotRow(*table);
  return table;
}

}  // namespace zumbralo
