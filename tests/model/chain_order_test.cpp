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

  for (const ChainGroups& g : {groups, collapseChain({"DLY", "DRV", "AMP", "IR", "EQ", "NR", "RVB", "FX2", "FX1"})}) {
    EXPECT_EQ(flattenChain(g).size(), 9u);
    EXPECT_EQ(flattenChain(collapseChain(flattenChain(g))), flattenChain(g));
  }
  EXPECT_EQ(chainKey(groups), "NR-FX1-DRV-AMP-IR-EQ-FX2-DLY-RVB");
}

TEST(ChainOrder, MovingAGroup) {
  const ChainGroups groups = collapseChain(kChain);
  EXPECT_EQ(chainKey(moveChainGroup(groups, 2, 0)), "DRV-AMP-IR-EQ-NR-FX1-FX2-DLY-RVB");
  EXPECT_EQ(chainKey(moveChainGroup(groups, 0, 5)), "FX1-DRV-AMP-IR-EQ-FX2-DLY-RVB-NR");
  for (const auto& [from, to] : {std::pair{2, 6}, std::pair{3, 3}, std::pair{-1, 0}, std::pair{0, -1}, std::pair{6, 0}}) {
    EXPECT_EQ(moveChainGroup(groups, from, to), groups) << from << " to " << to;
  }
}

}  // namespace
}  // namespace zumbralo
