/*
 * Turns a custom MIDI map's draft, its rows and its issues into the groups, labels, picker choices
 * and notes shown by a row list and a row editor. The functions keep no state between calls:
 * callers pass in the current entry, draft or issue list and get new values back. Issues are taken
 * as given, to be sorted by row and severity, while the offered functions and argument labels come
 * from the map's rule functions. The number field helpers cover typing, the text after a commit,
 * and bringing a field back in line with a value changed elsewhere.
 */
#include "zumbralo/qor/midi/qor_midi_custom_rows.h"

#include <algorithm>

#include <QString>

#include "zumbralo/model/editing_helpers.h"

namespace zumbralo {

namespace {

bool rowsOffer(const std::vector<int>& funcs, int func) {
  return std::find(funcs.begin(), funcs.end(), func) != funcs.end();
}

// Arguments a Program Change row is not offered: those that need a value.
bool rowsArgLeftOut(const QorMidiEntry& e, int k, bool looperRecPlay) {
  // The row's present choice stays listed even where it would be left out, so the picker can still
  // show what an odd row from a file holds.
  if (k == e.arg) return false;
  if (e.type == kQorMidiPc) {
    // For these functions every choice but the present one drops out.
    if (e.func == 9 || e.func == 15 || e.func == 16) return true;
    if (e.func == 11 && k >= 2) return true;
    if (e.func == 26 && k == 0) return true;
  }
  // This applies to every message type: choices 3 and 4 need a firmware with the looper's Rec /
  // Play and Stop.
  return e.func == 8 && k > 2 && !looperRecPlay;
}

}  // namespace

// ---- the list ----

std::vector<std::pair<QorMidiGroup, std::vector<int>>> qorMidiRowGroups(const QorMidiCustomDraft& draft) {
  std::vector<std::pair<QorMidiGroup, std::vector<int>>> groups;
  for (const QorMidiGroup group : kQorMidiGroups) {
    std::vector<int> rows;
    for (std::size_t i = 0; i < draft.rows.size(); ++i) {
      // Stores the index in `draft.rows`, not the place within the group, so it can go straight to
      // `withRow` or be matched with an issue's row.
      if (qorMidiGroupOf(draft.rows[i].func) == group) rows.push_back(static_cast<int>(i));
    }
    if (!rows.empty()) groups.emplace_back(group, std::move(rows));
  }
  return groups;
}

// Three results: empty when the row has no issue, false when it has only warnings, true as soon as
// one error is found. Row -1 asks about the whole map.
std::optional<bool> qorMidiRowError(const std::vector<QorMidiIssue>& issues, int row) {
  std::optional<bool> error;
  for (const QorMidiIssue& issue : issues) {
    if (issue.row != row) continue;
    if (isError(issue.kind)) return true;
    // A warning doesn't end the search, because an error may still follow for the same row.
    error = false;
  }
  return error;
}

QorMidiRowTone qorMidiRowTone(const std::vector<QorMidiIssue>& issues, int row) {
  const std::optional<bool> error = qorMidiRowError(issues, row);
  if (!error) return QorMidiRowTone::none;
  return *error ? QorMidiRowTone::error : QorMidiRowTone::warning;
}

std::vector<QorMidiIssue> qorMidiRowIssues(const std::vector<QorMidiIssue>& issues, int row) {
  std::vector<QorMidiIssue> of;
  // Two passes put errors first and keep the given order within errors and within warnings.
  for (const bool errors : {true, false}) {
    for (const QorMidiIssue& issue : issues) {
      if (issue.row == row && isError(issue.kind) == errors) of.push_back(issue);
    }
  }
  return of;
}

std::string qorMidiTriggerText(const QorMidiEntry& entry) {
  std::string text = qorMidiNumbersLabel(entry);
  if (entry.channel != 0) text += " · ch " + std::to_string(entry.channel);
  return text;
}

std::string qorMidiFunctionText(const QorMidiEntry& entry, bool tempoV3) { return qorMidiEntryLabel(entry, tempoV3); }

std::vector<QorMidiCaption> qorMidiTableCaptions() {
  return {{"#", 30}, {"Trigger", 118}, {"Value", 56}, {"Function", std::nullopt}, {"Switch", 92}, {"", 76}};
}

std::vector<QorMidiCaption> qorMidiInlineCaptions() {
  return {{"#", 28},      {"Trigger", 90},   {"Number (– to)", 120}, {"Channel", 156},
          {"Value", 98},  {"Function", 192}, {"Which", 192},         {"Switch", 120}};
}

// ---- the pickers ----

bool qorMidiShowTo(const QorMidiEntry& entry, bool unifiedLike) {
  // A row whose function takes no range still shows its upper number when that differs from the
  // lower one, so a leftover range such as 5–9 stays visible.
  return qorMidiFuncTakesRange(entry.func, unifiedLike) || entry.hi != entry.lo;
}

std::vector<QorMidiChoice> qorMidiTypeChoices() { return {{"CC", kQorMidiCc}, {"PC", kQorMidiPc}, {"Note", kQorMidiNote}}; }

std::vector<QorMidiChoice> qorMidiValueChoices(const QorMidiEntry& entry, bool compact) {
  const std::string any = entry.type == kQorMidiPc ? "—" : compact ? "any" : "Any value";
  return {{any, static_cast<int>(QorMidiValueKind::any)},
          {"≥ 64", static_cast<int>(QorMidiValueKind::high)},
          {"< 64", static_cast<int>(QorMidiValueKind::low)},
          {compact ? "= n" : "Exactly…", static_cast<int>(QorMidiValueKind::exact)}};
}

bool qorMidiValueChoosable(const QorMidiEntry& entry) {
  // A Program Change row is locked only once its condition is "any". One that still carries
  // another condition stays choosable, so it can be set back.
  return !(entry.type == kQorMidiPc && qorMidiValueKindOf(entry.vcond) == QorMidiValueKind::any);
}

int qorMidiValueByte(const QorMidiEntry& entry, QorMidiValueKind kind) {
  switch (kind) {
    case QorMidiValueKind::any: return 0;
    case QorMidiValueKind::high: return 1;
    case QorMidiValueKind::low: return 2;
    case QorMidiValueKind::exact:
      // Exact conditions are 128 plus the number. A row already at 133 keeps its 5 and gives 133
      // again; one coming from another kind starts at 127, which gives 255.
      return 128 + (qorMidiValueKindOf(entry.vcond) == QorMidiValueKind::exact ? (entry.vcond & 0x7F) : 127);
  }
  return 0;
}

std::vector<QorMidiChoice> qorMidiSwitchChoices(bool compact) {
  return {{compact ? "≥ 64 on" : "≥ 64 on · < 64 off", 0},
          {compact ? "toggle" : "Toggle on each press", 1},
          {compact ? "momentary" : "Momentary (held = on)", 2}};
}

std::string qorMidiSwitchText(const QorMidiEntry& entry) {
  // The test relies on `qorMidiSwitchLabel` returning exactly this dash for a row without a
  // switch, so both texts must change together. CC and Note rows get the dash here whatever their
  // function.
  return entry.type == kQorMidiPc && qorMidiSwitchLabel(entry) != "—" ? "press = toggle" : "—";
}

std::vector<QorMidiChoice> qorMidiFuncPickerChoices(const QorMidiEntry& entry, const QorMidiFuncFlags& flags) {
  const std::vector<int> offered = qorMidiRowFuncsFor(entry.type, flags);
  std::vector<QorMidiChoice> choices;
  const auto named = [&](int func) {
    const std::optional<std::string> name = qorMidiFuncName(func, flags.tempoV3);
    return name ? *name : "F" + std::to_string(func) + " (unknown)";
  };
  // A function that isn't offered for this type or firmware goes first, so the row's present
  // function has an entry; one without a name reads like "F99 (unknown)".
  if (!rowsOffer(offered, entry.func)) choices.push_back({named(entry.func), entry.func});
  for (const int func : offered) choices.push_back({named(func), func});
  return choices;
}

// Each label names the first and last choice the row's numbers would reach. With five choices and
// numbers 5–7 (w = 2), choice 2 reads "third … fifth", choice 3 runs past the end and reads
// "fourth … fifth (shortens the range)", and choice 4 shows only the fifth with that note. Choices
// can be left out or put in front, so use a choice's number, not its position in the list.
std::optional<std::vector<QorMidiChoice>> qorMidiArgPickerChoices(const QorMidiEntry& entry, bool tempoV3,
                                                                  bool looperRecPlay) {
  const std::vector<std::string> labels = qorMidiArgLabels(entry.func, tempoV3);
  if (labels.empty() || entry.func == 1) return std::nullopt;
  const int n = static_cast<int>(labels.size());
  const int w = entry.hi - entry.lo;
  std::vector<QorMidiChoice> choices;
  if (entry.arg >= n) choices.push_back({"#" + std::to_string(entry.arg), entry.arg});
  for (int k = 0; k < n; ++k) {
    if (rowsArgLeftOut(entry, k, looperRecPlay)) continue;
    const std::string& first = labels[static_cast<std::size_t>(k)];
    std::string label;
    // An inverted range counts as a single number. This must come before the `k + w` lookup, which
    // a negative width could take below index 0.
    if (w <= 0) {
      label = first;
    } else if (k + w < n) {
      label = first + " … " + labels[static_cast<std::size_t>(k + w)];
    } else if (k == n - 1) {
      label = first + " (shortens the range)";
    } else {
      label = first + " … " + labels.back() + " (shortens the range)";
    }
    choices.push_back({label, k});
  }
  return choices;
}

// ---- the row editor ----

std::optional<std::string> qorMidiReservedNote(const QorMidiCustomDraft& draft, const QorMidiEntry& entry) {
  // The first PC is the draft's option bit 0, as the preset selection itself reads it.
  if (draft.presetMode == QorMidiPresetMode::pc && entry.type == kQorMidiPc) {
    // The option bit gives 0–99 or 1–100. The note depends on the row's type alone, so it appears
    // even when the row's own numbers lie outside that span.
    const int f = draft.firstPc();
    return "PC " + std::to_string(f) + "–" + std::to_string(f + 99) + " are reserved for the presets";
  }
  if (draft.presetMode == QorMidiPresetMode::cc1 && entry.type == kQorMidiCc) return "CC 1 is reserved for the presets";
  return std::nullopt;
}

std::string qorMidiNumbersCaption(const QorMidiEntry& entry, bool unifiedLike) {
  return qorMidiShowTo(entry, unifiedLike) ? "Numbers (from – to: one choice per number)" : "Number";
}

std::string qorMidiNumbersNote(const QorMidiCustomDraft& draft, const QorMidiEntry& entry, bool unifiedLike,
                               bool tempoV3) {
  const std::string choices = qorMidiChoicesText(entry, unifiedLike, tempoV3);
  std::string note;
  if (!qorMidiShowTo(entry, unifiedLike) || entry.func == 21) {
    note = choices;
  } else {
    const int m = qorMidiMaxHi(entry, unifiedLike);
    // With lo 5 and a highest possible hi of 9 this is 5, giving "Up to 5 numbers: …".
    const int count = m - entry.lo + 1;
    note = "Up to " + std::to_string(count) + " number" + (entry.lo == m ? "" : "s") + ": " + choices;
  }
  if (const std::optional<std::string> reserved = qorMidiReservedNote(draft, entry)) note += " · " + *reserved;
  return note;
}

std::optional<std::string> qorMidiValueNote(const QorMidiEntry& entry) {
  if (entry.type == kQorMidiPc) return "A Program Change has no value";
  return std::nullopt;
}

std::optional<std::string> qorMidiArgCaption(const QorMidiEntry& entry, bool tempoV3) {
  if (qorMidiArgLabels(entry.func, tempoV3).empty()) return std::nullopt;
  return entry.hi - entry.lo + 1 > 1 ? "Which (from the first number on)" : "Which";
}

// ---- the number fields ----

QorMidiNumberEdit qorMidiNumberEdit(std::string_view typed, int min, int max) {
  const std::string trimmed = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())).trimmed().toStdString();
  // An emptied field is reported with no value, which sets it apart from text that isn't a number.
  if (trimmed.empty()) return {.report = true, .value = std::nullopt, .text = std::nullopt};
  const std::optional<int> n = parsePlainInteger(trimmed);
  if (!n) return {};
  if (*n > max) return {.report = true, .value = std::clamp(*n, 0, 127), .text = std::to_string(max)};
  if (*n >= min) return {.report = true, .value = *n, .text = std::nullopt};
  // A number below the minimum gives the default edit, as it may be half typed: with a minimum of
  // 10, "1" can still become "12".
  return {};
}

std::string qorMidiNumberCommitted(int value, bool showValue) { return showValue ? std::to_string(value) : ""; }

// Returns the text to put in the field, or nothing to leave it alone. Text that already reads as
// the value is kept as typed, so the field isn't rewritten under the user.
std::optional<std::string> qorMidiNumberSynced(std::string_view text, int value, bool showValue) {
  const std::optional<int> read = parsePlainInteger(text);
  const bool readsAsValue = read && *read == value;
  if (showValue) {
    if (readsAsValue) return std::nullopt;
    return std::to_string(value);
  }
  // With the value hidden, only text that disagrees with it is cleared; an empty field needs no
  // change.
  if (!text.empty() && !readsAsValue) return std::string();
  return std::nullopt;
}

}  // namespace zumbralo
