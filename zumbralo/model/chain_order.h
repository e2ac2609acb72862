// The signal chain as the editor moves it: the four amp-side modules DRV, AMP, IR and EQ move as
// one group (the amp block), every other module on its own.
#pragma once

#include <string>
#include <vector>

namespace zumbralo {

using ChainGroups = std::vector<std::vector<std::string>>;

// Walking from the start, DRV, AMP, IR, EQ in a row (exactly these, in this order) become one
// group; any other name becomes a group of its own.
ChainGroups collapseChain(const std::vector<std::string>& names);

std::vector<std::string> flattenChain(const ChainGroups& groups);

// The flattened names joined with "-": the key of the command library's chain-order frames.
std::string chainKey(const ChainGroups& groups);

bool isAmpBlock(const std::vector<std::string>& group);

// The group at `from` taken out and put in at `to`; a copy unchanged when from equals to or
// either index is outside the list.
ChainGroups moveChainGroup(const ChainGroups& groups, int from, int to);

}  // namespace zumbralo
