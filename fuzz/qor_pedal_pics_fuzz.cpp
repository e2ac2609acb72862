// The pedal pictures' asset as any text: the reader never throws, and a table it gives holds only
// keys that stay inside the pictures' folder and ratios that are finite numbers above 0, each
// under its own effect id.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/model/qor/qor_pedal_pics.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  using fuzz::require;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& [fxId, pic] : readQorPedalPics(text)) {
    require(pic.fxId == fxId, "an entry stands under its own effect id");
    require(std::isfinite(pic.aspect) && pic.aspect > 0, "a ratio that divides");
    require(!pic.key.empty(), "a key names a file");
    for (const char c : pic.key) {
      const bool safe = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      require(safe, "a key stays inside the pictures' folder");
    }
  }
  return 0;
}
