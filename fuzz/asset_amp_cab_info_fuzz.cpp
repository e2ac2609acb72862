// The "amp_cab_info" asset: a clear FormatError, or cards that are found by their ids and whose
// speaker layouts read without fault.
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/amp_cab_info.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json =
      fuzz::assetJson(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0), "amp_cab_info");
  if (!json) return 0;
  try {
    const AmpCabInfoTable table = AmpCabInfoTable::fromJson(*json);
    for (const auto* entries : {&table.amps, &table.cabs}) {
      for (const auto& [id, info] : *entries) {
        require(table.byId(id).has_value(), "a card is not found by its id");
        if (const auto grid = info.speakerGrid()) {
          require(grid->columns >= 1 && grid->rows >= 1 && grid->size >= 0, "a speaker grid is out of shape");
        }
      }
    }
  } catch (const FormatError&) {
  }
  return 0;
}
