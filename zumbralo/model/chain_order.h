// Stand-in for the signal chain helpers of the editor until they land: only what the chain-order
// edit needs. The chain view groups the four amp-side modules DRV, AMP, IR and EQ as one block.
#pragma once

#include <string>
#include <vector>

namespace zumbralo {

using ChainGroups = std::vector<std::vector<std::string>>;

std::vector<std::string> flattenChain(const ChainGroups& groups);

// The flattened names joined with "-": the key of the command library's chain-order frames.
std::string chainKey(const ChainGroups& groups);

}  // namespace zumbralo
