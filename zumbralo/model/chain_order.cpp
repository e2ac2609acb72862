/*
 * Converts the signal chain between a flat list of module names and movable groups, and carries a
 * drag through its text form. A drop collapses the current chain, checks that the dragged group
 * still stands at its index, and then moves it. The functions keep no state between calls and
 * return new lists, so the caller's chain stays as it was.
 */
#include "zumbralo/model/chain_order.h"

#include <algorithm>

namespace zumbralo {

namespace {

// Both grouping and isAmpBlock compare against this one list, so its order counts as much as its
// names.
const std::vector<std::string>& ampBlock() {
  static const std::vector<std::string> names = {"DRV", "AMP", "IR", "EQ"};
  return names;
}

}  // namespace

ChainGroups collapseChain(const std::vector<std::string>& names) {
  const auto& amp = ampBlock();
  ChainGroups groups;
  for (std::size_t i = 0; i < names.size();) {
    // The length test runs first, so std::equal cannot read past the end. NR, DRV, AMP, IR, EQ,
    // DLY gives three groups: NR, the block of four, and DLY.
    if (i + amp.size() <= names.size() && std::equal(amp.begin(), amp.end(), names.begin() + static_cast<std::ptrdiff_t>(i))) {
      groups.push_back(amp);
      i += amp.size();
    } else {
      groups.push_back({names[i]});
      ++i;
    }
  }
  return groups;
}

std::vector<std::string> flattenChain(const ChainGroups& groups) {
  std::vector<std::string> names;
  for (const auto& group : groups) names.insert(names.end(), group.begin(), group.end());
  return names;
}

std::string chainKey(const ChainGroups& groups) {
  const std::vector<std::string> names = flattenChain(groups);
  std::string key;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) key += '-';
    key += names[i];
  }
  return key;
}

bool isAmpBlock(const std::vector<std::string>& group) { return group == ampBlock(); }

// The target index counts in the list after the removal: moving 0 to 2 in A B C D gives B C A D.
ChainGroups moveChainGroup(const ChainGroups& groups, int from, int to) {
  const int count = static_cast<int>(groups.size());
  ChainGroups next = groups;
  if (from == to || from < 0 || to < 0 || from >= count || to >= count) return next;
  std::vector<std::string> moved = std::move(next[static_cast<std::size_t>(from)]);
  next.erase(next.begin() + from);
  next.insert(next.begin() + to, std::move(moved));
  return next;
}

std::string encodeChainDrag(const ChainDrag& drag) {
  std::string data = std::to_string(drag.index) + ':';
  for (std::size_t i = 0; i < drag.names.size(); ++i) {
    if (i > 0) data += ',';
    data += drag.names[i];
  }
  return data;
}

// Refuses the whole text at the first fault, so a caller does not see a half-read drag.
std::optional<ChainDrag> decodeChainDrag(std::string_view data) {
  constexpr std::size_t kMaxNames = 9;
  constexpr std::size_t kMaxName = 8;
  const std::size_t colon = data.find(':');
  // The colon must stand at position 1 or 2, which also keeps the index below 100 and its sum far
  // from overflow.
  if (colon == 0 || colon == std::string_view::npos || colon > 2) return std::nullopt;
  ChainDrag drag;
  for (const char c : data.substr(0, colon)) {
    if (c < '0' || c > '9') return std::nullopt;
    drag.index = drag.index * 10 + (c - '0');
  }
  std::string_view rest = data.substr(colon + 1);
  while (true) {
    const std::size_t comma = rest.find(',');
    // For the last name comma is npos, and substr then takes all that is left. A trailing comma
    // leaves an empty name, which is refused.
    const std::string_view name = rest.substr(0, comma);
    const bool wellFormed = !name.empty() && name.size() <= kMaxName &&
                            std::all_of(name.begin(), name.end(), [](char c) {
                              return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
                            });
    // The count is tested before the name is added, so nine names pass and a tenth refuses the
    // drag.
    if (!wellFormed || drag.names.size() == kMaxNames) return std::nullopt;
    drag.names.emplace_back(name);
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  return drag;
}

std::optional<ChainGroups> chainOrderAfterDrop(const std::vector<std::string>& chainOrder, const ChainDrag& drag,
                                               int target) {
  const ChainGroups groups = collapseChain(chainOrder);
  const int count = static_cast<int>(groups.size());
  if (drag.index == target || drag.index < 0 || drag.index >= count || target < 0 || target >= count) {
    return std::nullopt;
  }
  // An index within range is not enough: if the chain changed during the drag, another group may
  // stand there.
  if (groups[static_cast<std::size_t>(drag.index)] != drag.names) return std::nullopt;
  return moveChainGroup(groups, drag.index, target);
}

}  // namespace zumbralo
