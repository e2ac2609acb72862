// The Custom MIDI map as the editor works on it, and the rules the pedal checks it by.
//
// The draft keeps the preset selection (one per map: PC first..first+99, or the value of CC 1)
// apart from the other rows, because the user picks it at the top of the editor instead of writing
// a row for it; `entries()` puts it first again for the pedal and for files. Edits on single rows,
// and the texts that explain a row (its choices, what each number does, a fitted range, the switch
// and value columns), are pure functions.
//
// The rules: `qorMidiCheckTable` is the pedal's acceptance of a written map (status 0 taken, 6
// refused; the virtual pedal answers with it), `qorMidiCustomIssues` explains each row the pedal
// would refuse (errors) or take without doing what the user expects (warnings), and
// `qorMidiRowFuncsFor` lists the functions the row editor offers. All of them depend on what the
// pedal and its firmware have, given as QorMidiFuncFlags.
//
// Nothing here fails on odd rows: they are what the issues are for. Only an index outside the
// draft's rows is refused (RangeError).
//   QorMidiCustomDraft draft = QorMidiCustomDraft::fromTable(table).addRow(draft.newRow());
//   for (const QorMidiIssue& issue : qorMidiCustomIssues(draft, flags)) show(issue);
#pragma once

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/qor/midi/qor_midi_protocol.h"

namespace zumbralo {

// How presets are selected, in this order.
enum class QorMidiPresetMode { none, pc, cc1 };
// A row's value condition as the editor offers it, in this order.
enum class QorMidiValueKind { any, high, low, exact };

// "none", "pc", "cc1"
std::string name(QorMidiPresetMode mode);

struct QorMidiCustomDraft {
  // Cut to 10 characters where it comes from a file or a map kind.
  std::string name = "Custom";
  // Bit 0: PC 1..100 select the presets (else 0..99); bit 1: level range 0..127. Nothing else.
  int options = 0;
  QorMidiPresetMode presetMode = QorMidiPresetMode::none;
  // 0 the pedal's MIDI channel, 1..16.
  int presetChannel = 0;
  // Every entry but the preset selection, in table order.
  std::vector<QorMidiEntry> rows;

  // The first preset selection of the table's form (PC first..first+99 with arg 0, or CC 1 with
  // arg 0 and any value) becomes the preset mode; every other entry a row. `options` defaults to
  // the table's.
  static QorMidiCustomDraft fromTable(const QorMidiTable& table, std::string name = "Custom",
                                      std::optional<int> options = std::nullopt);
  // The same options, preset selection (channel only when there is one) and rows as the table;
  // the name is not compared.
  bool sameAs(const QorMidiTable& table) const;

  int firstPc() const { return options & 1; }
  // The entry the preset selection writes, or none.
  std::optional<QorMidiEntry> presetEntry() const;
  // The preset selection (when there is one) followed by the rows: what the pedal and files get.
  std::vector<QorMidiEntry> entries() const;
  int entryCount() const;
  // The pedal holds 64 entries.
  bool full() const { return entryCount() >= kQorMidiMaxEntries; }

  // Unchanged when full.
  QorMidiCustomDraft addRow(const QorMidiEntry& entry) const;
  QorMidiCustomDraft withRow(int index, const QorMidiEntry& entry) const;
  QorMidiCustomDraft removeRow(int index) const;
  // A copy of the row right after it; unchanged when full.
  QorMidiCustomDraft duplicateRow(int index) const;
  // A proposal (not added): Tap tempo on the lowest CC 0..118 no CC row uses (CC 1 counts as used
  // in cc1 mode), else CC 119.
  QorMidiEntry newRow() const;

  bool operator==(const QorMidiCustomDraft&) const = default;
};

// Edits of one row.
struct QorMidiEntryEdit {
  // func = f, arg 0; flags 0 too unless they matter for the result.
  static QorMidiEntry withFunc(const QorMidiEntry& entry, int func);
  // The range keeps its width until it reaches 127; an inverted range becomes n..n.
  static QorMidiEntry withLo(const QorMidiEntry& entry, int lo);
  // A Program Change has no value condition and no press type.
  static QorMidiEntry withType(const QorMidiEntry& entry, int type);
};

// ---- what a row does, in words ----
// `unifiedLike`: an Ember Crate, or firmware with the one set of MIDI functions (function 20 then
// has five choices).

int qorMidiFuncChoices(int func, bool unifiedLike);
bool qorMidiFuncTakesRange(int func, bool unifiedLike);
// The highest hi the row's function leaves room for from its arg.
int qorMidiMaxHi(const QorMidiEntry& entry, bool unifiedLike);
// "CC 5" or "CC 5–9".
std::string qorMidiNumbersLabel(const QorMidiEntry& entry);
QorMidiValueKind qorMidiValueKindOf(int vcond);
std::string qorMidiValueLabel(const QorMidiEntry& entry);
bool qorMidiFlagsMatter(const QorMidiEntry& entry);
std::string qorMidiSwitchLabel(const QorMidiEntry& entry);
// The short labels of a function's choices; empty for functions without them.
std::vector<std::string> qorMidiArgLabels(int func, bool tempoV3);
std::string qorMidiChoicesText(const QorMidiEntry& entry, bool unifiedLike, bool tempoV3);
// "CC 5 → Tap tempo, CC 6 → …"; the first and last number only beyond three.
std::string qorMidiRowPreview(const QorMidiEntry& entry, bool unifiedLike, bool tempoV3);
// The row with its arg and range cut to the function's choices, and the note that says so when its
// range got shorter.
std::pair<QorMidiEntry, std::optional<std::string>> qorMidiFitRange(const QorMidiEntry& entry, bool unifiedLike,
                                                                    bool tempoV3);

// ---- the rules ----

// What the connected pedal and its firmware have.
struct QorMidiFuncFlags {
  // A Torvane 2.
  bool t2 = false;
  // The four Global EQ slots (function 26).
  bool geqSlots = false;
  // The Ember Crate's Freeze by MIDI (function 17).
  bool ecFreeze = false;
  // The EXP A–D functions.
  bool ecPedals = false;
  // An Ember Crate.
  bool emberCrate = false;
  // Sync per block (functions 24, 25).
  bool tempoV3 = true;
  // The one set of MIDI functions of the Cinder Vane and the Ember Crate.
  bool unified = false;
  // The looper's Rec / Play and Stop (function 8, choices 3 and 4).
  bool looperRecPlay = true;

  bool unifiedLike() const { return emberCrate || unified; }
};

// Errors first: a kind is an error below `duplicate`.
enum class QorMidiIssueKind {
  invalid,
  pcValue,
  presetRow,
  argRange,
  reserved,
  tooMany,
  duplicate,
  shadowed,
  channelMode,
  pcNoValue,
  needsUpdate,
  noEffect
};

// "invalid", "pcValue", …
std::string name(QorMidiIssueKind kind);
bool isError(QorMidiIssueKind kind);

struct QorMidiIssue {
  // Index in the draft's rows; -1 for the whole map.
  int row = 0;
  QorMidiIssueKind kind = QorMidiIssueKind::invalid;
  std::string text;

  // "row 2 duplicate: …"
  std::string toString() const;

  bool operator==(const QorMidiIssue&) const = default;
};

// The functions the firmware refuses.
std::set<int> qorMidiUnsupportedFuncs(const QorMidiFuncFlags& flags);
// The status the pedal answers a commit of this map with: 0 taken, 6 refused.
int qorMidiCheckTable(const std::vector<QorMidiEntry>& entries, int options, const QorMidiFuncFlags& flags);
// The map's issues: too many entries first, then each row's in row order.
std::vector<QorMidiIssue> qorMidiCustomIssues(const QorMidiCustomDraft& draft, const QorMidiFuncFlags& flags);
// The functions offered for a row, in the editor's order; function 1 never (presets are selected
// at the top).
std::vector<int> qorMidiRowFuncsOf(const QorMidiFuncFlags& flags);
// The same for a row of that type; a Program Change row is offered no function that needs a value.
std::vector<int> qorMidiRowFuncsFor(int type, const QorMidiFuncFlags& flags);

}  // namespace zumbralo
