// The rules behind the Custom map editor's rows, without widgets: groups, tones, texts, every
// picker's choices, the row editor's notes and the number fields' reading of typed text.

#include "zumbralo/qor/midi/qor_midi_custom_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/editing_helpers.h"

namespace zumbralo::custom_rows_test {
namespace {

// The parameters are not in the order of the struct: channel moves up behind type, and vcond goes
// in front of func. They are all int, so swapped arguments compile. The cast in b is needed
// because braces refuse to narrow an int, and it wraps numbers above 255.
QorMidiEntry entry(int type, int lo, int hi, int func, int arg = 0, int vcond = 0, int channel = 0, int flags = 0) {
  const auto b = [](int v) { return static_cast<std::uint8_t>(v); };
  return {b(type), b(channel), b(lo), b(hi), b(vcond), b(func), b(arg), b(flags)};
}

// The default mode none reserves no trigger for the presets, so a test that is not about presets
// gets no reserved note. Draft fields not set here keep their defaults.
QorMidiCustomDraft draftWith(std::vector<QorMidiEntry> rows, QorMidiPresetMode mode = QorMidiPresetMode::none,
                             int options = 0) {
  QorMidiCustomDraft draft;
  draft.options = options;
  draft.presetMode = mode;
  draft.rows = std::move(rows);
  return draft;
}

// Keeps the picker's order, so comparing the labels also checks the position of each choice.
std::vector<std::string> labelsOf(const std::vector<QorMidiChoice>& choices) {
  std::vector<std::string> labels;
  for (const QorMidiChoice& c : choices) labels.push_back(c.label);
  return labels;
}

// The numbers behind the labels. They need their own check, since a label can be right while the
// number it stands for is wrong.
std::vector<int> valuesOf(const std::vector<QorMidiChoice>& choices) {
  std::vector<int> values;
  for (const QorMidiChoice& c : choices) values.push_back(c.value);
  return values;
}

// row is the position in the draft, counted from 0; -1 is an issue that belongs to no single row.
// Tests that don't look at the text leave it at "x".
QorMidiIssue issue(int row, QorMidiIssueKind kind, std::string text = "x") { return {row, kind, std::move(text)}; }

// ---- the list ----

TEST(QorMidiRowRules, GroupsFollowTheGroupOrderAndKeepDraftNumbers) {
  // Tuner, Bank − / +, Ignored: PRESETS with #2, TUNER with #1, then the ignored group with #3.
  const auto groups = qorMidiRowGroups(draftWith({entry(kQorMidiCc, 1, 1, 4), entry(kQorMidiCc, 2, 2, 2),
                                                  entry(kQorMidiCc, 3, 3, 21)}));
  // Asserted because the groups are indexed next. The members are draft positions from 0, so row
  // #2 of the list appears as 1.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (std::pair{QorMidiGroup::presets, std::vector{1}}));
  EXPECT_EQ(groups[1], (std::pair{QorMidiGroup::tuner, std::vector{0}}));
  EXPECT_EQ(groups[2], (std::pair{QorMidiGroup::ignored, std::vector{2}}));

  // One row in every group, written in reverse group order, plus functions outside the table and a
  // row of type 0: every row lands in exactly one group.
  const std::vector<int> funcs = {18, 22, 26, 9, 23, 4, 3, 0, 27, 21, 16};
  std::vector<QorMidiEntry> rows;
  // Row i has function funcs[i] on CC i, so the expected members can be read back: position 6 is
  // function 3 under presets, position 4 is function 23 under tempo. The type 0 row comes last, at
  // position 11.
  for (std::size_t i = 0; i < funcs.size(); ++i) rows.push_back(entry(kQorMidiCc, int(i), int(i), funcs[i]));
  rows.push_back(entry(0, 40, 40, 5));
  const auto all = qorMidiRowGroups(draftWith(rows));
  // Taking the pairs apart lets a failure show whether the order of the groups or their members
  // went wrong.
  std::vector<QorMidiGroup> order;
  std::vector<std::vector<int>> members;
  for (const auto& [group, of] : all) {
    order.push_back(group);
    members.push_back(of);
  }
  EXPECT_EQ(order, (std::vector<QorMidiGroup>{QorMidiGroup::presets, QorMidiGroup::tuner, QorMidiGroup::tempo,
                                              QorMidiGroup::looper, QorMidiGroup::effects, QorMidiGroup::levels,
                                              QorMidiGroup::pedals, QorMidiGroup::ignored}));
  // Inside a group the draft order stays: levels lists 1 before 10, though their functions are 22
  // and 16.
  EXPECT_EQ(members, (std::vector<std::vector<int>>{{6}, {5}, {4, 11}, {3}, {2}, {1, 10}, {0}, {7, 8, 9}}))
      << "function 0 and 27 are ignored; the type 0 row (Tap tempo) is listed too";
  // The presets chosen by the mode are no row of the draft, so a draft without rows has no group,
  // not even presets.
  EXPECT_TRUE(qorMidiRowGroups(draftWith({}, QorMidiPresetMode::pc)).empty());
}

TEST(QorMidiRowRules, ToneFollowsTheWorstIssueOfTheRow) {
  const std::vector<QorMidiIssue> issues = {issue(0, QorMidiIssueKind::duplicate, "w1"),
                                            issue(0, QorMidiIssueKind::invalid, "e1"),
                                            issue(0, QorMidiIssueKind::shadowed, "w2"),
                                            issue(1, QorMidiIssueKind::channelMode),
                                            issue(1, QorMidiIssueKind::noEffect),
                                            issue(-1, QorMidiIssueKind::tooMany)};
  // Three answers in an optional: true for a row with an error, false for a row with warnings
  // alone, nullopt for a row without issues. Code that tests it as a plain condition would take
  // the false of a warning for an error.
  EXPECT_EQ(qorMidiRowError(issues, 0), true);
  EXPECT_EQ(qorMidiRowError(issues, 1), false);
  EXPECT_EQ(qorMidiRowError(issues, 2), std::nullopt);
  EXPECT_EQ(qorMidiRowTone(issues, 0), QorMidiRowTone::error);
  EXPECT_EQ(qorMidiRowTone(issues, 1), QorMidiRowTone::warning);
  EXPECT_EQ(qorMidiRowTone(issues, 2), QorMidiRowTone::none);
  // The error first, though a warning came before it in the list.
  std::vector<std::string> texts;
  for (const QorMidiIssue& i : qorMidiRowIssues(issues, 0)) texts.push_back(i.text);
  // Moving the error forward does not disturb the rest: w1 and w2 keep the order they had in the
  // list.
  EXPECT_EQ(texts, (std::vector<std::string>{"e1", "w1", "w2"}));
  // Every error kind is an error.
  for (const QorMidiIssueKind kind : {QorMidiIssueKind::invalid, QorMidiIssueKind::pcValue,
                                      QorMidiIssueKind::presetRow, QorMidiIssueKind::argRange,
                                      QorMidiIssueKind::reserved, QorMidiIssueKind::tooMany}) {
    // The warning stands first, so a result taken from the row's first issue alone would be false
    // here.
    EXPECT_EQ(qorMidiRowError({issue(3, QorMidiIssueKind::needsUpdate), issue(3, kind)}, 3), true) << name(kind);
  }
}

// The trigger text shows one number when lo equals hi and a range otherwise, and it names the
// channel when that is not 0. The flag of the function text selects the tempo v3 wording.
TEST(QorMidiRowRules, TriggerAndFunctionTexts) {
  EXPECT_EQ(qorMidiTriggerText(entry(kQorMidiCc, 20, 23, 12)), "CC 20–23");
  EXPECT_EQ(qorMidiTriggerText(entry(kQorMidiCc, 20, 23, 12, 0, 0, 2)), "CC 20–23 · ch 2");
  EXPECT_EQ(qorMidiTriggerText(entry(kQorMidiNote, 60, 60, 5, 0, 0, 16)), "Note 60 · ch 16");
  EXPECT_EQ(qorMidiFunctionText(entry(kQorMidiCc, 20, 20, 12, 7), false), "DLY on / off");
  EXPECT_EQ(qorMidiFunctionText(entry(kQorMidiCc, 20, 20, 6, 1), true), "Tap + note 1/8D (DLY)");
}

// nullopt marks the one column without a fixed width; the other five of the table add up to 372.
// In the inline editor each column has a width, 996 together.
TEST(QorMidiRowRules, CaptionWidths) {
  EXPECT_EQ(qorMidiTableCaptions(),
            (std::vector<QorMidiCaption>{{"#", 30}, {"Trigger", 118}, {"Value", 56}, {"Function", std::nullopt},
                                         {"Switch", 92}, {"", 76}}));
  EXPECT_EQ(qorMidiInlineCaptions(),
            (std::vector<QorMidiCaption>{{"#", 28}, {"Trigger", 90}, {"Number (– to)", 120}, {"Channel", 156},
                                         {"Value", 98}, {"Function", 192}, {"Which", 192}, {"Switch", 120}}));
}

// ---- the pickers ----

TEST(QorMidiRowRules, ShowToForRangeFunctionsAndRowsThatSpan) {
  // The second argument stands for the unified set of footswitch modes. It changes the answer for
  // function 20: one action without it, a range with it.
  EXPECT_TRUE(qorMidiShowTo(entry(kQorMidiCc, 20, 20, 12), false)) << "Block on / off takes a range";
  EXPECT_FALSE(qorMidiShowTo(entry(kQorMidiCc, 20, 20, 5), false)) << "Tap tempo is one action";
  // Numbers 20 to 22 are more than Tap tempo takes. Without the field, the upper end of such a row
  // could be neither seen nor changed.
  EXPECT_TRUE(qorMidiShowTo(entry(kQorMidiCc, 20, 22, 5), false)) << "but a row that spans keeps its to";
  EXPECT_FALSE(qorMidiShowTo(entry(kQorMidiCc, 20, 20, 20), false));
  EXPECT_TRUE(qorMidiShowTo(entry(kQorMidiCc, 20, 20, 20), true)) << "five footswitch modes with the unified set";
}

TEST(QorMidiRowRules, TypeValueAndSwitchChoices) {
  EXPECT_EQ(labelsOf(qorMidiTypeChoices()), (std::vector<std::string>{"CC", "PC", "Note"}));
  // These are the type bytes as an entry stores them, not positions in the picker.
  EXPECT_EQ(valuesOf(qorMidiTypeChoices()), (std::vector{1, 2, 3}));

  const QorMidiEntry ccRow = entry(kQorMidiCc, 20, 20, 4);
  const QorMidiEntry pcRow = entry(kQorMidiPc, 20, 20, 4);
  EXPECT_EQ(labelsOf(qorMidiValueChoices(ccRow, true)), (std::vector<std::string>{"any", "≥ 64", "< 64", "= n"}));
  EXPECT_EQ(labelsOf(qorMidiValueChoices(ccRow, false)),
            (std::vector<std::string>{"Any value", "≥ 64", "< 64", "Exactly…"}));
  EXPECT_EQ(qorMidiValueChoices(pcRow, false)[0].label, "—");
  // The values name the kind of condition and are not the byte in the row: kind 3 is "exact", but
  // its byte is 0x80 plus a number. qorMidiValueByte makes that step.
  EXPECT_EQ(valuesOf(qorMidiValueChoices(ccRow, true)), (std::vector{0, 1, 2, 3}));
  EXPECT_TRUE(qorMidiValueChoosable(ccRow));
  EXPECT_FALSE(qorMidiValueChoosable(pcRow)) << "a Program Change has no value to test";
  EXPECT_TRUE(qorMidiValueChoosable(entry(kQorMidiPc, 20, 20, 4, 0, 1))) << "but a PC row with a condition can lose it";

  // The byte of each kind: an exact value keeps its number, else 127.
  EXPECT_EQ(qorMidiValueByte(ccRow, QorMidiValueKind::any), 0);
  EXPECT_EQ(qorMidiValueByte(ccRow, QorMidiValueKind::high), 1);
  EXPECT_EQ(qorMidiValueByte(ccRow, QorMidiValueKind::low), 2);
  // 255 is 0x80 | 127, used when the row had no exact number before. In the next check 0x85 holds
  // an exact 5 and comes back unchanged.
  EXPECT_EQ(qorMidiValueByte(ccRow, QorMidiValueKind::exact), 255);
  EXPECT_EQ(qorMidiValueByte(entry(kQorMidiCc, 20, 20, 4, 0, 0x85), QorMidiValueKind::exact), 0x85);

  EXPECT_EQ(labelsOf(qorMidiSwitchChoices(true)), (std::vector<std::string>{"≥ 64 on", "toggle", "momentary"}));
  EXPECT_EQ(labelsOf(qorMidiSwitchChoices(false)),
            (std::vector<std::string>{"≥ 64 on · < 64 off", "Toggle on each press", "Momentary (held = on)"}));
  // A Program Change has no value that could tell on from off, so function 4 shows a fixed text in
  // place of the choices. Function 5 shows a dash on PC and CC alike.
  EXPECT_EQ(qorMidiSwitchText(pcRow), "press = toggle") << "a PC of a function whose press type matters on a CC";
  EXPECT_EQ(qorMidiSwitchText(entry(kQorMidiPc, 20, 20, 5)), "—");
  EXPECT_EQ(qorMidiSwitchText(entry(kQorMidiCc, 20, 20, 5)), "—");
}

TEST(QorMidiRowRules, FunctionChoicesPutAnUnofferedFunctionFirst) {
  QorMidiFuncFlags flags;
  flags.tempoV3 = true;
  const auto ccChoices = qorMidiFuncPickerChoices(entry(kQorMidiCc, 1, 1, 5), flags);
  // Function 5 is offered for a CC, so nothing is put in front and the picker equals the plain
  // list. That also fixes index 4, where the label of function 6 is read with and without tempo
  // v3.
  EXPECT_EQ(valuesOf(ccChoices), qorMidiRowFuncsFor(kQorMidiCc, flags));
  ASSERT_GT(ccChoices.size(), 4u);
  EXPECT_EQ(ccChoices[4].label, "Tap + note (DLY)") << "function 6 with tempo v3";
  flags.tempoV3 = false;
  EXPECT_EQ(qorMidiFuncPickerChoices(entry(kQorMidiCc, 1, 1, 5), flags)[4].label, "Tap + division");

  // Volume on a PC row, read from the pedal: not offered, so shown first.
  const auto pcChoices = qorMidiFuncPickerChoices(entry(kQorMidiPc, 1, 1, 15), flags);
  EXPECT_EQ(pcChoices[0], (QorMidiChoice{"Volume", 15}));
  const std::vector<int> pcValues = valuesOf(pcChoices);
  // The function put in front must appear once. A count of 2 would mean that it was also among the
  // offered ones.
  EXPECT_EQ(std::count(pcValues.begin(), pcValues.end(), 15), 1);
  // A function number without a name still gets an entry, labelled with its number, so the row
  // shows what it holds.
  EXPECT_EQ(qorMidiFuncPickerChoices(entry(kQorMidiCc, 1, 1, 40), flags)[0], (QorMidiChoice{"F40 (unknown)", 40}));
  EXPECT_EQ(qorMidiFuncPickerChoices(entry(kQorMidiCc, 1, 1, 1), flags)[0], (QorMidiChoice{"Select preset", 1}));
}

// labels set to nullopt means that there is no picker at all, which is not the same as an empty
// list; values is then not compared.
TEST(QorMidiRowRules, ArgumentChoices) {
  struct Case {
    const char* what;
    QorMidiEntry row;
    bool looperRecPlay;
    std::optional<std::vector<std::string>> labels;
    std::vector<int> values;
  };
  // An argument that would not be offered stays in the picker while the row uses it. One with a
  // label takes its place in number order, such as 0 on the Global EQ row or 4 on the looper row.
  // One without a label goes first under its number, as "#3" does. For a range, each choice shows
  // the first and last label it would cover.
  const std::vector<Case> cases = {
      {"Tap tempo has no choices", entry(kQorMidiCc, 1, 1, 5), true, std::nullopt, {}},
      {"Select preset follows from the number", entry(kQorMidiPc, 0, 99, 1), true, std::nullopt, {}},
      {"Global EQ slot on a PC: slots 1-4 only", entry(kQorMidiPc, 1, 1, 26, 2), true,
       std::vector<std::string>{"Slot 1", "Slot 2", "Slot 3", "Slot 4"}, {1, 2, 3, 4}},
      {"a PC row on argument 0 keeps it", entry(kQorMidiPc, 1, 1, 26, 0), true,
       std::vector<std::string>{"By value (0–3 = slot 1–4)", "Slot 1", "Slot 2", "Slot 3", "Slot 4"}, {0, 1, 2, 3, 4}},
      {"the looper without Rec / Play", entry(kQorMidiCc, 1, 1, 8), false,
       std::vector<std::string>{"Rec / overdub", "Play / stop", "Clear"}, {0, 1, 2}},
      {"a looper row on Stop keeps it", entry(kQorMidiCc, 1, 1, 8, 4), false,
       std::vector<std::string>{"Rec / overdub", "Play / stop", "Clear", "Stop"}, {0, 1, 2, 4}},
      {"the looper with Rec / Play", entry(kQorMidiCc, 1, 1, 8), true,
       std::vector<std::string>{"Rec / overdub", "Play / stop", "Clear", "Rec / Play", "Stop"}, {0, 1, 2, 3, 4}},
      {"Drum on a PC: window and play only", entry(kQorMidiPc, 1, 1, 11), true,
       std::vector<std::string>{"Window", "Play / stop"}, {0, 1}},
      {"Volume on a PC: only its own", entry(kQorMidiPc, 1, 1, 15, 1), true, std::vector<std::string>{"Preset"}, {1}},
      {"an argument past the labels", entry(kQorMidiCc, 1, 1, 14, 3), true,
       std::vector<std::string>{"#3", "SC1", "SC2", "BASE"}, {3, 0, 1, 2}},
      {"a range of two Sync rows", entry(kQorMidiCc, 1, 2, 24), true,
       std::vector<std::string>{"DLY … FX1", "FX1 … FX2", "FX2 (shortens the range)"}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    // The second argument is tempo v3, on for this whole list; the last check of the test depends
    // on it for the tap divisions.
    const auto got = qorMidiArgPickerChoices(c.row, true, c.looperRecPlay);
    ASSERT_EQ(got.has_value(), c.labels.has_value()) << c.what;
    // The assertion above has shown that got and labels agree, so a missing result means that no
    // labels are expected either. Past this line both hold a value.
    if (!got) continue;
    EXPECT_EQ(labelsOf(*got), *c.labels) << c.what;
    EXPECT_EQ(valuesOf(*got), c.values) << c.what;
  }
  // Four numbers of Block on / off: FX2 cannot reach four blocks, DRV can.
  const auto blocks = *qorMidiArgPickerChoices(entry(kQorMidiCc, 10, 13, 12), false, true);
  // The row has 13 - 10 + 1 = 4 numbers, and the block arguments run from 0 to 8. From 2 they
  // reach 5 and fit. From 6 they would reach 9, so the choice ends at 8 and says that the range
  // gets shorter. From 8 a single block is left.
  EXPECT_EQ(blocks[6].label, "FX2 … RVB (shortens the range)");
  EXPECT_EQ(blocks[2].label, "DRV … EQ");
  EXPECT_EQ(blocks[8].label, "RVB (shortens the range)");
  EXPECT_EQ(qorMidiArgPickerChoices(entry(kQorMidiCc, 10, 10, 6, 1), true, true)->at(1).label, "1/8D")
      << "tap divisions follow tempo v3";
}

// ---- the row editor ----

TEST(QorMidiRowRules, ReservedNoteReadsTheFirstPcOption) {
  // Number 110 lies outside both PC 0-99 and PC 1-100, yet the note appears. It depends on the
  // type of the row and the preset mode, not on whether the numbers overlap.
  const QorMidiEntry pcRow = entry(kQorMidiPc, 110, 110, 4);
  // Bit 0 is the first PC: with it the presets are PC 1-100.
  EXPECT_EQ(qorMidiReservedNote(draftWith({pcRow}, QorMidiPresetMode::pc, 1), pcRow),
            "PC 1–100 are reserved for the presets");
  EXPECT_EQ(qorMidiReservedNote(draftWith({pcRow}, QorMidiPresetMode::pc, 0), pcRow),
            "PC 0–99 are reserved for the presets");
  // Bit 1 is the level range and says nothing of the first PC.
  EXPECT_EQ(qorMidiReservedNote(draftWith({pcRow}, QorMidiPresetMode::pc, 2), pcRow),
            "PC 0–99 are reserved for the presets");
  // 3 sets both bits, and the text is the same as for bit 0 alone.
  EXPECT_EQ(qorMidiReservedNote(draftWith({pcRow}, QorMidiPresetMode::pc, 3), pcRow),
            "PC 1–100 are reserved for the presets");
  const QorMidiEntry ccRow = entry(kQorMidiCc, 20, 20, 4);
  const QorMidiEntry noteRow = entry(kQorMidiNote, 20, 20, 4);
  EXPECT_EQ(qorMidiReservedNote(draftWith({ccRow}, QorMidiPresetMode::cc1), ccRow), "CC 1 is reserved for the presets");
  // The note needs a mode that reserves triggers of the row's own type. CC 1 says nothing about a
  // Note row, PC presets say nothing about a CC row, and mode none reserves nothing.
  EXPECT_EQ(qorMidiReservedNote(draftWith({noteRow}, QorMidiPresetMode::cc1), noteRow), std::nullopt);
  EXPECT_EQ(qorMidiReservedNote(draftWith({ccRow}, QorMidiPresetMode::pc), ccRow), std::nullopt);
  EXPECT_EQ(qorMidiReservedNote(draftWith({pcRow}), pcRow), std::nullopt);
}

TEST(QorMidiRowRules, NumbersCaptionAndNote) {
  const QorMidiCustomDraft none = draftWith({});
  // Block on / off on RVB: the highest to is its from, so one number, in the singular.
  const QorMidiEntry rvb = entry(kQorMidiCc, 30, 30, 12, 8);
  EXPECT_EQ(qorMidiNumbersCaption(rvb, false), "Numbers (from – to: one choice per number)");
  // The limit counts from the row's argument to the last of 9 blocks: RVB at 8 leaves 9 - 8 = 1
  // number, NR at 0 leaves all 9. The list behind the colon comes from qorMidiChoicesText, so its
  // wording is not checked here.
  EXPECT_EQ(qorMidiNumbersNote(none, rvb, false, true),
            "Up to 1 number: " + qorMidiChoicesText(rvb, false, true));
  const QorMidiEntry nr = entry(kQorMidiCc, 30, 30, 12, 0);
  EXPECT_EQ(qorMidiNumbersNote(none, nr, false, true), "Up to 9 numbers: " + qorMidiChoicesText(nr, false, true));
  const QorMidiEntry tap = entry(kQorMidiCc, 30, 30, 5);
  EXPECT_EQ(qorMidiNumbersCaption(tap, false), "Number");
  EXPECT_EQ(qorMidiNumbersNote(none, tap, false, true), "Tap tempo is one action (one number)");
  const QorMidiEntry ignored = entry(kQorMidiCc, 30, 40, 21);
  // Ignored has no labels to run out of, so its note gives no upper count, and the range 30-40 is
  // fine.
  EXPECT_EQ(qorMidiNumbersNote(none, ignored, false, true), "Ignored takes any range of numbers");
  // The reserved note joins the choices.
  const QorMidiEntry pcTuner = entry(kQorMidiPc, 110, 110, 4);
  EXPECT_EQ(qorMidiNumbersNote(draftWith({pcTuner}, QorMidiPresetMode::pc, 1), pcTuner, false, true),
            "Tuner on / off is one action (one number) · PC 1–100 are reserved for the presets");

  EXPECT_EQ(qorMidiValueNote(pcTuner), "A Program Change has no value");
  EXPECT_EQ(qorMidiValueNote(tap), std::nullopt);
  // A function without an argument gets no caption at all. For the others the longer caption
  // appears once the row spans, as 30 to 32 does, because the choice then sets just the argument
  // of the first number.
  EXPECT_EQ(qorMidiArgCaption(tap, true), std::nullopt);
  EXPECT_EQ(qorMidiArgCaption(rvb, true), "Which");
  EXPECT_EQ(qorMidiArgCaption(entry(kQorMidiCc, 30, 32, 12), true), "Which (from the first number on)");
  // The caption does not follow the picker: qorMidiArgPickerChoices gives no choices for this same
  // row, but the caption is still there.
  EXPECT_EQ(qorMidiArgCaption(entry(kQorMidiPc, 0, 99, 1), true), "Which (from the first number on)")
      << "Select preset has labels: its field shows the picker's dash";
}

// ---- the number fields ----

TEST(QorMidiRowRules, PlainIntegersOnly) {
  // Blanks around the number and zeros in front of it are accepted.
  EXPECT_EQ(parsePlainInteger("42"), 42);
  EXPECT_EQ(parsePlainInteger(" 007 "), 7);
  // A number too large for int becomes the largest int and is not refused, so a field can still
  // bring it down to its limit.
  EXPECT_EQ(parsePlainInteger("99999999999999"), std::numeric_limits<int>::max());
  // A sign is refused even where the number itself would fit, and digits outside 0 to 9, such as
  // the Arabic-Indic ones, do not count as digits.
  for (const char* bad : {"", " ", "-5", "+5", "1.5", "1e2", "0x10", "1x", "١٢", "nan"}) {
    EXPECT_EQ(parsePlainInteger(bad), std::nullopt) << bad;
  }
}

// An edit holds up to two results: the value to report and a new text for the field. An edit left
// at its defaults reports nothing and leaves the typed text alone.
TEST(QorMidiRowRules, NumberFieldEdits) {
  struct Case {
    const char* typed;
    int min, max;
    QorMidiNumberEdit edit;
  };
  // The reported value is cut at 127 and not at the field's max, while the text is cut at max: 50
  // in a field from 10 to 20 reports 50 and shows "20", and 999 with max 60 reports 127 and shows
  // "60". Below min nothing is reported, since "1" may be the start of "12". An empty field is
  // reported without a value. Both limits belong to the range, so 10 and 20 keep their text.
  const std::vector<Case> cases = {
      {"200", 0, 127, {.report = true, .value = 127, .text = "127"}},
      {"50", 10, 20, {.report = true, .value = 50, .text = "20"}},
      {"1", 10, 20, {}},
      {"12", 10, 20, {.report = true, .value = 12, .text = std::nullopt}},
      {"", 10, 20, {.report = true, .value = std::nullopt, .text = std::nullopt}},
      {"  ", 0, 127, {.report = true, .value = std::nullopt, .text = std::nullopt}},
      {"1x", 0, 127, {}},
      {"-1", 0, 127, {}},
      {"999", 0, 60, {.report = true, .value = 127, .text = "60"}},
      {"10", 10, 20, {.report = true, .value = 10, .text = std::nullopt}},
      {"20", 10, 20, {.report = true, .value = 20, .text = std::nullopt}},
  };
  for (const Case& c : cases) EXPECT_EQ(qorMidiNumberEdit(c.typed, c.min, c.max), c.edit) << c.typed;

  // The flag tells whether the field shows its number. Without it the field is left empty,
  // whatever the value is.
  EXPECT_EQ(qorMidiNumberCommitted(12, true), "12");
  EXPECT_EQ(qorMidiNumberCommitted(12, false), "");
  // Returns the text to put into the field, or nullopt to leave what is there. Text that already
  // reads as the value stays, so typing "012" for 12 is not rewritten.
  EXPECT_EQ(qorMidiNumberSynced("12", 12, true), std::nullopt);
  EXPECT_EQ(qorMidiNumberSynced("012", 12, true), std::nullopt) << "reads as the value";
  EXPECT_EQ(qorMidiNumberSynced("50", 20, true), "20");
  EXPECT_EQ(qorMidiNumberSynced("", 20, true), "20");
  EXPECT_EQ(qorMidiNumberSynced("", 10, false), std::nullopt);
  // With the flag off, a text that reads as another number is cleared. An empty field stays, and
  // so does "10" for the value 10, although a commit would show nothing there.
  EXPECT_EQ(qorMidiNumberSynced("15", 10, false), "");
  EXPECT_EQ(qorMidiNumberSynced("10", 10, false), std::nullopt);
}

}  // namespace
}  // namespace zumbralo::custom_rows_test
