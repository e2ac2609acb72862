// Neural amp model files checked before a conversion: any text is supported, refused with a
// reason, or fails as a document of the wrong shape; nothing else escapes.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zumbralo/model/nam_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    assertNamSupported(text);
  } catch (const UnsupportedNamFormat& e) {
    if (e.reason().empty()) __builtin_trap();
  } catch (const nlohmann::json::type_error&) {
  }
  (void)looksLikeNamFormatError(text);
  return 0;
}
