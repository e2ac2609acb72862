// The data of a chain cell dropped on the chain view, which may come from another program: the
// first byte picks the cell it lands on, the rest is the drag's text. What reads back is whole, and
// a drop only ever reorders the standard chain's groups, moving the dragged group to the target.
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/model/chain_order.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zumbralo::fuzz::require;
  if (size == 0) return 0;
  const int target = data[0] % 8;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<zumbralo::ChainDrag> drag = zumbralo::decodeChainDrag(text);
  if (!drag) return 0;
  require(drag->index >= 0 && drag->index < 100, "a two-digit index");
  require(!drag->names.empty() && drag->names.size() <= 9, "one to nine names");
  require(zumbralo::decodeChainDrag(zumbralo::encodeChainDrag(*drag)) == drag, "the drag reads back");

  const std::vector<std::string> chain{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB"};
  const std::optional<zumbralo::ChainGroups> moved = zumbralo::chainOrderAfterDrop(chain, *drag, target);
  if (!moved) return 0;
  std::vector<std::string> after = zumbralo::flattenChain(*moved);
  std::vector<std::string> before = chain;
  std::sort(after.begin(), after.end());
  std::sort(before.begin(), before.end());
  require(after == before, "a drop only reorders");
  require((*moved)[static_cast<std::size_t>(target)] == drag->names, "the dragged group lands on the target");
  return 0;
}
