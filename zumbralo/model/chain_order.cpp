#include "zumbralo/model/chain_order.h"

namespace zumbralo {

std::vector<std::string> flattenChain(const ChainGroups& groups) {
  std::vector<std::string> names;
  for (const auto& group : groups) names.insert(names.end(), group.begin(), group.end());
  return names;
}

std::string chainKey(const ChainGroups& groups) {
  std::string key;
  for (const std::string& name : flattenChain(groups)) {
    if (!key.empty()) key += '-';
    key += name;
  }
  return key;
}

}  // namespace zumbralo
