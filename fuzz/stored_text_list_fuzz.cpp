// A list of texts as the preferences file holds it: the reader gives a list that stores back to
// the same list, or none.
#include <cstdint>
#include <string>

#include "zumbralo/platform/preferences_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string stored(reinterpret_cast<const char*>(data), size);
  if (auto texts = zumbralo::decodeStoredTextList(stored)) {
    if (zumbralo::decodeStoredTextList(zumbralo::encodeStoredTextList(*texts)) != texts) __builtin_trap();
  }
  return 0;
}
