// The "modules" asset: a clear FormatError, or names and ids that find each other.
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/modules.h"

using namespace zumbralo;
using fuzz::require;

// Goes from each id to its name and back through the two look-ups.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json = fuzz::assetJson(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0), "modules");
  if (!json) return 0;
  try {
    const Modules m = Modules::fromJson(*json);
    for (const auto& [id, name] : m.names) {
      require(m.nameOf(id) == name, "a module's name is lost");
      // Names are compared, not ids, because ids may share a name: with 1 and 2 both "A", idOf may
      // give 1 for either, and nameOf(1) still matches.
      const auto back = m.idOf(name);
      require(back && m.nameOf(*back) == name, "a module name does not lead back to a module of that name");
    }
  } catch (const FormatError&) {
  }
  return 0;
}
