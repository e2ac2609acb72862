// The "effect_library" asset as the data-asset load reads it: a clear FormatError (an unknown
// widget type included), or a library in which every effect is found by its
// id and extending the library with its own effects changes nothing.
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/effect_library.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json = fuzz::assetJson(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0), "effect_library");
  if (!json) return 0;
  try {
    const EffectLibrary library = EffectLibrary::fromJson(*json);
    for (const auto& d : library.effects()) {
      const EffectDefinition* found = library.find(d.id);
      require(found && *found == d, "an effect is not found by its id");
    }
    require(library.withEffects(library.effects()) == library, "re-adding a library's own effects changed it");
  } catch (const FormatError&) {  // an unknown widget type too
  }
  return 0;
}
