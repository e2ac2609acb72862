// The signal chain as the editor moves it: the four amp-side modules DRV, AMP, IR and EQ move as
// one group (the amp block), every other module on its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// A cell of the chain view being dragged: where it stood when the drag began, and which modules
// its group held there.
struct ChainDrag {
  int index = 0;
  std::vector<std::string> names{};
  bool operator==(const ChainDrag&) const = default;
};

// "<index>:<name>,<name>…": the drag's data as it travels with the drag.
std::string encodeChainDrag(const ChainDrag& drag);
// None for anything else: the data may come from another program. Names are 1 to 8 capitals or
// digits, at most nine of them; the index has at most two digits.
std::optional<ChainDrag> decodeChainDrag(std::string_view data);

// The groups after dropping `drag` on the cell at `target` of `chainOrder`, or none when the drop
// changes nothing: the same cell, an index outside the chain, or a dragged group that no longer
// stands at its index (the chain moved under the drag, so the index names another group).
std::optional<ChainGroups> chainOrderAfterDrop(const std::vector<std::string>& chainOrder, const ChainDrag& drag,
                                               int target);

}  // namespace zumbralo
