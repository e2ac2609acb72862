#include "zumbralo/model/chain_order.h"

#include <algorithm>

namespace zumbralo {

namespace {

const std::vector<std::string>& ampBlock() {
  static const std::vector<std::string> names = {"DRV", "AMP", "IR", "EQ"};
  return names;
}

}  // namespace

ChainGroups collapseChain(const std::vector<std::string>& names) {
  const auto& amp = ampBlock();
  ChainGroups groups;
  for (std::size_t i = 0; i < names.size();) {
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

ChainGroups moveChainGroup(const ChainGroups& groups, int from, int to) {
  const int count = static_cast<int>(groups.size());
  ChainGroups next = groups;
  if (from == to || from < 0 || to < 0 || from >= count || to >= count) return next;
  std::vector<std::string> moved = std::move(next[static_cast<std::size_t>(from)]);
  next.erase(next.begin() + from);
  next.insert(next.begin() + to, std::move(moved));
  return next;
}

}  // namespace zumbralo
