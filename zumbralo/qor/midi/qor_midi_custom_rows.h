// What the Custom map editor's rows show, as pure functions of the draft, its issues and the
// pedal's function-set flags: the groups the rows stand under, each row's tone, its trigger and
// function texts, whether it offers a to number, the choices of every row picker, the row
// editor's captions and notes, and what a number field makes of a typed text. The views only lay
// these out, so every rule here is tested without widgets.
//   for (const auto& [group, rows] : qorMidiRowGroups(draft)) header(group), each(rows);
//   QorMidiNumberEdit edit = qorMidiNumberEdit("200", 0, 127);  // shows "127", reports 127
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zumbralo/qor/midi/qor_midi_custom.h"

namespace zumbralo {

// One choice of a row picker: what it reads and the value it reports.
struct QorMidiChoice {
  std::string label;
  int value = 0;

  bool operator==(const QorMidiChoice&) const = default;
};

// ---- the list ----

// For each group in its order, the indices of the rows whose function falls in it, in draft
// order; empty groups left out. Every row is in exactly one group (a function outside the table
// in the ignored one).
std::vector<std::pair<QorMidiGroup, std::vector<int>>> qorMidiRowGroups(const QorMidiCustomDraft& draft);

// None when no issue names the row; true when one of them is an error; false for warnings only.
std::optional<bool> qorMidiRowError(const std::vector<QorMidiIssue>& issues, int row);

enum class QorMidiRowTone { none, error, warning };
QorMidiRowTone qorMidiRowTone(const std::vector<QorMidiIssue>& issues, int row);

// The issues of one row: its errors, then its warnings, each in the list's order.
std::vector<QorMidiIssue> qorMidiRowIssues(const std::vector<QorMidiIssue>& issues, int row);

// "CC 20–23", and " · ch 2" after it when the row has a channel of its own.
std::string qorMidiTriggerText(const QorMidiEntry& entry);
// What the row does over its numbers.
std::string qorMidiFunctionText(const QorMidiEntry& entry, bool tempoV3);

// A caption over the row cells: its text and width (none: the width that is left).
struct QorMidiCaption {
  std::string text;
  std::optional<int> width;

  bool operator==(const QorMidiCaption&) const = default;
};
// The table layout's caption row; the last blank stands over the edit icon and the actions.
std::vector<QorMidiCaption> qorMidiTableCaptions();
// The inline rows' caption row.
std::vector<QorMidiCaption> qorMidiInlineCaptions();

// ---- the pickers ----

// Whether the row offers a to number: its function takes a range, or it spans several numbers.
bool qorMidiShowTo(const QorMidiEntry& entry, bool unifiedLike);

// "CC" 1, "PC" 2, "Note" 3.
std::vector<QorMidiChoice> qorMidiTypeChoices();

// The value kinds (by their index in QorMidiValueKind) with their short or long labels.
std::vector<QorMidiChoice> qorMidiValueChoices(const QorMidiEntry& entry, bool compact);
// A Program Change row without a value condition has nothing to choose.
bool qorMidiValueChoosable(const QorMidiEntry& entry);
// The value-condition byte a chosen kind gives: an exact value keeps the row's number, else 127.
int qorMidiValueByte(const QorMidiEntry& entry, QorMidiValueKind kind);

// The press types over the flags' two low bits.
std::vector<QorMidiChoice> qorMidiSwitchChoices(bool compact);
// What stands instead of the switch picker when the flags do not matter.
std::string qorMidiSwitchText(const QorMidiEntry& entry);

// The functions offered for the row, named; the row's own function first when it is not offered.
std::vector<QorMidiChoice> qorMidiFuncPickerChoices(const QorMidiEntry& entry, const QorMidiFuncFlags& flags);
// The arguments offered for the row, each labelled over the row's range; none where the picker is a
// plain "—" (no labels, or Select preset, whose preset follows from the number).
std::optional<std::vector<QorMidiChoice>> qorMidiArgPickerChoices(const QorMidiEntry& entry, bool tempoV3,
                                                                  bool looperRecPlay);

// ---- the row editor ----

// "PC 1–100 are reserved for the presets", "CC 1 is reserved for the presets", or none.
std::optional<std::string> qorMidiReservedNote(const QorMidiCustomDraft& draft, const QorMidiEntry& entry);
// "Numbers (from – to: one choice per number)" or "Number".
std::string qorMidiNumbersCaption(const QorMidiEntry& entry, bool unifiedLike);
// How many choices the numbers reach, and the reserved note.
std::string qorMidiNumbersNote(const QorMidiCustomDraft& draft, const QorMidiEntry& entry, bool unifiedLike,
                               bool tempoV3);
// "A Program Change has no value" on a PC row.
std::optional<std::string> qorMidiValueNote(const QorMidiEntry& entry);
// The caption of the argument field; none when the function has nothing to pick.
std::optional<std::string> qorMidiArgCaption(const QorMidiEntry& entry, bool tempoV3);

// ---- the number fields ----

// What a number field makes of its text after an edit.
struct QorMidiNumberEdit {
  // Whether the owner hears of it.
  bool report = false;
  // What it hears: the number, or none for an emptied field.
  std::optional<int> value;
  // The text the field shows instead of the typed one.
  std::optional<std::string> text;

  bool operator==(const QorMidiNumberEdit&) const = default;
};

// Empty: reported as none. Not a whole number, or below `min`: nothing (the text stays). Above
// `max`: the text becomes `max` and the number, within 0..127, is reported. Otherwise reported.
QorMidiNumberEdit qorMidiNumberEdit(std::string_view typed, int min, int max);
// The text a field shows when nobody has typed: the value, or nothing.
std::string qorMidiNumberCommitted(int value, bool showValue);
// The text a field takes when its value or show flag changed from outside, or none to keep the
// typed one: a shown value replaces a text that does not read as it; a hidden one clears it.
std::optional<std::string> qorMidiNumberSynced(std::string_view text, int value, bool showValue);

}  // namespace zumbralo
