// The footswitch selector's full footswitches and forms, and the block header's switch.
#include "zumbralo/ui/editor/footswitch_cell.h"

#include <gtest/gtest.h>

#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_segmented.h"
#include "zumbralo/ui/kit/zumb_toggle.h"

namespace zumbralo {
namespace {

using A = FootswitchAssignment;

// Builds a footswitch mask with one bit for each block number: {0, 1, 2} gives 1 + 2 + 4 = 7. The
// one is widened to 64 bits before the shift, so that it is not done in the width of an int.
std::int64_t bits(std::initializer_list<int> blocks) {
  std::int64_t m = 0;
  for (int b : blocks) m |= std::int64_t{1} << b;
  return m;
}

TEST(FootswitchCell, AFullFootswitchIsGreyedForBlocksNotOnIt) {
  struct Case {
    const char* what;
    int slot;
    std::int64_t fs1, fs2;
    int capacity;
    A current;
    // The positions match the numeric values of the assignment, which is why the test can compare
    // the selected segment with the cast enum.
    std::vector<bool> disabled;  // None, FS1, FS2
  };
  // A footswitch is greyed when its mask already holds `capacity` blocks and this block is not one
  // of them. Block 5 finds 0, 1 and 2 on FS1 at a capacity of 3 and cannot join; block 1 is among
  // them, so its choice stays open. With a capacity of 9, FS1 holds eight blocks and still has
  // room for block 8.
  for (const Case& c : {
           Case{"FS1 holds three others", 5, bits({0, 1, 2}), 0, 3, A::none, {false, true, false}},
           Case{"the block on a full FS1 may leave", 1, bits({0, 1, 2}), 0, 3, A::fs1, {false, false, false}},
           Case{"both full", 6, bits({0, 1, 2}), bits({3, 4, 5}), 3, A::none, {false, true, true}},
           Case{"in both masks: FS1", 2, bits({2}), bits({2}), 3, A::fs1, {false, false, false}},
           Case{"capacity 9 never greys", 8, bits({0, 1, 2, 3, 4, 5, 6, 7}), bits({0, 1, 2}), 9, A::none,
                {false, false, false}},
           Case{"capacity 1", 4, 0, bits({7}), 1, A::none, {false, false, true}},
       }) {
    SCOPED_TRACE(c.what);
    FootswitchCell cell({.slot = c.slot, .fs1Mask = c.fs1, .fs2Mask = c.fs2, .capacity = c.capacity,
                         .label = "Foot Switch"});
    auto* selector = cell.findChild<SegmentedBase*>("footswitch-selector");
    ASSERT_TRUE(selector);
    // The assignment is read from the masks alone. When the block's bit is set in both, FS1 wins.
    EXPECT_EQ(cell.assignment(), c.current);
    EXPECT_EQ(selector->content().selected, static_cast<int>(c.current));
    EXPECT_EQ(selector->content().disabled, c.disabled);
  }
}

TEST(FootswitchCell, PicksReachTheOwnerOnlyWhileEnabled) {
  std::vector<A> picked;
  const auto onChanged = [&](A a) { picked.push_back(a); };
  FootswitchCell on({.slot = 2, .onChanged = onChanged, .label = "STOMP"});
  // The pick is called directly in place of a click. Segment 2 is FS2, and the owner must receive
  // the assignment, not the index.
  on.findChild<SegmentedBase*>()->content().onPick(2);
  EXPECT_EQ(picked, std::vector<A>{A::fs2});
  FootswitchCell off({.slot = 2, .enabled = false, .onChanged = onChanged, .label = "STOMP"});
  // The owner's callback is given here as well. Disabling the cell leaves the selector without a
  // pick function, so nothing can reach the owner.
  EXPECT_FALSE(off.findChild<SegmentedBase*>()->content().onPick);
}

TEST(FootswitchCell, EachFormCarriesItsLabelAndNote) {
  struct Case {
    const char* what;
    bool labelBelow, stacked;
    bool panel;
    double height;
  };
  // Only the plain form sits in a panel cell. The stacked form is 38 high instead of 34 and is the
  // only one whose selector expands.
  for (const Case& c : {Case{"plain", false, false, true, 34}, Case{"label below", true, false, false, 34},
                        Case{"stacked", false, true, false, 38}}) {
    SCOPED_TRACE(c.what);
    FootswitchCell cell({.slot = 1, .label = "Stomp", .note = QString("STOMP: FS1 default (not saved)"),
                         .labelBelow = c.labelBelow, .stacked = c.stacked});
    EXPECT_EQ(cell.findChild<PanelCell*>() != nullptr, c.panel);
    EXPECT_EQ(cell.findChild<SegmentedBase*>()->content().height, c.height);
    EXPECT_EQ(cell.findChild<SegmentedBase*>()->content().expand, c.stacked);
    ASSERT_TRUE(cell.findChild<KitText*>("footswitch-note"));
    EXPECT_EQ(cell.findChild<KitText*>("footswitch-note")->text(), "STOMP: FS1 default (not saved)");
    // Outside the panel the label is a text of its own, in capitals: "Stomp" becomes "STOMP". The
    // note is a text in the same cell, so the test searches the list instead of taking the first
    // one.
    if (!c.panel) {
      QStringList texts;
      for (KitText* t : cell.findChildren<KitText*>()) texts << t->text();
      EXPECT_TRUE(texts.contains("STOMP")) << texts.join('|').toStdString();
    }
  }
}

TEST(FootswitchCell, TheSelectorAreaShowsAStompSelectorOrTheDefaultNote) {
  const std::optional<std::string> fs1Default = "FS1 default (not saved)";
  struct Case {
    const char* what;
    bool stompOn;
    int slot;
    std::int64_t fs1, fs2;
    std::optional<std::string> note;
    StompShown want;
  };
  // A bit in either mask brings the selector; the note counts only when the block is in neither.
  // Block 2 against a mask with bit 1 is such a case, as bit 1 belongs to its neighbour. With
  // STOMP off nothing is shown, even though that case has both a matching mask and a note.
  for (const Case& c : {
           Case{"in FS2", true, 7, 0, bits({7}), std::nullopt, StompShown::selector},
           Case{"a firmware default not in the masks", true, 2, bits({1}), 0, fs1Default, StompShown::defaultNote},
           Case{"in no mask, no default", true, 2, bits({1}), 0, std::nullopt, StompShown::nothing},
           Case{"STOMP off", false, 7, 0, bits({7}), fs1Default, StompShown::nothing},
       }) {
    EXPECT_EQ(stompShownOf(c.stompOn, c.slot, c.fs1, c.fs2, c.note), c.want) << c.what;
  }
  // Joins the two halves: the note that qorFootswitchNote gives for block 2 is what stompNoteText
  // puts "STOMP: " in front of.
  QorFootswitchView view{.defaults = true};
  const std::optional<std::string> note = qorFootswitchNote(view, 2);
  ASSERT_TRUE(note) << "the drive is FS1's default";
  EXPECT_EQ(stompNoteText(*note), "STOMP: FS1 default (not saved)");
}

TEST(BlockHeaderToggle, WithoutACallbackTheSwitchIsDisabled) {
  // Both sizes go through the same checks, since the compact form must neither lose its callback
  // nor show a different label.
  for (const bool compact : {false, true}) {
    BlockHeaderToggle off({.compact = compact, .label = "on", .value = true});
    auto* toggle = off.findChild<ZumbToggle*>("header-switch");
    ASSERT_TRUE(toggle);
    // With no callback given, the inner switch must have none either, which is what disables it.
    // Its value is still shown.
    EXPECT_FALSE(toggle->params().onChanged);
    EXPECT_TRUE(toggle->params().value);
    EXPECT_EQ(off.findChild<KitText*>()->text(), "ON");

    // Starts at true, so that only a false handed through by the switch can satisfy the check.
    bool got = true;
    BlockHeaderToggle live({.compact = compact, .label = "Stomp", .onChanged = [&](bool v) { got = v; }});
    live.findChild<ZumbToggle*>()->params().onChanged(false);
    EXPECT_FALSE(got);
  }
}

TEST(BlockHeaderToggle, TheLabelIsNotSqueezedOutBesideTheSwitch) {
  for (const bool compact : {false, true}) {
    BlockHeaderToggle t({.compact = compact, .label = "Stomp", .value = true});
    // The header has to be shown and sized first: a widget that was not shown reports itself as
    // not visible, and its label has no final width yet.
    t.show();
    t.adjustSize();
    auto* label = t.findChild<KitText*>();
    // A layout short of room could push the label below its size hint and cut the text, so the
    // hint is the lower limit.
    EXPECT_GE(label->width(), label->sizeHint().width()) << compact;
    EXPECT_TRUE(label->isVisible());
  }
}

}  // namespace
}  // namespace zumbralo
