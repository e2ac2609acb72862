// The "character_map" asset: a clear FormatError, or a map whose characters lead back to a code
// of that character.
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/character_map.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto json =
      fuzz::assetJson(std::string_view(reinterpret_cast<const char*>(data), data ? size : 0), "character_map");
  if (!json) return 0;
  try {
    const CharacterMap m = CharacterMap::fromJson(*json);
    for (const auto& [code, character] : m.characters) {
      if (!character) continue;
      const auto back = m.codeFor(*character);
      require(back && m.characters.find(*back) && *m.characters.find(*back) == character,
              "a character does not lead back to a code of it");
    }
  } catch (const FormatError&) {
  }
  return 0;
}
