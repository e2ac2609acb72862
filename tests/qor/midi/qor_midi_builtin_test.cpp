/*
 * Pins the built-in MIDI maps row by row, using short row names so that a failure reads as names
 * and not as bytes. The rows are written as text; helpers parse that text into entries, build a
 * table from a list of names, and turn a table back into names. The first test compares whole
 * tables in order, the next two check how an id and flags choose or edit a table, and the last two
 * send single messages through the resulting rows and compare the function and argument that come
 * out.
 */
#include "zumbralo/qor/midi/qor_midi_builtin.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "zumbralo/qor/midi/qor_midi_custom.h"

namespace zumbralo {
namespace {

// The firmware's row list, written as the rows read: "<type> <lo>[-<hi>] <value> F<func>/<arg>[ t]"
// (value "any", "hi" for >= 64, "=5"; "t" for a press that toggles).
const std::map<std::string, std::string> kRows = {
    {"C1", "CC 1 any F1/0"},         {"C2", "CC 2 =5 F21/0"},         {"C3", "CC 3 =5 F21/0"},
    {"C4", "CC 6-7 any F15/0"},      {"C5", "CC 8-10 any F16/0"},     {"C6", "CC 8-15 any F16/0"},
    {"C7", "CC 11 any F22/0"},       {"C8", "CC 12-15 any F16/4"},    {"C9", "CC 16-19 any F18/0"},
    {"C10", "CC 20-21 hi F6/5"},     {"C11", "CC 22-23 any F2/0"},    {"C12", "CC 22-23 hi F2/0"},
    {"C13", "CC 24-25 any F3/0"},    {"C14", "CC 24-25 hi F3/0"},     {"C15", "CC 26 hi F5/0"},
    {"C16", "CC 27-31 hi F6/0"},     {"C17", "CC 43-51 any F12/0"},   {"C18", "CC 58 any F4/0"},
    {"C19", "CC 59 any F7/0"},       {"C20", "CC 60 any F8/0"},       {"C21", "CC 61 hi F8/3"},
    {"C22", "CC 62 any F8/1"},       {"C23", "CC 63 hi F8/4"},        {"C24", "CC 64 any F8/2"},
    {"C25", "CC 65-66 any F9/0"},    {"C26", "CC 67 any F10/0"},      {"C27", "CC 68-69 any F23/0"},
    {"C28", "CC 69 any F17/0"},      {"C29", "CC 70 any F5/0"},       {"C30", "CC 70 hi F5/0"},
    {"C31", "CC 71-72 any F13/0"},   {"C32", "CC 71-72 hi F13/0"},    {"C33", "CC 80-81 hi F13/0"},
    {"C34", "CC 82-83 hi F14/0"},    {"C35", "CC 85 hi F14/2"},       {"C36", "CC 86 any F19/0"},
    {"C37", "CC 87-89 hi F24/0"},    {"C38", "CC 92-93 any F11/0"},   {"C39", "CC 94 any F11/2"},
    {"C40", "CC 95 any F11/3"},      {"C41", "CC 102-103 hi F6/7"},   {"C42", "CC 104-105 hi F25/0"},
    {"C43", "CC 111 hi F20/0"},      {"C44", "CC 112 any F20/1"},     {"C45", "CC 113 hi F20/4"},
    {"C46", "CC 114 any F17/0"},     {"C47", "CC 115 any F16/3"},     {"C48", "CC 120-127 any F21/0"},
    {"P1", "PC 0 any F21/0"},        {"P2", "PC 0-99 any F1/0"},      {"P3", "PC 1-100 any F1/0"},
    {"P4", "PC 100-101 any F2/0"},   {"P5", "PC 101-102 any F2/0"},   {"P6", "PC 102-103 any F3/0"},
    {"P7", "PC 103-104 any F3/0"},   {"P8", "PC 104 any F5/0"},       {"P9", "PC 105 any F5/0"},
    {"P10", "PC 105 any F8/3"},      {"P11", "PC 106 any F8/3"},      {"P12", "PC 106 any F8/4"},
    {"P13", "PC 107 any F8/2"},      {"P14", "PC 107 any F8/4"},      {"P15", "PC 108 any F8/2"},
    {"P16", "PC 108 any F17/0 t"},   {"P17", "PC 109 any F4/0"},      {"P18", "PC 109 any F17/0 t"},
    {"P19", "PC 110 any F4/0"},      {"P20", "PC 110-118 any F6/0"},  {"P21", "PC 111-119 any F6/0"},
    {"P22", "PC 119-121 any F14/0"}, {"P23", "PC 120-122 any F14/0"}, {"P24", "PC 122-123 any F13/0"},
    {"P25", "PC 123-124 any F13/0"}, {"P26", "PC 124-127 any F18/0"}, {"P27", "PC 125-127 any F18/0"},
};

// Splits the text at blanks. "CC 8-10 any F16/0" gives type 1, lo 8, hi 10, vcond 0, func 16, arg
// 0 and flags 0. The text must be well formed: a type other than CC becomes 2, and std::stoi
// throws where it finds no number. The channel is not part of the text and keeps the entry's
// default.
QorMidiEntry parseRow(const std::string& text) {
  std::istringstream in(text);
  std::string type, numbers, value, func, toggle;
  in >> type >> numbers >> value >> func >> toggle;
  QorMidiEntry e;
  e.type = type == "CC" ? 1 : 2;
  const std::size_t dash = numbers.find('-');
  // Without a dash find returns npos, and substr(0, npos) takes the whole word, so lo is read the
  // same way for one number and for a range.
  e.lo = static_cast<std::uint8_t>(std::stoi(numbers.substr(0, dash)));
  e.hi = dash == std::string::npos ? e.lo : static_cast<std::uint8_t>(std::stoi(numbers.substr(dash + 1)));
  // An exact value is stored with the top bit set: "=5" becomes 0x80 | 5 = 0x85. The bit keeps
  // "=0" and "=1" apart from the plain 0 of "any" and 1 of "hi".
  e.vcond = value == "hi" ? 1 : value == "any" ? 0 : static_cast<std::uint8_t>(0x80 | std::stoi(value.substr(1)));
  const std::size_t slash = func.find('/');
  // In "F16/4" the slash is at index 3, so substr(1, 2) leaves 16 and the text behind the slash
  // gives argument 4.
  e.func = static_cast<std::uint8_t>(std::stoi(func.substr(1, slash - 1)));
  e.arg = static_cast<std::uint8_t>(std::stoi(func.substr(slash + 1)));
  // A row without a fifth word leaves toggle empty, because the last read finds nothing, and so
  // gets flags 0.
  e.flags = toggle == "t" ? 1 : 0;
  return e;
}

// The result has the order of the names. A name that is not in the list makes kRows.at throw
// std::out_of_range, so a typing slip stops the test instead of silently shortening the expected
// table.
std::vector<QorMidiEntry> rows(const std::string& names) {
  std::istringstream in(names);
  std::vector<QorMidiEntry> out;
  for (std::string name; in >> name;) out.push_back(parseRow(kRows.at(name)));
  return out;
}

// The way back from rows(). It compares complete entries, so C11 and C12, which differ just in
// "any" and "hi", keep separate names. An entry equal to no listed row appears as "?" and its own
// text, which makes it stand out in the compared string.
std::string namesOf(const std::vector<QorMidiEntry>& entries) {
  std::string out;
  for (const QorMidiEntry& e : entries) {
    std::string found = "?" + e.toString();
    // The loop runs on after a hit, so of two equal rows the later key would give the name. Keys
    // sort as strings, with C10 before C2.
    for (const auto& [name, text] : kRows) {
      if (parseRow(text) == e) found = name;
    }
    out += (out.empty() ? "" : " ") + found;
  }
  return out;
}

// One expected table. got is optional so that a table that could not be found fails under its own
// label; names gives the expected rows in order.
struct TableCase {
  std::string table;
  std::optional<QorMidiTable> got;
  int id;
  std::string names;
};

TEST(QorMidiBuiltIn, EveryRowOfEveryTableInTheFirmwaresOrder) {
  const std::vector<TableCase> cases = {
      {"CV Stock", qorMidiStockTable(), 0,
       "C1 C4 C6 C9 C10 C11 C13 C15 C16 C17 C18 C19 C20 C21 C22 C23 C24 C25 C26 C28 C33 C34 C35 C36 C37 C38 C39 C40 "
       "C41 C42 C43 C48"},
      {"CV Generic", qorMidiGenericTable(), 2,
       "P1 P3 P5 P7 P9 P11 P14 P15 P18 P19 P21 P23 P25 P27 C4 C6 C9 C17 C19 C25 C26 C36 C37 C38 C39 C40 C42 C43"},
      {"CV Pralinova", qorMidiPralinovaTable(), 3, "C2 C3 P2 P4 P6 P8 P10 P12 P13 P16 P17 P20 P22 P24 P26"},
      {"EC Stock", qorEcMidiStockTable(), 0,
       "C1 C4 C5 C7 C8 C10 C11 C13 C15 C16 C17 C18 C19 C20 C21 C22 C23 C24 C25 C26 C27 C29 C31 C33 C34 C35 C36 C37 "
       "C38 C39 C40 C41 C42 C43 C44 C45 C48"},
      {"EC Generic", qorEcMidiGenericTable(), 2,
       "P1 P3 P5 P7 P9 P11 P14 P15 P19 P21 P23 P25 C4 C5 C7 C8 C17 C19 C25 C26 C36 C37 C38 C39 C40 C42 C43 C44"},
      {"EC Pralinova", qorEcMidiPralinovaTable(), 3, "C2 C3 P2 P4 P6 P8 P10 P12 P13 P17 P20 P22 P24"},
      {"Unified Stock", qorMidiUnifiedTables(0), 0,
       "C1 C4 C5 C7 C8 C9 C10 C11 C13 C15 C16 C17 C18 C19 C20 C21 C22 C23 C24 C25 C26 C27 C30 C32 C33 C34 C35 C36 "
       "C37 C38 C39 C40 C41 C42 C43 C44 C45 C46 C47 C48"},
      {"Unified Generic", qorMidiUnifiedTables(2), 2,
       "P1 P3 P5 P7 P9 P11 P14 P15 P18 P19 P21 P23 P25 P27 C4 C5 C7 C8 C9 C17 C19 C25 C26 C27 C36 C37 C38 C39 C40 "
       "C42 C43 C44 C45 C47"},
      {"Unified Pralinova", qorMidiUnifiedTables(3), 3, "C2 C3 P2 P4 P6 P8 P10 P12 P13 P16 P17 P20 P22 P24 P26"},
      {"T2 0.2 Stock", qorT2MidiTables02(0), 0, "C1 C4 C11 C13 C17 C18 C33 C34 C35 C48"},
      {"T2 0.2 Generic", qorT2MidiTables02(2), 2, "P1 P3 P5 P7 P19 P23 P25 C4 C17"},
      {"T2 0.2 Pralinova", qorT2MidiTables02(3), 3, "C2 C3 P2 P4 P6 P17 P22 P24"},
      {"T2 0.5 Stock", qorT2MidiTables05(0), 0,
       "C1 C4 C6 C9 C10 C11 C13 C15 C16 C17 C18 C33 C34 C35 C36 C37 C41 C42 C48"},
      {"T2 0.5 Generic", qorT2MidiTables05(2), 2, "P1 P3 P5 P7 P9 P19 P21 P23 P25 P27 C4 C6 C9 C17 C36 C37 C42"},
      {"T2 0.5 Pralinova", qorT2MidiTables05(3), 3, "C2 C3 P2 P4 P6 P8 P17 P20 P22 P24 P26"},
      {"T2 0.9.9.1 Stock", qorT2MidiTables0991(0), 0,
       "C1 C4 C5 C8 C9 C10 C12 C14 C15 C16 C17 C18 C27 C30 C32 C33 C34 C35 C36 C37 C41 C42 C46 C47 C48"},
      {"T2 0.9.9.1 Generic", qorT2MidiTables0991(2), 2,
       "P1 P3 P5 P7 P9 P18 P19 P21 P23 P25 P27 C4 C5 C8 C9 C17 C27 C36 C37 C42 C47"},
      {"T2 0.9.9.1 Pralinova", qorT2MidiTables0991(3), 3, "C2 C3 P2 P4 P6 P8 P16 P17 P20 P22 P24 P26"},
  };
  for (const TableCase& c : cases) {
    // An assertion that ends the test, because the checks below dereference got.
    ASSERT_TRUE(c.got) << c.table;
    // The names give a readable difference; the next check then compares the entries themselves
    // with the parsed rows.
    EXPECT_EQ(namesOf(c.got->entries), c.names) << c.table;
    EXPECT_EQ(c.got->entries, rows(c.names)) << c.table;
    EXPECT_EQ(c.got->id, c.id) << c.table;
    // Generic maps have id 2 and options 3, which is bits 0 and 1 together. Bit 0 makes the first
    // preset PC 1, in line with their row P3 on PC 1-100; the Pralinova maps have options 0 and P2
    // on PC 0-99.
    EXPECT_EQ(c.got->options, c.id == 2 ? 3 : 0) << c.table;
    EXPECT_EQ(c.got->generation, 0u) << c.table;
  }
  // std::map drops the second of two equal keys without an error, so a name used twice in the list
  // would lose a row. The count of 48 CC rows and 27 PC rows shows that.
  EXPECT_EQ(kRows.size(), 48u + 27u);
}

// Flags at their defaults. As the checks below show, that leaves out the tempo v3 rows and the
// Global EQ slot row.
QorMidiBuiltInFlags cv() { return {}; }

TEST(QorMidiBuiltIn, TheRulesThatAddAndRemoveRows) {
  // A missing table reads as "none", which keeps it apart from a table without rows, whose names
  // are an empty string.
  const auto names = [](int id, QorMidiBuiltInFlags f) {
    const std::optional<QorMidiTable> t = qorMidiBuiltIn(id, f);
    return t ? namesOf(t->entries) : std::string("none");
  };
  const std::string cvStock =
      "C1 C4 C6 C9 C10 C11 C13 C15 C16 C17 C18 C19 C20 C21 C22 C23 C24 C25 C26 C28 C33 C34 C35 C36 C38 C39 C40 C41 "
      "C43 C48";
  // The tempo step takes out C37 (CC 87-89) and C42 (CC 104-105), which turns the 32 rows of the
  // Stock table into 30.
  EXPECT_EQ(names(0, cv()), cvStock) << "without tempo v3 the Sync and Delay note rows go";
  EXPECT_EQ(qorMidiBuiltIn(0, cv())->entries.size(), 30u);
  const std::optional<QorMidiTable> full = qorMidiBuiltIn(0, {.geqSlots = true, .tempoV3 = true});
  // 32 table rows and the slot row make 33. The slot row takes index 31 and pushes C48 to index
  // 32, the last. The size is asserted first because the next line reads a fixed index.
  ASSERT_EQ(full->entries.size(), 33u);
  EXPECT_EQ(full->entries[31], qorMidiGeqSlotRow()) << "CC 116 just before CC 120–127";
  EXPECT_EQ(full->entries.back(), rows("C48")[0]);
  // The Generic map has no CC 120-127 row to stay in front of, so here the slot row comes last.
  EXPECT_EQ(qorMidiBuiltIn(2, {.geqSlots = true, .tempoV3 = true})->entries.back(), qorMidiGeqSlotRow());
  EXPECT_EQ(names(3, {.geqSlots = true}), "C2 C3 P2 P4 P6 P8 P10 P12 P13 P16 P17 P20 P22 P24 P26")
      << "no Global EQ slot row in the Pralinova map";

  // The EC Pralinova table lacks P16 and P26. The Freeze flag brings the first and the pedal flag
  // the second, each at the place it has in the CV table, so the two tables end up equal.
  EXPECT_EQ(qorMidiBuiltIn(3, {.ecFreeze = true, .midiPedals = true, .ec = true}), qorMidiPralinovaTable());
  // The pedal flag adds function 18 for both message types: P27 after P25 and C9 after C8. P18
  // stays out until the Freeze flag is set, as in the next check, where it sits between P15 and
  // P19.
  EXPECT_EQ(names(2, {.midiPedals = true, .ec = true, .tempoV3 = true}),
            "P1 P3 P5 P7 P9 P11 P14 P15 P19 P21 P23 P25 P27 C4 C5 C7 C8 C9 C17 C19 C25 C26 C36 C37 C38 C39 C40 C42 "
            "C43 C44");
  EXPECT_EQ(names(2, {.ecFreeze = true, .midiPedals = true, .ec = true, .tempoV3 = true}),
            "P1 P3 P5 P7 P9 P11 P14 P15 P18 P19 P21 P23 P25 P27 C4 C5 C7 C8 C9 C17 C19 C25 C26 C36 C37 C38 C39 C40 "
            "C42 C43 C44");
  EXPECT_EQ(qorMidiBuiltIn(0, {.ecFreeze = true, .ec = true, .tempoV3 = true}), qorEcMidiStockTable())
      << "no Freeze row in the Ember Crate's Stock map";
  // In the Stock map the pedal flag adds one row, C9 after C8; the remaining rows are those of the
  // EC Stock table.
  EXPECT_EQ(names(0, {.midiPedals = true, .ec = true, .tempoV3 = true}),
            "C1 C4 C5 C7 C8 C9 C10 C11 C13 C15 C16 C17 C18 C19 C20 C21 C22 C23 C24 C25 C26 C27 C29 C31 C33 C34 C35 "
            "C36 C37 C38 C39 C40 C41 C42 C43 C44 C45 C48");

  EXPECT_EQ(qorMidiBuiltIn(0, {.t2 = true, .unified = true}), qorT2MidiTables0991(0));
  EXPECT_EQ(qorMidiBuiltIn(0, {.t2 = true, .tempoV3 = true, .unified = true}), qorT2MidiTables0991(0));
  EXPECT_EQ(qorMidiBuiltIn(2, {.t2 = true}), qorT2MidiTables02(2));
  EXPECT_EQ(qorMidiBuiltIn(2, {.t2 = true, .midiPedals = true}), qorT2MidiTables05(2));
  EXPECT_EQ(qorMidiBuiltIn(0, {.t2 = true, .midiPedals = true}), qorT2MidiTables05(0)) << "no tempo step";
  EXPECT_EQ(qorMidiBuiltIn(2, {.ecFreeze = true, .midiPedals = true, .ec = true, .unified = true}),
            qorMidiUnifiedTables(2))
      << "an Ember Crate with one set of maps gets them as they are";
  // Ids 1 and 4 lie beside the ids 0, 2 and 3 used above. They must give no table, not another map
  // in its place, whichever family the flags name.
  for (const QorMidiBuiltInFlags& f : {cv(), QorMidiBuiltInFlags{.ec = true}, QorMidiBuiltInFlags{.t2 = true},
                                       QorMidiBuiltInFlags{.unified = true}}) {
    EXPECT_EQ(qorMidiBuiltIn(1, f), std::nullopt);
    EXPECT_EQ(qorMidiBuiltIn(4, f), std::nullopt);
  }
}

// Adding rows must be repeatable: a table that already has them comes back equal, so a step can
// run twice without doubling a row.
TEST(QorMidiBuiltIn, RowOperationsLeaveTablesThatHaveTheirRowsAlone) {
  const QorMidiTable withSync = qorMidiStockTable();
  EXPECT_EQ(qorMidiWithTempoV3Rows(withSync), withSync);
  QorMidiTable bare = qorMidiWithoutTempoV3Rows(withSync);
  // The built-in tables have generation 0. With 9 the check below can tell that the step edits the
  // table it is given and does not start again from a built-in one.
  bare.generation = 9;
  const QorMidiTable back = qorMidiWithTempoV3Rows(bare);
  EXPECT_EQ(back.entries, withSync.entries) << "put back where the firmware has them";
  EXPECT_EQ(back.generation, 9u);
  const QorMidiTable pralinova = qorMidiPralinovaTable();
  // The Pralinova map has no tempo v3 rows either, yet gets none. Missing rows alone are therefore
  // no reason to add them.
  EXPECT_EQ(qorMidiWithTempoV3Rows(pralinova), pralinova);
  EXPECT_EQ(qorMidiWithGeqSlotRow(qorMidiWithGeqSlotRow(withSync)), qorMidiWithGeqSlotRow(withSync));
  // The last argument is the function to look for. Stock has C28, function 17 on CC 69, and that
  // is enough to keep P18 out although one is a CC row and the other a PC row. The next table has
  // no function 17, so P18 is added.
  EXPECT_EQ(qorEcMidiWithRows(withSync, rows("P18"), 17), withSync) << "a Freeze row is there";
  EXPECT_EQ(qorEcMidiWithRows(QorMidiTable{0, 0, rows("C1 C4"), 0}, rows("P18"), 17).entries, rows("C1 C4 P18"))
      << "no row of its type: at the end";
}

// One message and the function and argument it should give; nullopt means that no row takes it.
// Here type comes before number, while qorMidiMatch takes number before type. Both are int, so a
// swap would compile.
struct MatchCase {
  std::string what;
  int id;
  QorMidiBuiltInFlags flags;
  int type;
  int number;
  int value;
  std::optional<QorMidiMatch> expected;
};

// The argument counts up from the row's own. CC 17 on "CC 16-19 any F18/0" gives 0 + (17 - 16) =
// 1, and CC 12 is the first number of "F16/4", so it gives 4. Function 21 stays at 0 across its
// range, as CC 123 shows. A preset chosen by CC 1 comes from the value: 5 gives argument 4.
TEST(QorMidiBuiltIn, MessagesAgainstTheMapsOfEachFamily) {
  using M = QorMidiMatch;
  const int CC = kQorMidiCc;
  const int PC = kQorMidiPc;
  const int NOTE = kQorMidiNote;
  const QorMidiBuiltInFlags cvFull{.geqSlots = true, .tempoV3 = true};
  const QorMidiBuiltInFlags ec{.midiPedals = true, .ec = true, .tempoV3 = true};
  const QorMidiBuiltInFlags unified{.unified = true};
  const QorMidiBuiltInFlags t2old{.t2 = true};
  // The "hi" condition is tried on both sides of its limit: value 63 misses on CC 61 and CC 71,
  // value 64 hits on CC 26 and CC 72. Pairs such as CC 88 with and without tempo v3 send the same
  // message, so the flags alone make the difference.
  const std::vector<MatchCase> cases = {
      {"CV Stock EXP B", 0, cv(), CC, 17, 0, M{18, 1}},
      {"CV Stock preset by value", 0, cv(), CC, 1, 5, M{1, 4}},
      {"CV Stock tap needs a press", 0, cv(), CC, 26, 10, std::nullopt},
      {"CV Stock tap", 0, cv(), CC, 26, 64, M{5, 0}},
      {"CV Stock Sync without tempo v3", 0, cv(), CC, 88, 100, std::nullopt},
      {"CV Stock Sync with tempo v3", 0, cvFull, CC, 88, 100, M{24, 1}},
      {"CV Stock Global EQ slot", 0, cvFull, CC, 116, 2, M{26, 0}},
      {"CV Stock Global EQ slot without slots", 0, cv(), CC, 116, 2, std::nullopt},
      {"CV Stock knob role over a range", 0, cv(), CC, 15, 0, M{16, 7}},
      {"CV Stock looper rec / play needs a press", 0, cv(), CC, 61, 63, std::nullopt},
      {"CV Stock channel mode", 0, cv(), CC, 123, 0, M{21, 0}},
      {"CV Stock has no PC rows", 0, cv(), PC, 5, 0, std::nullopt},
      {"CV Stock has no Note rows", 0, cv(), NOTE, 60, 100, std::nullopt},
      {"CV Generic PC 0 swallowed", 2, cv(), PC, 0, 0, M{21, 0}},
      {"CV Generic first PC is 1", 2, cv(), PC, 1, 0, M{1, 0}},
      {"CV Generic PC 100", 2, cv(), PC, 100, 0, M{1, 99}},
      {"CV Generic bank +", 2, cv(), PC, 102, 0, M{2, 1}},
      {"CV Generic Freeze", 2, cv(), PC, 109, 0, M{17, 0}},
      {"CV Generic last tap division", 2, cv(), PC, 119, 0, M{6, 8}},
      {"CV Generic EXP D", 2, cv(), PC, 127, 0, M{18, 2}},
      {"Pralinova CC 2 = 5", 3, cv(), CC, 2, 5, M{21, 0}},
      {"Pralinova CC 2 = 6", 3, cv(), CC, 2, 6, std::nullopt},
      {"Pralinova first PC is 0", 3, cv(), PC, 0, 0, M{1, 0}},
      {"Pralinova PC 99", 3, cv(), PC, 99, 0, M{1, 99}},
      {"Pralinova looper rec / play", 3, cv(), PC, 105, 0, M{8, 3}},
      {"Pralinova Freeze", 3, cv(), PC, 108, 0, M{17, 0}},
      {"Pralinova scene BASE", 3, cv(), PC, 121, 0, M{14, 2}},
      {"Pralinova EXP A", 3, cv(), PC, 124, 0, M{18, 0}},
      {"EC Stock Expression", 0, ec, CC, 11, 90, M{22, 0}},
      {"EC Stock AMP Gain", 0, ec, CC, 12, 90, M{16, 4}},
      {"EC Stock EXP rows added", 0, ec, CC, 19, 90, M{18, 3}},
      {"EC Stock without EXP", 0, QorMidiBuiltInFlags{.ec = true}, CC, 19, 90, std::nullopt},
      {"EC Stock tap at any value", 0, ec, CC, 70, 3, M{5, 0}},
      {"EC Stock footswitch mode", 0, ec, CC, 113, 64, M{20, 4}},
      {"EC Generic no Freeze without the bit", 2, ec, PC, 109, 0, std::nullopt},
      {"EC Generic Freeze", 2, QorMidiBuiltInFlags{.ecFreeze = true, .ec = true}, PC, 109, 0, M{17, 0}},
      {"Unified Freeze", 0, unified, CC, 114, 0, M{17, 0}},
      {"Unified DRV Vol", 0, unified, CC, 115, 0, M{16, 3}},
      {"Unified STOMP needs a press", 0, unified, CC, 71, 63, std::nullopt},
      {"Unified STOMP", 0, unified, CC, 72, 64, M{13, 1}},
      {"Unified tempo value", 0, unified, CC, 69, 30, M{23, 1}},
      {"T2 0.2 no tap", 0, t2old, CC, 26, 100, std::nullopt},
      {"T2 0.2 block", 0, t2old, CC, 50, 0, M{12, 7}},
      {"T2 0.2 Generic tuner", 2, t2old, PC, 110, 0, M{4, 0}},
      {"T2 0.9.9.1 bank needs a press", 0, QorMidiBuiltInFlags{.t2 = true, .unified = true}, CC, 22, 10, std::nullopt},
  };
  for (const MatchCase& c : cases) {
    const std::optional<QorMidiTable> table = qorMidiBuiltIn(c.id, c.flags);
    ASSERT_TRUE(table) << c.what;
    // The messages all arrive on channel 1, the second argument.
    EXPECT_EQ(qorMidiMatch(table->entries, 1, c.number, c.type, c.value), c.expected) << c.what;
  }
}

TEST(QorMidiBuiltIn, ACustomMapFollowsItsFirstPcOptionAndTakesNotes) {
  const auto entriesFor = [](int options) {
    QorMidiCustomDraft draft;
    draft.options = options;
    draft.presetMode = QorMidiPresetMode::pc;
    // The fields are type, channel, lo, hi, vcond, func, arg and flags: notes 60 to 62 on channel
    // 2, function 12 from argument 3 on.
    draft.rows = {QorMidiEntry{kQorMidiNote, 2, 60, 62, 0, 12, 3, 1}};
    // entries() also yields the preset row that follows from presetMode and options; draft.rows
    // holds just the note row.
    return draft.entries();
  };
  // Bit 0 of the options moves the 100 presets from PC 0-99 to PC 1-100. With it PC 0 finds no row
  // and PC 1 is the first preset; without it PC 0 is the first and PC 100 finds none.
  EXPECT_EQ(qorMidiMatch(entriesFor(1), 1, 0, kQorMidiPc, 0), std::nullopt);
  EXPECT_EQ(qorMidiMatch(entriesFor(1), 1, 1, kQorMidiPc, 0), (QorMidiMatch{1, 0}));
  EXPECT_EQ(qorMidiMatch(entriesFor(0), 1, 0, kQorMidiPc, 0), (QorMidiMatch{1, 0}));
  EXPECT_EQ(qorMidiMatch(entriesFor(0), 1, 100, kQorMidiPc, 0), std::nullopt);
  // Note 61 is the second number of the range, so the argument is 3 + 1 = 4. The same note on
  // channel 3 finds nothing, because the row names channel 2.
  EXPECT_EQ(qorMidiMatch(entriesFor(0), 2, 61, kQorMidiNote, 0), (QorMidiMatch{12, 4}));
  EXPECT_EQ(qorMidiMatch(entriesFor(0), 3, 61, kQorMidiNote, 0), std::nullopt);
}

}  // namespace
}  // namespace zumbralo
