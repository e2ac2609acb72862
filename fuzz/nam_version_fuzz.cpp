// Firmware version texts as a pedal reports them: the NAM version reader never fails, and every
// number it gives was written in the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "zumbralo/model/nam_edition.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto numbers = zumbralo::namVersionNumbers(text)) {
    if (numbers->size() < 2) __builtin_trap();
    for (int n : *numbers) {
      if (n < 0 || text.find(std::to_string(n)) == std::string_view::npos) __builtin_trap();
    }
  }
  (void)zumbralo::namCvThemesOf(0x1000, text);
  return 0;
}
