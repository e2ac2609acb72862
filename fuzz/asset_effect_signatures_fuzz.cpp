// The "effect_signatures" asset, resolved against an effect library: the input is the library's
// JSON, a zero byte, then the signatures' JSON. Either a clear error, or signatures that name
// only effects of the library, under upper-case keys.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/effect_signatures.h"
#include "zumbralo/protocol/text.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
  const std::size_t split = text.find('\0');
  if (split == std::string_view::npos) return 0;
  const auto libraryJson = fuzz::assetJson(text.substr(0, split), "effect_library");
  const auto json = fuzz::assetJson(text.substr(split + 1), "effect_signatures");
  if (!libraryJson || !json) return 0;
  EffectLibrary library;
  try {
    library = EffectLibrary::fromJson(*libraryJson);
  } catch (const FormatError&) {
    return 0;
  }
  try {
    const EffectSignatures signatures = EffectSignatures::build(*json, library);
    for (const auto& [module, entry] : signatures.byModule) {
      for (const auto& [key, id] : entry.signatures) {
        require(key == asciiUpper(key), "a signature key is not upper case");
        require(library.find(id) != nullptr, "a signature names an effect the library lacks");
      }
    }
  } catch (const FormatError&) {
  }
  return 0;
}
