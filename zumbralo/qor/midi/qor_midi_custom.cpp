/*
 * Holds the logic of the Custom map editor: it turns a table into a draft, edits it, describes it
 * in words and checks it. fromTable splits the preset-selecting row off as a mode and keeps the
 * others as rows; entries puts them back together. Edits leave their source as it is and return a
 * changed copy. Two checkers walk largely the same rules: qorMidiCheckTable stops with a code at
 * the first breach, while qorMidiCustomIssues collects texts for each row, so a rule changed in
 * one needs a look at the other.
 */
#include "zumbralo/qor/midi/qor_midi_custom.h"

#include <algorithm>

namespace zumbralo {
namespace {

constexpr int kPresetFunc = 1;
constexpr int kTapTempo = 5;
// The row editor's order of the functions every firmware knows; the newer ones follow their kin.
const std::vector<int> kBaseFuncs = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 19, 20, 15, 16, 18, 21};

// The row must cover exactly 100 numbers from first: with first 1 that is 1–100, and 0–99 does not
// match. The channel is left out of the test because fromTable takes it over as presetChannel.
bool isPresetPcRow(const QorMidiEntry& e, int first) {
  return e.func == kPresetFunc && e.type == kQorMidiPc && e.lo == first && e.hi == first + 99 && e.arg == 0;
}

bool isPresetCcRow(const QorMidiEntry& e) {
  return e.func == kPresetFunc && e.type == kQorMidiCc && e.lo == 1 && e.hi == 1 && e.arg == 0 && e.vcond == 0;
}

std::size_t checkedIndex(const std::vector<QorMidiEntry>& rows, int index) {
  // The negative test comes before the cast, which would turn -1 into a huge index. With no rows
  // the reported upper bound is -1.
  if (index < 0 || static_cast<std::size_t>(index) >= rows.size()) {
    throw RangeError::range("row", index, 0, static_cast<long long>(rows.size()) - 1);
  }
  return static_cast<std::size_t>(index);
}

// Clamps where a bare cast would wrap: 300 becomes 255 and not 44.
std::uint8_t byteOf(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

// The span of the row's arguments beyond its arg.
int spanOf(const QorMidiEntry& e) { return e.arg + (e.hi - e.lo); }

std::string funcName(int func, bool tempoV3) {
  return qorMidiFuncName(func, tempoV3).value_or("F" + std::to_string(func));
}

std::string plural(int n, const std::string& word) { return word + (n == 1 ? "" : "s"); }

// The values a value condition lets through.
std::pair<int, int> valueRange(int vcond) {
  if (vcond == 1) return {64, 127};
  if (vcond == 2) return {0, 63};
  // The high bit marks an exact value: 0x85 gives 5 to 5.
  if (vcond >= 128) return {vcond & 0x7F, vcond & 0x7F};
  return {0, 127};
}

// Rows meet when type, numbers, channel and values all do, with channel 0 matching the others. CC
// 7–9 at values ≥ 64 and CC 9 at values < 64 do not meet, because 64–127 and 0–63 share nothing.
bool overlap(const QorMidiEntry& a, const QorMidiEntry& b) {
  if (a.type != b.type || a.hi < b.lo || b.hi < a.lo) return false;
  if (a.channel != b.channel && a.channel != 0 && b.channel != 0) return false;
  const auto [aLo, aHi] = valueRange(a.vcond);
  const auto [bLo, bHi] = valueRange(b.vcond);
  return aHi >= bLo && bHi >= aLo;
}

// Whether `row` may still fire where `winner` takes its messages: another channel, or values the
// winner does not take.
bool firesSometimes(const QorMidiEntry& row, const QorMidiEntry& winner) {
  const auto [lo, hi] = valueRange(row.vcond);
  const auto [wLo, wHi] = valueRange(winner.vcond);
  return row.channel != winner.channel || lo < wLo || hi > wHi;
}

// "CC 7" or "CC 7–9": the numbers both rows take.
std::string commonPart(const QorMidiEntry& a, const QorMidiEntry& b) {
  const int lo = std::max(a.lo, b.lo);
  const int hi = std::min(a.hi, b.hi);
  return qorMidiTypeWord(a.type) + " " + std::to_string(lo) + (lo == hi ? "" : "–" + std::to_string(hi));
}

// Tells which choices do nothing without a value. For functions 11 and 26 it depends on the
// choice: 2 and up for 11 (Rhythm, Volume), 0 for 26 (By value).
bool needsValue(int func, int choice) {
  return func == 9 || func == 15 || func == 16 || (func == 11 && choice >= 2) || (func == 26 && choice == 0);
}

std::string unsupportedText(int func, const std::string& n, const QorMidiFuncFlags& flags) {
  if (func == 26) return n + " needs Qor 1.0.4: this pedal refuses the map";
  if (flags.emberCrate) {
    if (func == 18) return n + " needs Ember Crate Qor 1.0: this pedal refuses the map";
    return n + " is not on the Ember Crate Qor: the pedal refuses the map";
  }
  // The functions a Torvane 2 lacks are not all the Ember Crate's; name the pedal that refuses.
  if (flags.t2) return n + " is not on the Torvane 2 Qor: the Torvane 2 refuses the map";
  return n + " is an Ember Crate function: the Cinder Vane refuses the map";
}

std::optional<std::string> invalidText(const QorMidiEntry& e, const std::set<int>& unsupported,
                                       const QorMidiFuncFlags& flags, bool tempoV3) {
  // The first failing test gives the text and hides the later ones, so a row gets at most one
  // issue of this kind.
  if (e.type < 1 || e.type > 3) return "Unknown trigger type " + std::to_string(e.type);
  if (e.channel > 16) return "Channel " + std::to_string(e.channel) + " does not exist (1–16)";
  if (e.hi < e.lo || e.hi > 127) {
    return "Numbers " + std::to_string(e.lo) + "–" + std::to_string(e.hi) + ": use 0–127, the first ≤ the last";
  }
  if (e.vcond >= 3 && e.vcond <= 127) return "Unknown value condition " + std::to_string(e.vcond);
  if (e.func < 1 || e.func > kQorMidiFuncCount) return "Unknown function F" + std::to_string(e.func);
  if (unsupported.contains(e.func)) return unsupportedText(e.func, funcName(e.func, tempoV3), flags);
  if (e.flags > 3) return "Unknown switch setting " + std::to_string(e.flags);
  return std::nullopt;
}

std::optional<std::string> argRangeText(const QorMidiEntry& e, const QorMidiFuncFlags& flags, bool tempoV3) {
  if (e.func < 2 || e.func > kQorMidiFuncCount || e.lo > e.hi) return std::nullopt;
  const int c = qorMidiLargestArg(e.func, flags.unifiedLike());
  if (spanOf(e) <= c) return std::nullopt;
  // d is the number of choices. With a largest arg of 2, a row 10–12 starting at arg 1 spans 1 + 2
  // = 3, which is too far; d is 3, and the text allows d - arg = 2 numbers.
  const int d = c + 1;
  const std::string n = funcName(e.func, tempoV3);
  const std::string preview =
      qorMidiRowPreview(qorMidiFitRange(e, flags.unifiedLike(), tempoV3).first, flags.unifiedLike(), tempoV3);
  if (d == 1) return n + " is one action: use one number only (" + preview + ")";
  // Must come before the texts below: with arg at or past d, d - arg would be zero or less.
  if (e.arg >= d) {
    return n + " has " + std::to_string(d) + " choices: choice " + std::to_string(e.arg + 1) +
           " does not exist (use \"Fix\" or pick another choice)";
  }
  if (e.arg == 0) {
    return "This function has " + std::to_string(d) + " choices: use at most " + std::to_string(d) + " numbers (" +
           preview + ")";
  }
  const std::vector<std::string> labels = qorMidiArgLabels(e.func, tempoV3);
  const std::string start = static_cast<std::size_t>(e.arg) < labels.size() ? labels[static_cast<std::size_t>(e.arg)]
                                                                             : "#" + std::to_string(e.arg + 1);
  return "This function has " + std::to_string(d) + " choices and this row starts at " + start + ": use at most " +
         std::to_string(d - e.arg) + " " + plural(d - e.arg, "number") + " (" + preview + ")";
}

std::optional<std::string> reservedText(const QorMidiEntry& e, const QorMidiCustomDraft& draft) {
  // Preset-selecting rows get the presetRow issue instead. The channel is not compared below, so a
  // row on another channel than presetChannel is reported as well, just as qorMidiCheckTable
  // refuses it.
  if (e.func == kPresetFunc) return std::nullopt;
  const int first = draft.firstPc();
  if (draft.presetMode == QorMidiPresetMode::pc && e.type == kQorMidiPc && e.lo <= first + 99 && e.hi >= first) {
    return "PC " + std::to_string(first) + "–" + std::to_string(first + 99) +
           " select presets (\"Preset selection\" at the top), so no row can use them: pick PC " +
           (first == 1 ? "0 or 101–127" : "100–127");
  }
  if (draft.presetMode == QorMidiPresetMode::cc1 && e.type == kQorMidiCc && e.lo <= 1 && e.hi >= 1) {
    return "CC 1 selects presets (\"Preset selection\" at the top), so no row can use it: pick another number";
  }
  return std::nullopt;
}

std::optional<std::string> pcNoValueText(const QorMidiEntry& e, bool tempoV3) {
  if (e.type != kQorMidiPc || e.func < 1 || e.func > kQorMidiFuncCount || e.lo > e.hi) return std::nullopt;
  std::vector<int> numbers;
  // k walks the row's numbers, and arg + k is the choice each one runs. Function 11 on PC 10–13
  // from arg 0 yields 12 and 13, its choices 2 and 3, and the text names PC 12–13.
  for (int k = 0; k <= e.hi - e.lo; ++k) {
    if (needsValue(e.func, e.arg + k)) numbers.push_back(e.lo + k);
  }
  if (numbers.empty()) return std::nullopt;
  std::string which;
  if (static_cast<int>(numbers.size()) == e.hi - e.lo + 1) {
    which = "this row";
  } else {
    // First and last are enough because the choices needsValue picks for one function lie side by
    // side.
    which = "PC " + std::to_string(numbers.front()) +
            (numbers.size() == 1 ? "" : "–" + std::to_string(numbers.back()));
  }
  const std::string what = e.lo == e.hi ? qorMidiFuncLabel(e.func, e.arg, tempoV3) : funcName(e.func, tempoV3);
  return what + " only works with a value and a Program Change has none, so " + which +
         " does nothing: use a CC (or a Note: its velocity is the value)";
}

std::optional<std::string> duplicateText(const std::vector<QorMidiEntry>& rows, std::size_t i) {
  const QorMidiEntry& row = rows[i];
  const bool single = row.lo == row.hi;
  for (std::size_t j = 0; j < i; ++j) {
    const QorMidiEntry& other = rows[j];
    // Looks at earlier rows, since the earlier of two like rows wins, and skips a single number
    // against a range, which shadowedText handles. The first match ends the search.
    if ((other.lo == other.hi) != single || !overlap(row, other)) continue;
    const std::string common = commonPart(row, other);
    const bool many = common.find("–") != std::string::npos;
    const std::string verb = many ? "are" : "is";
    const std::string them = many ? "them" : "it";
    const std::string by = "row " + std::to_string(j + 1);
    if (firesSometimes(row, other)) {
      return common + " " + verb + " also used by " + by + " (same channel or value), which wins there: " +
             "this row does not always fire on " + them;
    }
    return common + " " + verb + " already used by " + by + ", which wins: this row never fires on " + them;
  }
  return std::nullopt;
}

std::optional<std::string> shadowedText(const std::vector<QorMidiEntry>& rows, std::size_t i) {
  const QorMidiEntry& row = rows[i];
  if (row.lo == row.hi) return std::nullopt;
  // Searches on both sides of i, because a single-number row beats a range wherever it stands: CC
  // 8 in row 5 takes 8 out of CC 7–9 in row 2.
  for (std::size_t j = 0; j < rows.size(); ++j) {
    const QorMidiEntry& other = rows[j];
    if (j == i || other.lo != other.hi || !overlap(row, other)) continue;
    const std::string common = commonPart(row, other);
    return common + " goes to row " + std::to_string(j + 1) +
           ": a single-number row always wins over a range, so this row " +
           (firesSometimes(row, other) ? "does not always fire" : "never fires") + " on " + common;
  }
  return std::nullopt;
}

}  // namespace

std::string name(QorMidiPresetMode mode) {
  switch (mode) {
    case QorMidiPresetMode::none: return "none";
    case QorMidiPresetMode::pc: return "pc";
    case QorMidiPresetMode::cc1: return "cc1";
  }
  return "none";
}

// ---- the draft ----

QorMidiCustomDraft QorMidiCustomDraft::fromTable(const QorMidiTable& table, std::string name,
                                                 std::optional<int> options) {
  QorMidiCustomDraft draft;
  draft.name = std::move(name);
  // The options are in place before firstPc is asked, because the first preset number follows from
  // bit 0, as in qorMidiCheckTable.
  draft.options = options.value_or(table.options) & 3;
  const int first = draft.firstPc();
  for (const QorMidiEntry& e : table.entries) {
    // The first matching row becomes the mode and leaves the rows. A second one stays among them,
    // where qorMidiCustomIssues reports it as presetRow.
    if (draft.presetMode == QorMidiPresetMode::none) {
      const bool pc = isPresetPcRow(e, first);
      if (pc || isPresetCcRow(e)) {
        draft.presetMode = pc ? QorMidiPresetMode::pc : QorMidiPresetMode::cc1;
        draft.presetChannel = std::clamp<int>(e.channel, 0, 16);
        continue;
      }
    }
    draft.rows.push_back(e);
  }
  return draft;
}

bool QorMidiCustomDraft::sameAs(const QorMidiTable& table) const {
  // Running the table through fromTable gives both sides the same form, so the place of the preset
  // row does not count. The name is not compared, and presetChannel is ignored when the mode is
  // none.
  const QorMidiCustomDraft other = fromTable(table);
  if ((options & 3) != (other.options & 3) || presetMode != other.presetMode) return false;
  if (presetMode != QorMidiPresetMode::none && presetChannel != other.presetChannel) return false;
  return qorMidiSameEntries(rows, other.rows);
}

std::optional<QorMidiEntry> QorMidiCustomDraft::presetEntry() const {
  const std::uint8_t channel = byteOf(presetChannel);
  switch (presetMode) {
    case QorMidiPresetMode::none: return std::nullopt;
    case QorMidiPresetMode::pc: {
      const std::uint8_t first = static_cast<std::uint8_t>(firstPc());
      // Adding 99 gives 0–99 or 1–100, the shape isPresetPcRow looks for, so a draft read back
      // from its own entries and options finds its mode again.
      return QorMidiEntry{kQorMidiPc, channel, first, static_cast<std::uint8_t>(first + 99), 0, kPresetFunc, 0, 0};
    }
    case QorMidiPresetMode::cc1: return QorMidiEntry{kQorMidiCc, channel, 1, 1, 0, kPresetFunc, 0, 0};
  }
  return std::nullopt;
}

std::vector<QorMidiEntry> QorMidiCustomDraft::entries() const {
  std::vector<QorMidiEntry> all;
  // The preset row goes first wherever it stood in the source table. The others keep their order,
  // which decides between duplicates.
  if (const std::optional<QorMidiEntry> preset = presetEntry()) all.push_back(*preset);
  all.insert(all.end(), rows.begin(), rows.end());
  return all;
}

int QorMidiCustomDraft::entryCount() const {
  return static_cast<int>(rows.size()) + (presetMode == QorMidiPresetMode::none ? 0 : 1);
}

QorMidiCustomDraft QorMidiCustomDraft::addRow(const QorMidiEntry& entry) const {
  // A full draft comes back unchanged and without an error, so a caller has to look at full() to
  // know.
  if (full()) return *this;
  QorMidiCustomDraft next = *this;
  next.rows.push_back(entry);
  return next;
}

QorMidiCustomDraft QorMidiCustomDraft::withRow(int index, const QorMidiEntry& entry) const {
  QorMidiCustomDraft next = *this;
  // The index counts rows without the preset row, and a bad one throws. The entry itself is not
  // checked here but by qorMidiCustomIssues.
  next.rows[checkedIndex(rows, index)] = entry;
  return next;
}

QorMidiCustomDraft QorMidiCustomDraft::removeRow(int index) const {
  QorMidiCustomDraft next = *this;
  next.rows.erase(next.rows.begin() + static_cast<std::ptrdiff_t>(checkedIndex(rows, index)));
  return next;
}

QorMidiCustomDraft QorMidiCustomDraft::duplicateRow(int index) const {
  // Checked before full(), so a bad index throws on a full draft too. The copy lands right behind
  // its source and, for a valid row, carries the duplicate issue until it is edited.
  const std::size_t at = checkedIndex(rows, index);
  if (full()) return *this;
  QorMidiCustomDraft next = *this;
  next.rows.insert(next.rows.begin() + static_cast<std::ptrdiff_t>(at) + 1, rows[at]);
  return next;
}

QorMidiEntry QorMidiCustomDraft::newRow() const {
  // Marks the numbers of CC rows on any channel. The n < 128 bound keeps a row with hi past 127
  // inside the vector.
  std::vector<bool> used(128, false);
  for (const QorMidiEntry& e : rows) {
    if (e.type != kQorMidiCc) continue;
    for (int n = e.lo; n <= e.hi && n < 128; ++n) used[static_cast<std::size_t>(n)] = true;
  }
  if (presetMode == QorMidiPresetMode::cc1) used[1] = true;
  // The lowest free number in 0–118 wins, and 119 stands in when none is free, so a new row stays
  // below CC 120–127, which the channelMode issue covers. With CC 1 selecting presets and CC 0
  // taken, the result is 2.
  int number = 119;
  for (int n = 0; n <= 118; ++n) {
    if (!used[static_cast<std::size_t>(n)]) {
      number = n;
      break;
    }
  }
  const std::uint8_t n = static_cast<std::uint8_t>(number);
  return {kQorMidiCc, 0, n, n, 0, kTapTempo, 0, 0};
}

// ---- edits ----

QorMidiEntry QorMidiEntryEdit::withFunc(const QorMidiEntry& entry, int func) {
  QorMidiEntry next = entry;
  next.func = byteOf(func);
  // A choice number means something else in another function, so it starts over at 0. This comes
  // before qorMidiFlagsMatter, which reads arg for functions 8 and 11.
  next.arg = 0;
  if (!qorMidiFlagsMatter(next)) next.flags = 0;
  return next;
}

QorMidiEntry QorMidiEntryEdit::withLo(const QorMidiEntry& entry, int lo) {
  QorMidiEntry next = entry;
  const int n = std::clamp(lo, 0, 127);
  next.lo = static_cast<std::uint8_t>(n);
  // Moves the whole range and keeps its width: 10–12 moved to 50 is 50–52, but moved to 126 it is
  // cut to 126–127. A reversed range becomes one number.
  next.hi = static_cast<std::uint8_t>(entry.hi < entry.lo ? n : std::min(127, n + (entry.hi - entry.lo)));
  return next;
}

QorMidiEntry QorMidiEntryEdit::withType(const QorMidiEntry& entry, int type) {
  QorMidiEntry next = entry;
  next.type = byteOf(type);
  // A Program Change has no value, and qorMidiCheckTable refuses a PC row with a condition. Going
  // back to CC does not restore the old settings.
  if (type == kQorMidiPc) {
    next.vcond = 0;
    next.flags = 0;
  }
  return next;
}

// ---- words ----

int qorMidiFuncChoices(int func, bool unifiedLike) {
  if (func < 0 || func > kQorMidiFuncCount) return 1;
  return qorMidiLargestArg(func, unifiedLike) + 1;
}

bool qorMidiFuncTakesRange(int func, bool unifiedLike) { return qorMidiLargestArg(func, unifiedLike) > 0; }

int qorMidiMaxHi(const QorMidiEntry& entry, bool unifiedLike) {
  // Room is the number of choices after arg. With a largest arg of 8, arg 6 and lo 50 it is 2, so
  // the last number is 52. An arg past the largest gives room 0, which leaves lo alone.
  const int room = std::clamp(qorMidiLargestArg(entry.func, unifiedLike) - entry.arg, 0, 127);
  return std::clamp(entry.lo + room, 0, 127);
}

std::string qorMidiNumbersLabel(const QorMidiEntry& entry) {
  std::string text = qorMidiTypeWord(entry.type) + " " + std::to_string(entry.lo);
  if (entry.hi != entry.lo) text += "–" + std::to_string(entry.hi);
  return text;
}

// Unknown conditions 3–127 read as any, the same way valueRange treats them.
QorMidiValueKind qorMidiValueKindOf(int vcond) {
  if (vcond > 127) return QorMidiValueKind::exact;
  if (vcond == 1) return QorMidiValueKind::high;
  if (vcond == 2) return QorMidiValueKind::low;
  return QorMidiValueKind::any;
}

std::string qorMidiValueLabel(const QorMidiEntry& entry) {
  switch (qorMidiValueKindOf(entry.vcond)) {
    case QorMidiValueKind::exact: return "= " + std::to_string(entry.vcond & 0x7F);
    case QorMidiValueKind::low: return "< 64";
    case QorMidiValueKind::high: return "≥ 64";
    case QorMidiValueKind::any: return entry.type == kQorMidiPc ? "—" : "any";
  }
  return "any";
}

bool qorMidiFlagsMatter(const QorMidiEntry& entry) {
  if (entry.type == kQorMidiPc) return false;
  switch (entry.func) {
    case 4:
    case 7:
    case 10:
    case 12:
    case 17:
    case 19: return true;
    // Together the two tests ask whether the row reaches choice 1, Play / stop. Arg 0 on one
    // number has span 0 and does not; arg 0 on two numbers does, and so does arg 1.
    case 8: return entry.arg <= 1 && spanOf(entry) >= 1;
    case 11: return entry.arg <= 1;
    default: return false;
  }
}

std::string qorMidiSwitchLabel(const QorMidiEntry& entry) {
  if (entry.type == kQorMidiPc) {
    // qorMidiFlagsMatter answers false for PC, so a CC copy is asked whether the function is a
    // switch at all.
    QorMidiEntry asCc = entry;
    asCc.type = kQorMidiCc;
    return qorMidiFlagsMatter(asCc) ? "press = toggle" : "—";
  }
  if (!qorMidiFlagsMatter(entry)) return "—";
  switch (entry.flags & 3) {
    case 1: return "toggle";
    case 2: return "momentary";
    default: return "≥ 64 on";
  }
}

std::vector<std::string> qorMidiArgLabels(int func, bool tempoV3) {
  // The position in a list is the arg, so reordering a list changes what existing rows appear to
  // do. Functions without named choices give an empty list, which is why callers here test the
  // size before indexing.
  switch (func) {
    case 1: {
      std::vector<std::string> presets;
      for (int n = 0; n < 100; ++n) presets.push_back(qorPresetLabel(n));
      return presets;
    }
    case 2: return {"Bank −", "Bank +"};
    case 3: return {"Preset −", "Preset +"};
    case 6: return qorTapArgNames(tempoV3);
    case 8: return {"Rec / overdub", "Play / stop", "Clear", "Rec / Play", "Stop"};
    case 9: return {"Rec volume", "Play volume"};
    case 11: return {"Window", "Play / stop", "Rhythm", "Volume"};
    case 12: return {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
    case 13: return {"FS1", "FS2"};
    case 14: return {"SC1", "SC2", "BASE"};
    case 15: return {"Master", "Preset"};
    case 16: return {"IR Vol", "EQ Vol", "DRV Gain", "DRV Vol", "AMP Gain", "AMP Vol", "DLY Mix", "RVB Mix"};
    case 18: return {"EXP A", "EXP B", "EXP C", "EXP D"};
    case 23: return {"BPM range", "BPM value"};
    case 24: return {"DLY", "FX1", "FX2"};
    case 25: return {"Shorter", "Longer", "Back to the preset note"};
    case 26: return {"By value (0–3 = slot 1–4)", "Slot 1", "Slot 2", "Slot 3", "Slot 4"};
    default: return {};
  }
}

std::string qorMidiChoicesText(const QorMidiEntry& entry, bool unifiedLike, bool tempoV3) {
  const std::string n = funcName(entry.func, tempoV3);
  const int c = qorMidiFuncChoices(entry.func, unifiedLike);
  if (entry.func == 21) return n + " takes any range of numbers";
  if (c <= 1) return n + " is one action (one number)";
  // An arg of 0 or one past the end gives the full count. Otherwise what remains is counted: nine
  // choices from arg 6 leave 3.
  if (entry.arg < 1 || entry.arg >= c) return n + " has " + std::to_string(c) + " choices (one per number)";
  const std::vector<std::string> labels = qorMidiArgLabels(entry.func, tempoV3);
  const std::string from = static_cast<std::size_t>(entry.arg) < labels.size()
                               ? labels[static_cast<std::size_t>(entry.arg)]
                               : "#" + std::to_string(entry.arg + 1);
  return "from " + from + " on, " + n + " has " + std::to_string(c - entry.arg) + " " +
         plural(c - entry.arg, "choice") + " left (one per number)";
}

std::string qorMidiRowPreview(const QorMidiEntry& entry, bool unifiedLike, bool tempoV3) {
  if (entry.hi < entry.lo) return "";
  const std::string t = qorMidiTypeWord(entry.type);
  // Function 21 ignores its message and a CC preset row takes the preset from the value, so both
  // are answered before the limit test. Past the largest arg a number does nothing.
  const auto choice = [&](int a) -> std::string {
    if (entry.func == 21) return "ignored";
    if (entry.func == kPresetFunc && entry.type == kQorMidiCc) return "the preset of the value";
    if (a > qorMidiLargestArg(entry.func, unifiedLike)) return "nothing";
    return qorMidiFuncLabel(entry.func, a, tempoV3);
  };
  const auto one = [&](int number) {
    return t + " " + std::to_string(number) + " → " + choice(entry.arg + number - entry.lo);
  };
  if (entry.hi - entry.lo + 1 > 3) return one(entry.lo) + " … " + one(entry.hi);
  std::string text;
  for (int number = entry.lo; number <= entry.hi; ++number) text += (number == entry.lo ? "" : ", ") + one(number);
  return text;
}

std::pair<QorMidiEntry, std::optional<std::string>> qorMidiFitRange(const QorMidiEntry& entry, bool unifiedLike,
                                                                    bool tempoV3) {
  if (entry.lo > entry.hi || entry.hi > 127 || entry.func < 1 || entry.func > kQorMidiFuncCount) {
    return {entry, std::nullopt};
  }
  QorMidiEntry fitted = entry;
  // arg is cut first because qorMidiMaxHi counts from it. With a largest arg of 2, a row 10–13 at
  // arg 1 gets maxHi 11 and becomes 10–11. A corrected arg alone produces no text.
  fitted.arg = static_cast<std::uint8_t>(std::min<int>(entry.arg, qorMidiLargestArg(entry.func, unifiedLike)));
  const int maxHi = qorMidiMaxHi(fitted, unifiedLike);
  if (fitted.arg != entry.arg || entry.hi > maxHi) {
    fitted.hi = static_cast<std::uint8_t>(std::min<int>(entry.hi, maxHi));
  }
  if (fitted.hi == entry.hi) return {fitted, std::nullopt};
  return {fitted, "Range shortened to " + qorMidiNumbersLabel(fitted) + ": " +
                      qorMidiChoicesText(fitted, unifiedLike, tempoV3)};
}

// ---- the rules ----

std::string name(QorMidiIssueKind kind) {
  switch (kind) {
    case QorMidiIssueKind::invalid: return "invalid";
    case QorMidiIssueKind::pcValue: return "pcValue";
    case QorMidiIssueKind::presetRow: return "presetRow";
    case QorMidiIssueKind::argRange: return "argRange";
    case QorMidiIssueKind::reserved: return "reserved";
    case QorMidiIssueKind::tooMany: return "tooMany";
    case QorMidiIssueKind::duplicate: return "duplicate";
    case QorMidiIssueKind::shadowed: return "shadowed";
    case QorMidiIssueKind::channelMode: return "channelMode";
    case QorMidiIssueKind::pcNoValue: return "pcNoValue";
    case QorMidiIssueKind::needsUpdate: return "needsUpdate";
    case QorMidiIssueKind::noEffect: return "noEffect";
  }
  return "invalid";
}

// Relies on the order of the enum: kinds declared before duplicate are errors and the others are
// not, so a new kind has to be placed on the right side of it.
bool isError(QorMidiIssueKind kind) { return static_cast<int>(kind) < static_cast<int>(QorMidiIssueKind::duplicate); }

// row is the zero-based index, or -1 for the map as a whole, while the issue texts count rows from
// 1.
std::string QorMidiIssue::toString() const { return "row " + std::to_string(row) + " " + name(kind) + ": " + text; }

std::set<int> qorMidiUnsupportedFuncs(const QorMidiFuncFlags& f) {
  std::set<int> out;
  if (!f.geqSlots) out.insert(26);
  // This chain picks by pedal family, and the t2 block below adds to the same set, where repeats
  // fall away. A Torvane 2 with EXP, unified maps, tempo v3 and Global EQ slots ends with 7, 8, 9,
  // 10, 11, 20 and 22.
  if (f.emberCrate) {
    if (!f.ecFreeze) out.insert(17);
    if (!f.ecPedals) out.insert(18);
  } else if (!f.unified) {
    out.insert({22, 23});
  } else if (f.t2) {
    out.insert(22);
    if (!f.ecPedals) out.insert(23);
  }
  if (!f.tempoV3) out.insert({24, 25});
  if (f.t2) {
    if (f.ecPedals && f.unified) {
      out.insert({7, 8, 9, 10, 11, 20, 22});
    } else if (f.ecPedals) {
      out.insert({7, 8, 9, 10, 11, 17, 20, 22, 23});
    } else {
      out.insert({5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 22, 23, 24, 25});
    }
  }
  return out;
}

// Returns 0 for a table that passes and 6 at the first breach. It takes two passes because the
// preset row may stand after the rows it clashes with, so the clash test waits until the whole
// table has been counted.
int qorMidiCheckTable(const std::vector<QorMidiEntry>& entries, int options, const QorMidiFuncFlags& flags) {
  constexpr int kRefused = 6;
  const std::set<int> unsupported = qorMidiUnsupportedFuncs(flags);
  if (entries.size() > static_cast<std::size_t>(kQorMidiMaxEntries)) return kRefused;
  const int first = options & 1;
  int pcPresets = 0;
  int ccPresets = 0;
  for (const QorMidiEntry& e : entries) {
    if (e.type < 1 || e.type > 3 || e.channel > 16) return kRefused;
    if (e.hi < e.lo || e.hi > 127) return kRefused;
    if ((e.vcond >= 3 && e.vcond <= 127) || (e.type == kQorMidiPc && e.vcond != 0)) return kRefused;
    if (e.func < 1 || e.func > kQorMidiFuncCount || e.flags > 3) return kRefused;
    if (spanOf(e) > qorMidiLargestArg(e.func, flags.unifiedLike())) return kRefused;
    if (unsupported.contains(e.func)) return kRefused;
    // Choices 3 and 4 of function 8, Rec / Play and Stop, need looperRecPlay; without it a row may
    // reach choice 2, Clear, at most.
    if (!flags.looperRecPlay && e.func == 8 && spanOf(e) > 2) return kRefused;
    if (e.func == kPresetFunc) {
      if (isPresetPcRow(e, first)) {
        ++pcPresets;
      } else if (isPresetCcRow(e)) {
        ++ccPresets;
      } else {
        return kRefused;
      }
    }
  }
  if (pcPresets + ccPresets > 1) return kRefused;
  for (const QorMidiEntry& e : entries) {
    if (e.func == kPresetFunc) continue;
    // One shared number is enough for a clash, on any channel: with first 1 a PC row 100–101 is
    // refused here and 101–102 is not.
    if (pcPresets > 0 && e.type == kQorMidiPc && e.lo <= first + 99 && e.hi >= first) return kRefused;
    if (ccPresets > 0 && e.type == kQorMidiCc && e.lo <= 1 && e.hi >= 1) return kRefused;
  }
  return 0;
}

std::vector<QorMidiIssue> qorMidiCustomIssues(const QorMidiCustomDraft& draft, const QorMidiFuncFlags& flags) {
  using K = QorMidiIssueKind;
  std::vector<QorMidiIssue> issues;
  const int count = draft.entryCount();
  if (count > kQorMidiMaxEntries) {
    const int over = count - kQorMidiMaxEntries;
    issues.push_back({-1, K::tooMany,
                      "The map has " + std::to_string(count) + " entries but the pedal holds " +
                          std::to_string(kQorMidiMaxEntries) + ": delete " + std::to_string(over) + " " +
                          plural(over, "row")});
  }
  // Tempo v3 functions are told as warnings of their own, not as refused functions.
  QorMidiFuncFlags withTempo = flags;
  withTempo.tempoV3 = true;
  const std::set<int> unsupported = qorMidiUnsupportedFuncs(withTempo);
  const bool tempoV3 = flags.tempoV3;
  const int first = draft.firstPc();
  for (std::size_t i = 0; i < draft.rows.size(); ++i) {
    const QorMidiEntry& e = draft.rows[i];
    const int row = static_cast<int>(i);
    // A text becomes an issue and nullopt adds nothing, so a row can collect several issues, in
    // the order of the calls below.
    const auto add = [&](K kind, std::optional<std::string> text) {
      if (text) issues.push_back({row, kind, std::move(*text)});
    };
    const auto when = [](bool condition, std::string text) {
      return condition ? std::optional<std::string>(std::move(text)) : std::nullopt;
    };
    const std::string n = funcName(e.func, tempoV3);
    add(K::invalid, invalidText(e, unsupported, flags, tempoV3));
    add(K::pcValue, when(e.type == kQorMidiPc && e.vcond != 0, "A Program Change has no value: set Value to \"any\""));
    add(K::presetRow,
        when(e.func == kPresetFunc, "A row cannot select presets: use \"Preset selection\" at the top (PC " +
                                        std::to_string(first) + "–" + std::to_string(first + 99) + " or CC 1)"));
    add(K::argRange, argRangeText(e, flags, tempoV3));
    add(K::reserved, reservedText(e, draft));
    // Function 21 is exempt: a row that ignores messages loses nothing when they do not arrive.
    // C48 in the built-in tables is such a row.
    add(K::channelMode,
        when(e.type == kQorMidiCc && e.func != 21 && e.hi > 119,
             "CC 120–127 never reach the map (MIDI keeps them for channel mode messages): use CC 0–119"));
    add(K::pcNoValue, pcNoValueText(e, tempoV3));
    add(K::needsUpdate,
        when(!flags.looperRecPlay && e.func == 8 && e.lo <= e.hi && spanOf(e) > 2,
             "Looper Rec / Play and Stop need Qor 1.0 on the pedal: this pedal does not have them yet and refuses "
             "the map. Update the pedal, or pick Rec / overdub, Play / stop or Clear"));
    add(K::noEffect, when(flags.unified && !flags.emberCrate && !flags.t2 && e.func == 22,
                          n + " is the Ember Crate EXP jack: the Cinder Vane takes the row but it does nothing here"));
    add(K::needsUpdate, when(!tempoV3 && (e.func == 24 || e.func == 25),
                             n + " needs the Qor with Sync per block (tempo v3) on the pedal: this pedal does not have "
                                 "it yet and refuses the map. Update the pedal, or pick another function"));
    add(K::duplicate, duplicateText(draft.rows, i));
    add(K::shadowed, shadowedText(draft.rows, i));
  }
  return issues;
}

std::vector<int> qorMidiRowFuncsOf(const QorMidiFuncFlags& flags) {
  const std::set<int> unsupported = qorMidiUnsupportedFuncs(flags);
  std::vector<int> funcs;
  // Newer functions go in behind 6, 16 and 19, so they are offered only where that function is.
  // With tempo v3 an Ember Crate list runs 6, 24, 25, 23, 7. Function 1 is absent because the
  // draft's preset mode handles it.
  for (const int func : kBaseFuncs) {
    if (unsupported.contains(func)) continue;
    funcs.push_back(func);
    if (func == 6) {
      if (flags.tempoV3) funcs.insert(funcs.end(), {24, 25});
      if (flags.emberCrate || (flags.unified && !unsupported.contains(23))) funcs.push_back(23);
    }
    if (func == 16 && flags.emberCrate) funcs.push_back(22);
    if (func == 19 && !unsupported.contains(26)) funcs.push_back(26);
  }
  return funcs;
}

std::vector<int> qorMidiRowFuncsFor(int type, const QorMidiFuncFlags& flags) {
  std::vector<int> funcs = flags.emberCrate || flags.tempoV3 || flags.t2 || flags.unified || flags.geqSlots
                               ? qorMidiRowFuncsOf(flags)
                               : kBaseFuncs;
  if (type == kQorMidiPc) {
    // Each choice of 9, 15 and 16 needs a value, which a Program Change lacks. 11 and 26 stay
    // because some of their choices work without one; pcNoValueText reports the others.
    std::erase_if(funcs, [](int f) { return f == 9 || f == 15 || f == 16 || f == 22 || f == 23; });
  }
  return funcs;
}

}  // namespace zumbralo
