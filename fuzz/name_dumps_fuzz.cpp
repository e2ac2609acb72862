// The stock pedal's name replies (12 40 preset names, 12 20 and 12 24 user slot names): any text
// gives names without throwing; preset names are never empty and user names always five.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/shipped_assets.h"
#include "zumbralo/model/name_dumps.h"

using namespace zumbralo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CharacterMap& map = fuzz::shippedAssets().characterMap;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const auto presets = decodePresetNames(text, map);
  if (presets.size() > 100) __builtin_trap();
  for (const auto& [ref, name] : presets) {
    if (name.empty() || name.size() > 10 * 4) __builtin_trap();  // ten characters of the map at most
  }
  const auto users = decodeUserNames(text, map, "User IR");
  if (users.size() != 5) __builtin_trap();
  for (const auto& name : users) {
    if (name.empty()) __builtin_trap();
  }
  if (size >= 40 && isValidNameBlock(text.substr(0, 40), map) && decodeNameBlock(text.substr(0, 40), map).size() > 40) {
    __builtin_trap();
  }
  return 0;
}
