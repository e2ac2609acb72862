/*
 * Pins down how a MIDI map is edited and judged: the draft a user changes, the words shown for its
 * rows, the issues raised against it, and the status a pedal gives to the finished table. Small
 * builders at the top make entries and drafts, and the tests compare whole rows, lists and message
 * texts. A draft keeps its preset selection apart from its rows: fromTable lifts it out of a table
 * and entries() puts it back in front. The issue check and the table check both take a
 * QorMidiFuncFlags, so the same row can pass on one pedal and fail on another.
 */
#include "zumbralo/qor/midi/qor_midi_custom.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace zumbralo {
namespace {

// The parameters are ordered by how often the tests set them, not by the entry's layout, which is
// type, channel, lo, hi, vcond, func, arg, flags. Mixing up the two orders still compiles, because
// the fields are all bytes. The cast also lets values that a pedal would refuse, such as channel
// 17, reach the checks.
QorMidiEntry row(int type, int lo, int hi, int func, int arg = 0, int vcond = 0, int channel = 0, int flags = 0) {
  const auto b = [](int v) { return static_cast<std::uint8_t>(v); };
  return {b(type), b(channel), b(lo), b(hi), b(vcond), b(func), b(arg), b(flags)};
}

QorMidiEntry cc(int lo, int hi, int func, int arg = 0) { return row(kQorMidiCc, lo, hi, func, arg); }
QorMidiEntry pc(int lo, int hi, int func, int arg = 0) { return row(kQorMidiPc, lo, hi, func, arg); }

QorMidiCustomDraft draftOf(std::vector<QorMidiEntry> rows, QorMidiPresetMode mode = QorMidiPresetMode::none,
                           int options = 0) {
  QorMidiCustomDraft draft;
  draft.options = options;
  draft.presetMode = mode;
  draft.rows = std::move(rows);
  return draft;
}

// ---- the draft ----

TEST(QorMidiCustomDraft, FromTableTakesTheFirstPresetSelectionOfTheTablesForm) {
  // The table's second field holds the options: 7 comes back as 3, and its low bit makes the first
  // preset PC 1, so PC 1–100 has the right form. The row for CC 5 is passed over, the PC row on
  // channel 20 becomes the selection, and the second PC 1–100 row stays an ordinary row because
  // one selection has already been taken.
  const QorMidiTable twoPc{1, 7, {cc(5, 5, 4), row(kQorMidiPc, 1, 100, 1, 0, 0, 20), pc(1, 100, 1)}, 3};
  const QorMidiCustomDraft draft = QorMidiCustomDraft::fromTable(twoPc);
  EXPECT_EQ(draft.options, 3);
  EXPECT_EQ(draft.presetMode, QorMidiPresetMode::pc);
  EXPECT_EQ(draft.presetChannel, 16) << "the channel clamped to 0..16";
  EXPECT_EQ(draft.rows, (std::vector{cc(5, 5, 4), pc(1, 100, 1)}));
  EXPECT_EQ(draft.name, "Custom");

  // Options 1 call for PC 1–100, so a PC 0–99 row is no preset selection here and must survive as
  // a plain row instead of being dropped.
  const QorMidiCustomDraft mismatched = QorMidiCustomDraft::fromTable({1, 1, {pc(0, 99, 1)}, 0});
  EXPECT_EQ(mismatched.presetMode, QorMidiPresetMode::none);
  EXPECT_EQ(mismatched.rows, (std::vector{pc(0, 99, 1)}));

  // Both rows are CC 1 with function 1, but the first has value condition 1 (64 and up). The
  // search goes past it and takes the second row, which brings its channel 4 along.
  const QorMidiCustomDraft byCc =
      QorMidiCustomDraft::fromTable({1, 0, {row(kQorMidiCc, 1, 1, 1, 0, 1), row(kQorMidiCc, 1, 1, 1, 0, 0, 4)}, 0}, "Set");
  EXPECT_EQ(byCc.presetMode, QorMidiPresetMode::cc1);
  EXPECT_EQ(byCc.presetChannel, 4);
  EXPECT_EQ(byCc.rows, (std::vector{row(kQorMidiCc, 1, 1, 1, 0, 1)})) << "a CC 1 preset row with a value rule stays";
  EXPECT_EQ(byCc.name, "Set");
  // The last argument stands in for the table's own options: they say 0, which would need PC 0–99,
  // yet PC 1–100 is accepted because 1 was passed.
  EXPECT_EQ(QorMidiCustomDraft::fromTable({1, 0, {pc(1, 100, 1)}, 0}, "Custom", 1).presetMode, QorMidiPresetMode::pc);
}

// The selection is built from mode, options and channel at the time of the call. With options 1 it
// covers PC 1–100, and cc1 mode gives CC 1 whatever the first PC is. It counts as an entry, so one
// row makes two entries until the mode is none.
TEST(QorMidiCustomDraft, EntriesPutThePresetSelectionFirst) {
  QorMidiCustomDraft draft = draftOf({cc(5, 5, 4)}, QorMidiPresetMode::pc, 1);
  draft.presetChannel = 3;
  EXPECT_EQ(draft.entries(), (std::vector{row(kQorMidiPc, 1, 100, 1, 0, 0, 3), cc(5, 5, 4)}));
  EXPECT_EQ(draft.entryCount(), 2);
  draft.presetMode = QorMidiPresetMode::cc1;
  draft.options = 0;
  EXPECT_EQ(draft.presetEntry(), row(kQorMidiCc, 1, 1, 1, 0, 0, 3));
  draft.presetMode = QorMidiPresetMode::none;
  EXPECT_EQ(draft.entries(), (std::vector{cc(5, 5, 4)}));
  EXPECT_EQ(draft.entryCount(), 1);
}

TEST(QorMidiCustomDraft, SameAsComparesWhatThePedalWouldHold) {
  QorMidiCustomDraft draft = draftOf({cc(5, 5, 4)}, QorMidiPresetMode::pc, 1);
  draft.name = "Mine";
  // The name "Mine" and the 9 in the last field have no counterpart in the comparison; options and
  // entries, including the preset entry's channel, decide it.
  const QorMidiTable table{1, 1, draft.entries(), 9};
  EXPECT_TRUE(draft.sameAs(table));
  QorMidiCustomDraft otherChannel = draft;
  otherChannel.presetChannel = 2;
  EXPECT_FALSE(otherChannel.sameAs(table));
  // With mode none, presetEntry is not part of entries(), so a leftover presetChannel of 5 must
  // not make the draft look changed.
  QorMidiCustomDraft none = draftOf({cc(5, 5, 4)});
  none.presetChannel = 5;
  EXPECT_TRUE(none.sameAs({1, 0, {cc(5, 5, 4)}, 0})) << "no channel without a preset selection";
  EXPECT_FALSE(none.sameAs({1, 2, {cc(5, 5, 4)}, 0}));
  EXPECT_FALSE(none.sameAs({1, 0, {cc(5, 5, 5)}, 0}));
}

TEST(QorMidiCustomDraft, RowEditsAndTheSixtyFourEntryLimit) {
  std::vector<QorMidiEntry> rows;
  for (int i = 0; i < 63; ++i) rows.push_back(cc(i, i, 5));
  // The preset selection uses up a place: 63 rows plus 1 selection reach the limit of 64. Adding
  // to a full draft is no error; the call returns an equal draft, so a caller has to look at
  // full() to tell that nothing was added. The same 63 rows without a selection still have room
  // for one more.
  const QorMidiCustomDraft full = draftOf(rows, QorMidiPresetMode::pc);
  EXPECT_TRUE(full.full());
  EXPECT_EQ(full.addRow(cc(100, 100, 4)), full);
  EXPECT_EQ(full.duplicateRow(3), full);
  const QorMidiCustomDraft room = draftOf(rows);
  EXPECT_EQ(room.addRow(cc(100, 100, 4)).rows.back(), cc(100, 100, 4));

  const QorMidiCustomDraft small = draftOf({cc(1, 1, 4), cc(2, 2, 5)});
  // The edits work on a const draft and hand back a changed copy. A duplicate goes directly behind
  // its source, not at the end, which matters since the order of rows decides which of two equal
  // triggers wins.
  EXPECT_EQ(small.duplicateRow(0).rows, (std::vector{cc(1, 1, 4), cc(1, 1, 4), cc(2, 2, 5)}));
  EXPECT_EQ(small.removeRow(0).rows, (std::vector{cc(2, 2, 5)}));
  EXPECT_EQ(small.withRow(1, cc(9, 9, 7)).rows, (std::vector{cc(1, 1, 4), cc(9, 9, 7)}));
  // An index equal to the row count is already outside: with two rows, 0 and 1 are valid. Unlike a
  // full draft, a wrong index throws.
  EXPECT_THROW(small.withRow(2, cc(9, 9, 7)), RangeError);
  EXPECT_THROW(small.removeRow(-1), RangeError);
}

// The proposal is a one-number Tap tempo row (function 5) on the lowest CC that no CC row covers.
// In cc1 mode CC 1 counts as used, so with CC 0 taken the next proposal is 2. Ranges count in
// full: 0–60 and 61–118 leave 119.
TEST(QorMidiCustomDraft, NewRowProposesTheLowestFreeCc) {
  EXPECT_EQ(draftOf({}).newRow(), cc(0, 0, 5));
  EXPECT_EQ(draftOf({}, QorMidiPresetMode::cc1).newRow(), cc(0, 0, 5));
  EXPECT_EQ(draftOf({cc(0, 0, 4)}, QorMidiPresetMode::cc1).newRow(), cc(2, 2, 5));
  EXPECT_EQ(draftOf({pc(0, 10, 4), cc(0, 3, 16)}).newRow(), cc(4, 4, 5)) << "PC rows do not count";
  EXPECT_EQ(draftOf({cc(0, 60, 21), cc(61, 118, 21)}).newRow(), cc(119, 119, 5));
}

// ---- edits and words ----

TEST(QorMidiEntryEdit, LoTypeAndFunction) {
  // Moving the start keeps the width: 10–20 spans 10, so a start of 120 would end at 130 and is
  // cut to 127.
  EXPECT_EQ(QorMidiEntryEdit::withLo(cc(10, 20, 4), 120), cc(120, 127, 4));
  // An inverted range has a negative width, which counts as 0, so the edit turns 10–8 into the
  // single number 5.
  EXPECT_EQ(QorMidiEntryEdit::withLo(cc(10, 8, 4), 5), cc(5, 5, 4));
  EXPECT_EQ(QorMidiEntryEdit::withLo(cc(10, 20, 4), 30), cc(30, 40, 4));
  // A Program Change carries no value, so changing to type 2 clears both the value condition and
  // the switch flags. Type 3, a Note, has its velocity as the value and keeps them.
  EXPECT_EQ(QorMidiEntryEdit::withType(row(1, 5, 5, 4, 0, 0x85, 0, 2), 2), row(2, 5, 5, 4, 0, 0, 0, 0));
  EXPECT_EQ(QorMidiEntryEdit::withType(row(1, 5, 5, 4, 0, 0x85, 0, 2), 3), row(3, 5, 5, 4, 0, 0x85, 0, 2));
  // The old choice number means nothing to another function, so arg returns to 0. The switch flags
  // stay when the new function can use them, as 4 does, and are cleared for Tap tempo.
  EXPECT_EQ(QorMidiEntryEdit::withFunc(row(1, 5, 5, 12, 3, 0, 0, 2), 4), row(1, 5, 5, 4, 0, 0, 0, 2));
  EXPECT_EQ(QorMidiEntryEdit::withFunc(row(1, 5, 5, 12, 3, 0, 0, 2), 5), row(1, 5, 5, 5, 0, 0, 0, 0));
}

TEST(QorMidiRowWords, ValueSwitchChoicesAndPreview) {
  EXPECT_EQ(qorMidiValueLabel(pc(5, 5, 4)), "—");
  // Conditions with the top bit set mean one exact value in the low seven bits: 0xC0 is 0x80 + 64.
  // Below that, 1 means 64 and up, 2 means below 64 and 0 means any value.
  EXPECT_EQ(qorMidiValueLabel(row(1, 5, 5, 4, 0, 0xC0)), "= 64");
  EXPECT_EQ(qorMidiValueLabel(row(1, 5, 5, 4, 0, 2)), "< 64");
  EXPECT_EQ(qorMidiValueLabel(cc(5, 5, 4)), "any");
  EXPECT_EQ(qorMidiValueKindOf(200), QorMidiValueKind::exact);
  EXPECT_EQ(qorMidiSwitchLabel(pc(5, 5, 17)), "press = toggle");
  EXPECT_EQ(qorMidiSwitchLabel(pc(5, 5, 5)), "—");
  EXPECT_EQ(qorMidiSwitchLabel(row(1, 5, 5, 4, 0, 0, 0, 2)), "momentary");
  EXPECT_EQ(qorMidiSwitchLabel(row(1, 5, 5, 4, 0, 0, 0, 3)), "≥ 64 on");
  // The range decides here: two numbers from arg 0 also reach the looper's second choice, which
  // has a press type, while the first alone has none.
  EXPECT_EQ(qorMidiSwitchLabel(row(1, 5, 6, 8, 0, 0, 0, 1)), "toggle");
  EXPECT_EQ(qorMidiSwitchLabel(row(1, 5, 5, 8, 0, 0, 0, 1)), "—") << "rec / overdub alone has no press type";
  // Function 20 has five choices on unified firmware and one elsewhere. Unknown functions such as
  // 40 count as one choice, so range arithmetic on them still works.
  EXPECT_EQ(qorMidiFuncChoices(20, true), 5);
  EXPECT_EQ(qorMidiFuncChoices(20, false), 1);
  EXPECT_EQ(qorMidiFuncChoices(40, false), 1);
  EXPECT_FALSE(qorMidiFuncTakesRange(5, true));
  // The last usable number is lo plus the choices left minus 1, held within lo and 127. Function
  // 21 has 256 choices, so 120 stops at 127; in the next line arg 9 lies past the 9 choices of
  // function 12, and the limit stays at lo.
  EXPECT_EQ(qorMidiMaxHi(cc(120, 120, 21, 0), false), 127);
  EXPECT_EQ(qorMidiMaxHi(cc(10, 10, 12, 9), false), 10);
  EXPECT_EQ(qorMidiArgLabels(1, false).size(), 100u);
  EXPECT_EQ(qorMidiArgLabels(6, true)[1], "1/8D");
  // Function 20 has choices but no names for them, which is why the text for arg 2 below says
  // "from #3 on" instead of giving a label.
  EXPECT_TRUE(qorMidiArgLabels(20, true).empty());
  EXPECT_EQ(qorMidiChoicesText(cc(5, 5, 21), false, false), "Ignored takes any range of numbers");
  EXPECT_EQ(qorMidiChoicesText(cc(5, 5, 5), false, false), "Tap tempo is one action (one number)");
  EXPECT_EQ(qorMidiChoicesText(cc(5, 5, 14, 0), false, false), "Scene has 3 choices (one per number)");
  EXPECT_EQ(qorMidiChoicesText(cc(5, 5, 14, 2), false, false), "from BASE on, Scene has 1 choice left (one per number)");
  EXPECT_EQ(qorMidiChoicesText(cc(5, 5, 20, 2), true, false),
            "from #3 on, Footswitch mode cycle has 3 choices left (one per number)");
  // Each number takes the next choice, beginning at arg. Arg 1 is SC2, so CC 5 and 6 use up the
  // two choices left of three and CC 7 has none.
  EXPECT_EQ(qorMidiRowPreview(cc(5, 7, 14, 1), false, false), "CC 5 → Scene SC2, CC 6 → Scene BASE, CC 7 → nothing");
  EXPECT_EQ(qorMidiRowPreview(cc(1, 1, 1), false, false), "CC 1 → the preset of the value");
  // Long ranges show just the first and last number with an ellipsis between, and the inverted
  // range in the next line gives an empty text.
  EXPECT_EQ(qorMidiRowPreview(pc(10, 19, 1, 0), false, false), "PC 10 → Select P01 … PC 19 → Select P10");
  EXPECT_EQ(qorMidiRowPreview(cc(7, 5, 4), false, false), "");
}

TEST(QorMidiFitRange, CutsTheRangeToTheChoicesLeft) {
  // Function 12 has 9 choices and arg 7 leaves 2, so the range 10–20 ends at 10 + 2 - 1 = 11. The
  // note is there to tell the user about a change they did not ask for.
  const auto [fitted, note] = qorMidiFitRange(cc(10, 20, 12, 7), false, false);
  EXPECT_EQ(fitted, cc(10, 11, 12, 7));
  EXPECT_EQ(note, "Range shortened to CC 10–11: from DLY on, Block on / off has 2 choices left (one per number)");
  EXPECT_EQ(qorMidiFitRange(cc(10, 11, 12, 7), false, false), std::pair(cc(10, 11, 12, 7), std::optional<std::string>()));
  // An arg past the end is drawn back to the last choice, 8, without a note, since the range
  // itself did not change.
  EXPECT_EQ(qorMidiFitRange(cc(10, 10, 12, 9), false, false), std::pair(cc(10, 10, 12, 8), std::optional<std::string>()));
  EXPECT_EQ(qorMidiFitRange(cc(10, 5, 12, 9), false, false).first, cc(10, 5, 12, 9)) << "an inverted range stays";
  // The first flag stands for unified firmware: function 20 then has 5 choices and fills 10–14,
  // and without it the same row shrinks to CC 10.
  EXPECT_EQ(qorMidiFitRange(cc(10, 14, 20, 0), true, false).first, cc(10, 14, 20, 0));
  EXPECT_EQ(qorMidiFitRange(cc(10, 14, 20, 0), false, false).first, cc(10, 10, 20, 0));
}

// ---- the rules ----

using K = QorMidiIssueKind;
struct Expected {
  // Counted from 0, with -1 for an issue of the whole map. The message texts count rows from 1, so
  // "row 1" in a text is index 0 here.
  int row;
  K kind;
  std::string text;
};

}  // namespace

// GoogleTest finds this printer by argument-dependent lookup, which searches the namespace of
// QorMidiIssue but not an unnamed namespace inside it. That is why the unnamed namespace is closed
// before it and opened again after.
void PrintTo(const QorMidiIssue& issue, std::ostream* out) { *out << issue.toString(); }

namespace {

void expectIssues(const QorMidiCustomDraft& draft, const QorMidiFuncFlags& flags, const std::vector<Expected>& want,
                  const std::string& what) {
  // The lists are compared as a whole, so an extra issue, another order or a changed word in a
  // text fails the case.
  const std::vector<QorMidiIssue> got = qorMidiCustomIssues(draft, flags);
  std::vector<QorMidiIssue> expected;
  for (const Expected& e : want) expected.push_back({e.row, e.kind, e.text});
  EXPECT_EQ(got, expected) << what;
}

// Errors do not end the checking of a map. A row of type 4 on channel 17 with function 1 yields
// the type error, no channel error, and still the preset-row error. A faulty row also keeps its
// claim on its numbers: a row refused for using CC 1 still wins CC 2–3 over a later row.
TEST(QorMidiCustomIssues, ErrorsAndWarningsWithTheirTexts) {
  const QorMidiFuncFlags cv;  // a Cinder Vane with tempo v3 and the looper's Rec / Play
  // Designated initialisers must follow the order in which the flags are declared, and flags left
  // out keep their defaults; tempoV3 and looperRecPlay are on unless switched off, as in old
  // below.
  const QorMidiFuncFlags t2old{.t2 = true};
  const QorMidiFuncFlags ec{.emberCrate = true};
  const QorMidiFuncFlags unified{.geqSlots = true, .unified = true};
  const QorMidiFuncFlags old{.tempoV3 = false, .looperRecPlay = false};
  struct Case {
    std::string what;
    QorMidiCustomDraft draft;
    QorMidiFuncFlags flags;
    std::vector<Expected> issues;
  };
  // Exactly the limit on its own; the case that uses it adds a PC preset selection to reach 65, so
  // it is entries that count, not rows.
  std::vector<QorMidiEntry> sixtyFour;
  for (int i = 0; i < 64; ++i) sixtyFour.push_back(cc(i, i, 5));
  // Overlaps follow two rules. Between rows of the same width, the earlier wins: CC 10 twice means
  // the second never fires, but if channel or value overlap just partly it "does not always fire",
  // and conditions 64 and up against below 64 never meet. A single-number row beats a range even
  // from below, so CC 5–9 in row 1 loses CC 7 to row 2. For choices, CC 10–20 with arg 7 of 9
  // leaves 9 - 7 = 2 numbers, CC 10 and 11.
  const std::vector<Case> cases = {
      {"a valid map", draftOf({cc(5, 5, 5), cc(16, 19, 18)}, QorMidiPresetMode::pc), cv, {}},
      {"65 entries", draftOf(sixtyFour, QorMidiPresetMode::pc), cv,
       {{-1, K::tooMany, "The map has 65 entries but the pedal holds 64: delete 1 row"}}},
      {"a function the Torvane 2 lacks", draftOf({cc(5, 5, 5)}), t2old,
       {{0, K::invalid, "Tap tempo is not on the Torvane 2 Qor: the Torvane 2 refuses the map"}}},
      {"an Ember Crate function on a Cinder Vane", draftOf({cc(5, 5, 22)}), cv,
       {{0, K::invalid, "Expression is an Ember Crate function: the Cinder Vane refuses the map"}}},
      {"Freeze on an Ember Crate without it", draftOf({cc(5, 5, 17)}), ec,
       {{0, K::invalid, "Freeze is not on the Ember Crate Qor: the pedal refuses the map"}}},
      {"EXP on an old Ember Crate", draftOf({cc(5, 5, 18)}), ec,
       {{0, K::invalid, "EXP A–D needs Ember Crate Qor 1.0: this pedal refuses the map"}}},
      {"Global EQ slots missing", draftOf({cc(5, 5, 26)}), cv,
       {{0, K::invalid, "Global EQ slot needs Qor 1.0.4: this pedal refuses the map"}}},
      {"an unknown type goes on to the later checks", draftOf({row(4, 9, 9, 1, 0, 0, 17)}), cv,
       {{0, K::invalid, "Unknown trigger type 4"},
        {0, K::presetRow, "A row cannot select presets: use \"Preset selection\" at the top (PC 0–99 or CC 1)"}}},
      {"fields out of range",
       draftOf({row(1, 5, 5, 4, 0, 0, 17), cc(9, 8, 4), row(1, 6, 6, 4, 0, 9), cc(7, 7, 27), row(3, 7, 7, 4, 0, 0, 0, 4)}),
       cv,
       {{0, K::invalid, "Channel 17 does not exist (1–16)"},
        {1, K::invalid, "Numbers 9–8: use 0–127, the first ≤ the last"},
        {2, K::invalid, "Unknown value condition 9"},
        {3, K::invalid, "Unknown function F27"},
        {4, K::invalid, "Unknown switch setting 4"}}},
      {"a Program Change with a value", draftOf({row(2, 5, 5, 4, 0, 1)}), cv,
       {{0, K::pcValue, "A Program Change has no value: set Value to \"any\""}}},
      {"a preset row with first PC 1", draftOf({cc(20, 20, 1)}, QorMidiPresetMode::none, 1), cv,
       {{0, K::presetRow, "A row cannot select presets: use \"Preset selection\" at the top (PC 1–100 or CC 1)"}}},
      {"Ignored from #201", draftOf({row(1, 0, 127, 21, 200)}), cv,
       {{0, K::argRange,
         "This function has 256 choices and this row starts at #201: use at most 56 numbers (CC 0 → ignored … CC 55 "
         "→ ignored)"}}},
      {"one action over three numbers", draftOf({cc(10, 12, 5)}), cv,
       {{0, K::argRange, "Tap tempo is one action: use one number only (CC 10 → Tap tempo)"}}},
      {"a choice that does not exist", draftOf({cc(10, 10, 2, 3)}), cv,
       {{0, K::argRange, "Bank − / + has 2 choices: choice 4 does not exist (use \"Fix\" or pick another choice)"}}},
      {"too many numbers from the first choice", draftOf({cc(20, 24, 14)}), cv,
       {{0, K::argRange,
         "This function has 3 choices: use at most 3 numbers (CC 20 → Scene SC1, CC 21 → Scene SC2, CC 22 → Scene "
         "BASE)"}}},
      {"too many numbers from a later choice", draftOf({cc(10, 20, 12, 7), cc(30, 31, 12, 8)}), cv,
       {{0, K::argRange,
         "This function has 9 choices and this row starts at DLY: use at most 2 numbers (CC 10 → DLY on / off, CC 11 "
         "→ RVB on / off)"},
        {1, K::argRange,
         "This function has 9 choices and this row starts at RVB: use at most 1 number (CC 30 → RVB on / off)"}}},
      {"footswitch modes on a unified firmware", draftOf({cc(10, 14, 20, 0)}), unified, {}},
      {"the preset PCs with first PC 0", draftOf({pc(99, 100, 21)}, QorMidiPresetMode::pc), cv,
       {{0, K::reserved,
         "PC 0–99 select presets (\"Preset selection\" at the top), so no row can use them: pick PC 100–127"}}},
      {"the preset PCs with first PC 1", draftOf({pc(0, 1, 21)}, QorMidiPresetMode::pc, 1), cv,
       {{0, K::reserved,
         "PC 1–100 select presets (\"Preset selection\" at the top), so no row can use them: pick PC 0 or 101–127"}}},
      {"CC 1 taken by the preset selection", draftOf({cc(0, 3, 16), cc(2, 3, 16)}, QorMidiPresetMode::cc1), cv,
       {{0, K::reserved,
         "CC 1 selects presets (\"Preset selection\" at the top), so no row can use it: pick another number"},
        {1, K::duplicate,
         "CC 2–3 are already used by row 1, which wins: this row never fires on them"}}},
      {"channel mode numbers", draftOf({cc(119, 121, 16), cc(122, 127, 21)}), cv,
       {{0, K::channelMode,
         "CC 120–127 never reach the map (MIDI keeps them for channel mode messages): use CC 0–119"}}},
      {"levels by Program Change", draftOf({pc(5, 5, 15), pc(10, 13, 11), pc(20, 21, 26), pc(30, 31, 9)}), unified,
       {{0, K::pcNoValue,
         "Master volume only works with a value and a Program Change has none, so this row does nothing: use a CC "
         "(or a Note: its velocity is the value)"},
        {1, K::pcNoValue,
         "Drum only works with a value and a Program Change has none, so PC 12–13 does nothing: use a CC (or a "
         "Note: its velocity is the value)"},
        {2, K::pcNoValue,
         "Global EQ slot only works with a value and a Program Change has none, so PC 20 does nothing: use a CC "
         "(or a Note: its velocity is the value)"},
        {3, K::pcNoValue,
         "Looper volume only works with a value and a Program Change has none, so this row does nothing: use a CC "
         "(or a Note: its velocity is the value)"}}},
      {"functions of newer firmware", draftOf({cc(60, 63, 8), cc(87, 89, 24), cc(60, 62, 8)}), old,
       {{0, K::needsUpdate,
         "Looper Rec / Play and Stop need Qor 1.0 on the pedal: this pedal does not have them yet and refuses the "
         "map. Update the pedal, or pick Rec / overdub, Play / stop or Clear"},
        {1, K::needsUpdate,
         "Sync on / off needs the Qor with Sync per block (tempo v3) on the pedal: this pedal does not have it yet "
         "and refuses the map. Update the pedal, or pick another function"},
        {2, K::duplicate, "CC 60–62 are already used by row 1, which wins: this row never fires on them"}}},
      {"the EXP jack on a Cinder Vane", draftOf({cc(11, 11, 22)}), unified,
       {{0, K::noEffect,
         "Expression is the Ember Crate EXP jack: the Cinder Vane takes the row but it does nothing here"}}},
      {"the same CC on another channel", draftOf({cc(10, 10, 4), row(1, 10, 10, 5, 0, 0, 3)}), cv,
       {{1, K::duplicate,
         "CC 10 is also used by row 1 (same channel or value), which wins there: this row does not always fire on "
         "it"}}},
      {"the same CC twice", draftOf({cc(10, 10, 4), cc(10, 10, 5)}), cv,
       {{1, K::duplicate, "CC 10 is already used by row 1, which wins: this row never fires on it"}}},
      {"values that do not meet", draftOf({row(1, 10, 10, 4, 0, 1), row(1, 10, 10, 5, 0, 2)}), cv, {}},
      {"a wider value range", draftOf({row(1, 10, 10, 4, 0, 1), cc(10, 10, 5)}), cv,
       {{1, K::duplicate,
         "CC 10 is also used by row 1 (same channel or value), which wins there: this row does not always fire on "
         "it"}}},
      {"a single number inside a range", draftOf({cc(5, 9, 16), cc(7, 7, 4)}), cv,
       {{0, K::shadowed,
         "CC 7 goes to row 2: a single-number row always wins over a range, so this row never fires on CC 7"}}},
      {"a single number on another channel", draftOf({cc(5, 9, 16), row(1, 7, 7, 4, 0, 0, 2)}), cv,
       {{0, K::shadowed,
         "CC 7 goes to row 2: a single-number row always wins over a range, so this row does not always fire on CC "
         "7"}}},
  };
  for (const Case& c : cases) expectIssues(c.draft, c.flags, c.issues, c.what);
}

// A duplicate is a warning because the pedal still takes such a map: qorMidiCheckTable answers 0
// for two equal CC 120 rows below.
TEST(QorMidiCustomIssues, KindsAreErrorsBeforeDuplicate) {
  EXPECT_TRUE(isError(QorMidiIssueKind::tooMany));
  EXPECT_FALSE(isError(QorMidiIssueKind::duplicate));
  EXPECT_FALSE(isError(QorMidiIssueKind::noEffect));
  // The row index is printed as stored, counted from 0, unlike the row numbers inside the message
  // texts.
  EXPECT_EQ((QorMidiIssue{2, QorMidiIssueKind::shadowed, "x"}.toString()), "row 2 shadowed: x");
}

// The check sees the flat entry list, with the preset selection as an ordinary entry in it, and
// answers 0 for accepted or 6 for refused. Function 1 is therefore valid when the entry has the
// exact form of a selection, and warnings from the issue list do not matter.
TEST(QorMidiCheckTable, TheStatusThePedalAnswersACommitWith) {
  const QorMidiFuncFlags cv;
  std::vector<QorMidiEntry> sixtyFour;
  for (int i = 0; i < 64; ++i) sixtyFour.push_back(cc(i, i, 5));
  std::vector<QorMidiEntry> sixtyFive = sixtyFour;
  sixtyFive.push_back(row(9, 0, 0, 0));
  struct Case {
    std::string what;
    std::vector<QorMidiEntry> entries;
    int options;
    QorMidiFuncFlags flags;
    int status;
  };
  // A selection must match in full: PC 0–99 on channel 5 passes, but arg 1 or a first PC of 1 in
  // the options turns it into a refused row. It also reserves its numbers: with options 1, PC 100
  // is refused and PC 101 accepted. For the looper on old firmware the choice counts, not the
  // function: arg 2, Clear, passes and arg 3, Rec / Play, does not.
  const std::vector<Case> cases = {
      {"64 valid entries", sixtyFour, 0, cv, 0},
      {"65 entries", sixtyFive, 0, cv, 6},
      {"a PC preset row on channel 5", {row(2, 0, 99, 1, 0, 0, 5)}, 0, cv, 0},
      {"a PC preset row with arg 1", {row(2, 0, 99, 1, 1, 0, 5)}, 0, cv, 6},
      {"a PC preset row of the other first PC", {pc(0, 99, 1)}, 1, cv, 6},
      {"a CC row 0–3 beside CC 1 presets", {cc(1, 1, 1), cc(0, 3, 16)}, 0, cv, 6},
      {"a CC row 2–3 beside CC 1 presets", {cc(1, 1, 1), cc(2, 3, 16)}, 0, cv, 0},
      {"a PC row beside PC presets", {pc(1, 100, 1), pc(100, 100, 4)}, 1, cv, 6},
      {"a PC row past the preset PCs", {pc(1, 100, 1), pc(101, 101, 4)}, 1, cv, 0},
      {"two preset selections", {pc(0, 99, 1), cc(1, 1, 1)}, 0, cv, 6},
      {"a CC preset row with a value rule", {row(1, 1, 1, 1, 0, 1)}, 0, cv, 6},
      {"a Program Change with a value", {row(2, 5, 5, 4, 0, 1)}, 0, cv, 6},
      {"an unknown value condition", {row(1, 5, 5, 4, 0, 3)}, 0, cv, 6},
      {"an exact value", {row(1, 5, 5, 4, 0, 0x85)}, 0, cv, 0},
      {"flags 4", {row(1, 5, 5, 4, 0, 0, 0, 4)}, 0, cv, 6},
      {"channel 17", {row(1, 5, 5, 4, 0, 0, 17)}, 0, cv, 6},
      {"an inverted range", {cc(9, 8, 16)}, 0, cv, 6},
      {"too many numbers", {cc(10, 12, 14, 1)}, 0, cv, 6},
      {"footswitch modes, unified", {cc(10, 14, 20)}, 0, QorMidiFuncFlags{.unified = true}, 0},
      {"footswitch modes, not unified", {cc(10, 14, 20)}, 0, cv, 6},
      {"a refused function", {cc(10, 10, 22)}, 0, cv, 6},
      {"looper Rec / Play on old firmware", {cc(10, 10, 8, 3)}, 0, QorMidiFuncFlags{.looperRecPlay = false}, 6},
      {"looper Clear on old firmware", {cc(10, 10, 8, 2)}, 0, QorMidiFuncFlags{.looperRecPlay = false}, 0},
      {"Sync without tempo v3", {cc(10, 10, 24)}, 0, QorMidiFuncFlags{.tempoV3 = false}, 6},
      {"channel mode numbers and duplicates are taken", {cc(120, 120, 4), cc(120, 120, 4)}, 0, cv, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(qorMidiCheckTable(c.entries, c.options, c.flags), c.status) << c.what;
}

// The set depends on family and firmware together. A default pedal lacks 22, 23 and 26, and
// geqSlots with unified empties the set.
TEST(QorMidiUnsupportedFuncs, ByFamilyAndFirmware) {
  using S = std::set<int>;
  EXPECT_EQ(qorMidiUnsupportedFuncs({}), (S{22, 23, 26}));
  EXPECT_EQ(qorMidiUnsupportedFuncs({.geqSlots = true, .unified = true}), S{});
  EXPECT_EQ(qorMidiUnsupportedFuncs({.emberCrate = true, .tempoV3 = false}), (S{17, 18, 24, 25, 26}));
  EXPECT_EQ(qorMidiUnsupportedFuncs({.t2 = true, .geqSlots = true, .ecPedals = true, .unified = true}),
            (S{7, 8, 9, 10, 11, 20, 22}));
  // Compared with the case before, dropping unified while keeping ecPedals adds 17 and 23 to what
  // the pedal lacks.
  EXPECT_EQ(qorMidiUnsupportedFuncs({.t2 = true, .geqSlots = true, .ecPedals = true}),
            (S{7, 8, 9, 10, 11, 17, 20, 22, 23}));
  // Unified without ecPedals does not help a Torvane 2: functions such as 5, 6, 24 and 25 are
  // missing again.
  EXPECT_EQ(qorMidiUnsupportedFuncs({.t2 = true, .geqSlots = true, .unified = true}),
            (S{5, 6, 7, 8, 9, 10, 11, 16, 17, 18, 19, 20, 22, 23, 24, 25}));
}

TEST(QorMidiRowFuncs, TheFunctionsOfferedForARow) {
  using V = std::vector<int>;
  // The list is in display order, not by number, so 24 and 25 follow 6. Function 1 is absent
  // because presets are chosen by the draft's preset mode, never by a row.
  EXPECT_EQ(qorMidiRowFuncsOf({}), (V{2, 3, 4, 5, 6, 24, 25, 7, 8, 9, 10, 11, 12, 13, 14, 17, 19, 20, 15, 16, 18, 21}));
  const QorMidiFuncFlags ecAll{.geqSlots = true, .ecFreeze = true, .ecPedals = true, .emberCrate = true};
  EXPECT_EQ(qorMidiRowFuncsOf(ecAll),
            (V{2, 3, 4, 5, 6, 24, 25, 23, 7, 8, 9, 10, 11, 12, 13, 14, 17, 19, 26, 20, 15, 16, 22, 18, 21}));
  // For a Program Change, 9, 15, 16, 22 and 23 drop out. Function 11 stays although it partly
  // needs a value: in the issues above, its first two choices raise no complaint for PC 10–13.
  EXPECT_EQ(qorMidiRowFuncsFor(kQorMidiPc, ecAll),
            (V{2, 3, 4, 5, 6, 24, 25, 7, 8, 10, 11, 12, 13, 14, 17, 19, 26, 20, 18, 21}));
  const QorMidiFuncFlags t2old{.t2 = true, .geqSlots = true};
  // Function 26 is gone although geqSlots is set: it comes after 19 in the list, and 19 is not
  // offered here.
  EXPECT_EQ(qorMidiRowFuncsOf(t2old), (V{2, 3, 4, 12, 13, 14, 15, 21})) << "a skipped function takes its followers";
  // Being accepted and being offered differ: with unified, 22 is not among the unsupported
  // functions, yet it is left out because it does nothing on a Cinder Vane.
  EXPECT_EQ(qorMidiRowFuncsOf({.geqSlots = true, .tempoV3 = false, .unified = true}),
            (V{2, 3, 4, 5, 6, 23, 7, 8, 9, 10, 11, 12, 13, 14, 17, 19, 26, 20, 15, 16, 18, 21}));
  EXPECT_EQ(qorMidiRowFuncsFor(kQorMidiCc, {.tempoV3 = false}),
            (V{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17, 19, 20, 15, 16, 18, 21}));
}

}  // namespace
}  // namespace zumbralo
