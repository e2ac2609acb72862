/*
 * Pins how a chain of block names is cut into groups, how a group is moved, and how a drag and
 * drop turns into a new order. Collapsing joins DRV, AMP, IR, EQ only when they stand side by side
 * in that order, and the indexes of moves and drops count groups, not names. A drag carries its
 * group's index and names as text, and a drop changes the chain only if both still match it.
 */
#include "zumbralo/model/chain_order.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

using Names = std::vector<std::string>;

const Names kChain = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};

TEST(ChainOrder, TheAmpSideMovesAsOneGroup) {
  const ChainGroups groups = collapseChain(kChain);
  EXPECT_EQ(groups, (ChainGroups{{"NR"}, {"FX1"}, {"DRV", "AMP", "IR", "EQ"}, {"FX2"}, {"DLY"}, {"RVB"}}));
  EXPECT_TRUE(isAmpBlock(groups[2]));
  EXPECT_FALSE(isAmpBlock(groups[0]));
  EXPECT_FALSE(isAmpBlock({"DRV", "AMP", "EQ", "IR"}));

  EXPECT_EQ(collapseChain({"DRV", "AMP", "EQ", "IR"}), (ChainGroups{{"DRV"}, {"AMP"}, {"EQ"}, {"IR"}}))
      << "only that order forms the block";
  EXPECT_EQ(collapseChain({"DRV", "AMP", "IR"}).size(), 3u);
  EXPECT_TRUE(collapseChain({}).empty());

  // Both chains hold nine names in six groups. Collapsing and flattening again must give the same
  // names, so grouping neither loses nor reorders a block.
  for (const ChainGroups& g : {groups, collapseChain({"DLY", "DRV", "AMP", "IR", "EQ", "NR", "RVB", "FX2", "FX1"})}) {
    EXPECT_EQ(flattenChain(g).size(), 9u);
    EXPECT_EQ(flattenChain(collapseChain(flattenChain(g))), flattenChain(g));
  }
  EXPECT_EQ(chainKey(groups), "NR-FX1-DRV-AMP-IR-EQ-FX2-DLY-RVB");
}

TEST(ChainOrder, MovingAGroup) {
  const ChainGroups groups = collapseChain(kChain);
  EXPECT_EQ(chainKey(moveChainGroup(groups, 2, 0)), "DRV-AMP-IR-EQ-NR-FX1-FX2-DLY-RVB");
  // The target is the group's index in the finished list: with NR taken out five groups remain,
  // and index 5 is the place after the last.
  EXPECT_EQ(chainKey(moveChainGroup(groups, 0, 5)), "FX1-DRV-AMP-IR-EQ-FX2-DLY-RVB-NR");
  // Six groups have the indexes 0 to 5, so 6 and -1 are out of range as source or target, and the
  // groups come back unchanged.
  for (const auto& [from, to] : {std::pair{2, 6}, std::pair{3, 3}, std::pair{-1, 0}, std::pair{0, -1}, std::pair{6, 0}}) {
    EXPECT_EQ(moveChainGroup(groups, from, to), groups) << from << " to " << to;
  }
}

// A refused drop becomes an empty list, so one column of the table can hold both outcomes.
Names flat(const std::optional<ChainGroups>& groups) { return groups ? flattenChain(*groups) : Names{}; }

TEST(ChainDrop, TheDraggedGroupMovesToTheTargetOnlyWhileItStillStandsThere) {
  const Names five{"NR", "FX1", "FX2", "DLY", "RVB"};
  const Names full{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
  struct Case {
    const char* what;
    Names chain;
    ChainDrag drag;
    int target;
    Names want;  // empty: nothing changes
  };
  for (const Case& c : {
           // Without NR the list is FX1, FX2, DLY, RVB, and inserting at 3 puts NR before RVB.
           Case{"0 onto 3 of five", five, {0, {"NR"}}, 3, {"FX1", "FX2", "DLY", "NR", "RVB"}},
           Case{"3 onto 0 of five", five, {3, {"DLY"}}, 0, {"DLY", "NR", "FX1", "FX2", "RVB"}},
           Case{"onto itself", five, {2, {"FX2"}}, 2, {}},
           Case{"a target past the end", five, {1, {"FX1"}}, 5, {}},
           Case{"a dragged index past the end", five, {7, {"FX1"}}, 1, {}},
           Case{"another block stands at the index now", five, {0, {"FX1"}}, 3, {}},
           Case{"a single block onto the amp block", full, {0, {"NR"}}, 2,
                {"FX1", "DRV", "AMP", "IR", "EQ", "NR", "FX2", "DLY", "RVB"}},
           Case{"the amp block's names at its index", full, {2, {"DRV", "AMP", "IR", "EQ"}}, 0,
                {"DRV", "AMP", "IR", "EQ", "NR", "FX1", "FX2", "DLY", "RVB"}},
           Case{"a group that broke up under the drag", {"NR", "FX1", "AMP", "DRV", "IR", "EQ", "FX2", "DLY", "RVB"},
                {2, {"DRV", "AMP", "IR", "EQ"}}, 0, {}},
       }) {
    EXPECT_EQ(flat(chainOrderAfterDrop(c.chain, c.drag, c.target)), c.want) << c.what;
  }
}

TEST(ChainDrop, DragDataComesBackWholeAndAnythingElseIsRefused) {
  for (const ChainDrag& drag : {ChainDrag{0, {"NR"}}, ChainDrag{2, {"DRV", "AMP", "IR", "EQ"}}, ChainDrag{14, {"RVB"}}}) {
    EXPECT_EQ(decodeChainDrag(encodeChainDrag(drag)), drag);
  }
  EXPECT_EQ(encodeChainDrag({2, {"DRV", "AMP", "IR", "EQ"}}), "2:DRV,AMP,IR,EQ");
  // The text must match from its first to its last character. The index has at most two digits (14
  // passes, 100 does not), and ten names are one too many.
  for (const char* data : {"", "NR", ":NR", "0:", "0:NR,", "0:,NR", "-1:NR", "100:NR", "1:nr", "1:NR FX1",
                           "1:NR;FX1", "1:TOOLONGNAME", "0:A,B,C,D,E,F,G,H,I,J", "1:NR\n", "x1:NR"}) {
    EXPECT_FALSE(decodeChainDrag(data)) << data;
  }
  EXPECT_TRUE(decodeChainDrag("0:A,B,C,D,E,F,G,H,I")) << "nine names";
}

}  // namespace
}  // namespace zumbralo
