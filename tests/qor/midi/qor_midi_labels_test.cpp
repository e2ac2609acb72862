/*
 * Checks how rows of a MIDI map are put into words, grouped for display and matched against an
 * incoming message. The label tests compare whole strings, so even a changed space or dash fails
 * them. The match tests pass rows with a channel, number, message type, value and sometimes a
 * further channel, and expect a function with its argument, or nothing. Labels and matches share
 * one rule: inside a range the argument grows by one for each number above the row's low end.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/qor/midi/qor_midi_protocol.h"

namespace zumbralo {
namespace {

// Channel and flags come last here so that they can be left out, while the row itself stores the
// channel second; the return line restores the row's own order.
QorMidiEntry row(int type, int lo, int hi, int vcond, int func, int arg, int channel = 0, int flags = 0) {
  // Braces refuse to narrow a non-constant int to a byte, so each value is cast first.
  const auto b = [](int v) { return static_cast<std::uint8_t>(v); };
  return {b(type), b(channel), b(lo), b(hi), b(vcond), b(func), b(arg), b(flags)};
}

TEST(QorMidiFuncLabel, ArgumentsInsideAndOutsideTheirLists) {
  struct Case {
    int func;
    std::optional<int> arg;
    bool tempoV3;
    std::string text;
  };
  // Preset arguments count from 0: 0–49 give P01–P50, 50–99 give F01–F50, and 100 falls back to
  // the general text. Outside other lists the result depends on the function: bank 2 and block 9
  // show the bare number, while function 20 with 0 drops the argument.
  const std::vector<Case> cases = {
      {1, 0, false, "Select P01"},
      {1, 49, false, "Select P50"},
      {1, 50, false, "Select F01"},
      {1, 99, false, "Select F50"},
      {1, 100, false, "Select preset"},
      {2, 1, false, "Bank +"},
      {2, 2, false, "#2"},
      {6, 1, false, "Tap + 1/8·"},
      {6, 8, true, "Tap + note 1/16 (DLY)"},
      {6, std::nullopt, true, "Tap + note (DLY)"},
      {8, 3, false, "Looper Rec / Play"},
      {12, 7, false, "DLY on / off"},
      {12, 9, false, "#9 on / off"},
      {13, 1, false, "STOMP FS2"},
      {14, 3, false, "Scene #3"},
      {18, 2, false, "EXP C"},
      {20, 4, false, "Footswitch mode SCENE"},
      {20, 0, false, "Footswitch mode"},
      {24, 2, false, "FX2 Sync on / off"},
      {26, 0, false, "Global EQ slot (value 0–3 = slot 1–4)"},
      {26, 7, false, "Global EQ slot 4"},
      {21, 200, false, "ignored"},
      {19, 3, false, "Global EQ"},
      {30, 0, false, "nothing"},
      {30, std::nullopt, false, "nothing"},
      {4, std::nullopt, false, "Tuner on / off"},
  };
  for (const Case& c : cases) {
    // The -1 appears only in the failure text, where it marks a missing argument.
    EXPECT_EQ(qorMidiFuncLabel(c.func, c.arg, c.tempoV3), c.text) << c.func << "/" << c.arg.value_or(-1);
  }
  // The name lookup gives no value for a number outside its list, unlike the label above, which
  // says "nothing" for function 30.
  EXPECT_EQ(qorMidiFuncName(0, false), std::nullopt);
  EXPECT_EQ(qorMidiFuncName(27, false), std::nullopt);
  EXPECT_EQ(qorPresetLabel(0), "P01");
  EXPECT_EQ(qorPresetLabel(99), "F50");
}

TEST(QorMidiEntryLabel, WhatARowDoesOverItsWholeRange) {
  struct Case {
    QorMidiEntry row;
    bool tempoV3;
    std::string text;
  };
  // CC 12–15 with argument 4 covers arguments 4–7, hence AMP Gain to RVB Mix. Block ranges show
  // just the first and last name; CC 43–53 would reach arguments 9 and 10, which have no name, so
  // the text still ends at RVB, argument 8. One CC number can cover all presets because there the
  // value picks the preset.
  const std::vector<Case> cases = {
      {row(1, 1, 1, 0, 1, 0), false, "Select P01 … F50 (value = preset)"},
      {row(2, 1, 100, 0, 1, 0), false, "Select P01 … F50"},
      {row(2, 104, 104, 0, 5, 0), false, "Tap tempo"},
      {row(1, 87, 89, 1, 24, 0), false, "DLY · FX1 · FX2 Sync on / off"},
      {row(1, 110, 118, 0, 6, 0), true, "Tap + note 1/4 · 1/8D · 1/8 · 1/2 · 1/16 · 1/8T · 1/4D · 1/4T · 1/16 (DLY)"},
      {row(1, 27, 31, 1, 6, 0), false, "Tap + 1/4 · 1/8· · 1/8 · 1/2 · 1/16"},
      {row(1, 43, 51, 0, 12, 0), false, "Block NR … RVB on / off"},
      {row(1, 43, 53, 0, 12, 0), false, "Block NR … RVB on / off"},
      {row(1, 12, 15, 0, 16, 4), false, "AMP Gain · AMP Vol · DLY Mix · RVB Mix"},
      {row(1, 16, 19, 0, 18, 0), false, "EXP A · B · C · D"},
      {row(1, 120, 127, 0, 21, 0), false, "ignored"},
      {row(1, 22, 23, 0, 2, 0), false, "Bank − … Bank +"},
  };
  for (const Case& c : cases) EXPECT_EQ(qorMidiEntryLabel(c.row, c.tempoV3), c.text) << c.row.toString();
}

TEST(QorMidiTriggerAndRuleLabel, ValueRulesChannelsAndOptions) {
  EXPECT_EQ(qorMidiTriggerLabel(row(1, 16, 19, 0, 18, 0)), "CC 16–19");
  // The high bit of 0x85 marks an exact value and the low seven bits hold it, here 5.
  EXPECT_EQ(qorMidiTriggerLabel(row(1, 5, 5, 0x85, 4, 0)), "CC 5 = 5");
  EXPECT_EQ(qorMidiTriggerLabel(row(3, 60, 60, 0, 4, 0, 10)), "Note 60 ch 10");
  // Type 7 is no known message type, so a question mark replaces its name but the numbers stay.
  EXPECT_EQ(qorMidiTriggerLabel(row(7, 1, 2, 0, 4, 0)), "? 1–2");
  struct Case {
    QorMidiEntry row;
    int options;
    std::string rule;
  };
  // A value condition decides the text before the function does: 1 reads "≥ 64" and 2 reads "<
  // 64". Without one, message type, function and sometimes the argument decide: function 26 takes
  // its slot from the value with argument 0 but is a press with argument 2. Options 2 changes the
  // percent rows to the full 0…127 scale.
  const std::vector<Case> cases = {
      {row(1, 5, 5, 0x85, 4, 0), 0, "value 5"},
      {row(1, 87, 89, 1, 24, 0), 0, "≥ 64"},
      {row(1, 5, 5, 2, 4, 0), 0, "< 64"},
      {row(1, 120, 127, 0, 21, 0), 0, "—"},
      {row(2, 1, 100, 0, 1, 0), 0, "tuner open → closes, selects"},
      {row(2, 124, 127, 0, 18, 0), 0, "press (toggle / momentary)"},
      {row(2, 108, 108, 0, 17, 0, 0, 1), 0, "press = toggle"},
      {row(3, 60, 60, 0, 4, 0), 0, "press"},
      {row(1, 1, 1, 0, 1, 0), 0, "value 1…100"},
      {row(1, 16, 19, 0, 18, 0), 0, "value · ≥ 64 press"},
      {row(1, 94, 94, 0, 11, 2), 0, "rhythm 0…9"},
      {row(1, 6, 7, 0, 15, 0), 0, "value 0…100 %"},
      {row(1, 6, 7, 0, 15, 0), 2, "value 0…127 → 0…100 %"},
      {row(1, 95, 95, 0, 11, 3), 2, "value 0…127 → 0…100 %"},
      {row(1, 22, 23, 0, 2, 0), 0, "any value"},
      {row(1, 104, 105, 0, 25, 0), 0, "≥ 64 press"},
      {row(1, 116, 116, 0, 26, 0), 0, "value 0…3 = slot 1…4"},
      {row(1, 116, 116, 0, 26, 2), 0, "≥ 64 press"},
      {row(1, 62, 62, 0, 8, 1), 0, "≥ 64 play · < 64 stop"},
      {row(1, 63, 63, 0, 8, 4), 0, "≥ 64 press"},
      {row(1, 60, 60, 0, 8, 0), 0, "any value"},
      {row(1, 58, 58, 0, 4, 0), 0, "≥ 64 on · < 64 off"},
  };
  for (const Case& c : cases) EXPECT_EQ(qorMidiRuleLabel(c.row, c.options), c.rule) << c.row.toString();
}

TEST(QorMidiGrouped, GroupsInTheirOrderWithRowsInTableOrderAndNoEmptyRows) {
  const QorMidiEntry tap = row(1, 26, 26, 1, 5, 0);
  const QorMidiEntry preset = row(2, 1, 100, 0, 1, 0);
  const QorMidiEntry sync = row(1, 87, 89, 1, 24, 0);
  const QorMidiEntry unknown = row(1, 3, 3, 0, 30, 0);
  const QorMidiEntry empty = row(0, 0, 0, 0, 5, 0);
  // The tap row stands first in the table, yet presets come out first, because the order of the
  // groups is fixed. The row of type 0 is dropped although its function 5 would put it in the
  // tempo group.
  const auto groups = qorMidiGrouped({0, 0, {tap, empty, preset, unknown, sync}, 0});
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].first, QorMidiGroup::presets);
  EXPECT_EQ(groups[1].first, QorMidiGroup::tempo);
  EXPECT_EQ(groups[1].second, (std::vector{tap, sync}));
  EXPECT_EQ(groups[2].first, QorMidiGroup::ignored);
  EXPECT_EQ(label(QorMidiGroup::looper), "Looper & drum");
  EXPECT_TRUE(qorMidiGrouped({0, 0, {empty, empty}, 0}).empty());
}

TEST(QorMidiMatch, SingleNumbersWinOverRangesWhateverTheirOrder) {
  const std::vector<QorMidiEntry> rows{row(1, 20, 21, 1, 6, 5), row(1, 21, 21, 0, 4, 0)};
  EXPECT_EQ(qorMidiMatch(rows, 1, 21, kQorMidiCc, 0), (QorMidiMatch{4, 0}));
  // At 100 the range row's "≥ 64" condition holds too, so this case proves that the single number
  // wins over an earlier row.
  EXPECT_EQ(qorMidiMatch(rows, 1, 21, kQorMidiCc, 100), (QorMidiMatch{4, 0}));
  EXPECT_EQ(qorMidiMatch(rows, 1, 20, kQorMidiCc, 100), (QorMidiMatch{6, 5}));
  EXPECT_EQ(qorMidiMatch(rows, 1, 20, kQorMidiCc, 10), std::nullopt);
}

TEST(QorMidiMatch, ChannelModeNumbersNeverReachTheMap) {
  const std::vector<QorMidiEntry> rows{row(1, 121, 121, 0, 4, 0)};
  // CC 121 gives function 21 although the row maps it to function 4. As a note, the same number
  // finds no row.
  EXPECT_EQ(qorMidiMatch(rows, 1, 121, kQorMidiCc, 0), (QorMidiMatch{21, 0}));
  EXPECT_EQ(qorMidiMatch(rows, 1, 121, kQorMidiNote, 0), std::nullopt);
}

TEST(QorMidiMatch, PresetSelectionByCcValueAndByPcNumber) {
  const std::vector<QorMidiEntry> cc1{row(1, 1, 1, 0, 1, 0)};
  EXPECT_EQ(qorMidiMatch(cc1, 1, 1, kQorMidiCc, 0), std::nullopt);
  // On a CC the preset argument is the value minus 1, so 1 gives 0 and 100 gives 99.
  EXPECT_EQ(qorMidiMatch(cc1, 1, 1, kQorMidiCc, 1), (QorMidiMatch{1, 0}));
  EXPECT_EQ(qorMidiMatch(cc1, 1, 1, kQorMidiCc, 100), (QorMidiMatch{1, 99}));
  EXPECT_EQ(qorMidiMatch(cc1, 1, 1, kQorMidiCc, 101), std::nullopt);
  // A value outside 1..100 ends the search: a later row for CC 1 is not tried.
  const std::vector<QorMidiEntry> then{row(1, 1, 1, 0, 1, 0), row(1, 1, 1, 0, 4, 0)};
  EXPECT_EQ(qorMidiMatch(then, 1, 1, kQorMidiCc, 0), std::nullopt);
  // A program change takes the preset from its number instead: 5 − 1 = 4, and the value 0 does not
  // stop it.
  EXPECT_EQ(qorMidiMatch(std::vector{row(2, 1, 100, 0, 1, 0)}, 1, 5, kQorMidiPc, 0), (QorMidiMatch{1, 4}));
}

TEST(QorMidiMatch, ChannelsAndExactValues) {
  // A row with channel 0 follows the last argument: 3 admits channel 3 alone, while 0 admits even
  // channel 9.
  const std::vector<QorMidiEntry> follow{row(1, 5, 5, 0, 4, 0)};
  EXPECT_EQ(qorMidiMatch(follow, 3, 5, kQorMidiCc, 0, 3), (QorMidiMatch{4, 0}));
  EXPECT_EQ(qorMidiMatch(follow, 4, 5, kQorMidiCc, 0, 3), std::nullopt);
  EXPECT_EQ(qorMidiMatch(follow, 9, 5, kQorMidiCc, 0, 0), (QorMidiMatch{4, 0}));
  // A row with its own channel ignores the last argument, so channel 5 matches and channel 3 does
  // not.
  const std::vector<QorMidiEntry> own{row(1, 5, 5, 0, 4, 0, 5)};
  EXPECT_EQ(qorMidiMatch(own, 5, 5, kQorMidiCc, 0, 3), (QorMidiMatch{4, 0}));
  EXPECT_EQ(qorMidiMatch(own, 5, 5, kQorMidiCc, 0, 0), (QorMidiMatch{4, 0}));
  EXPECT_EQ(qorMidiMatch(own, 3, 5, kQorMidiCc, 0, 3), std::nullopt);
  // Both neighbours of 5 must fail, which shows that 0x85 is an exact value and no threshold.
  const std::vector<QorMidiEntry> exact{row(1, 7, 7, 0x85, 17, 0)};
  EXPECT_EQ(qorMidiMatch(exact, 1, 7, kQorMidiCc, 5), (QorMidiMatch{17, 0}));
  EXPECT_EQ(qorMidiMatch(exact, 1, 7, kQorMidiCc, 6), std::nullopt);
  EXPECT_EQ(qorMidiMatch(exact, 1, 7, kQorMidiCc, 4), std::nullopt);
}

}  // namespace
}  // namespace zumbralo
