// The web app's build file as the site serves it: the reader never fails and gives only a
// non-empty build id.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/qor_web_base.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<std::string> id = zumbralo::parseQorBuildId(text)) {
    zumbralo::fuzz::require(!id->empty(), "a build id is never empty");
  }
  return 0;
}
