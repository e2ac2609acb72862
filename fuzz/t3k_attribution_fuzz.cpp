// The stored attribution table through its reader, and the resume record through its decoder.
// Input: the stored table's text; the same bytes are also read as a resume record. A table that
// loads writes back a text that loads the same, and every entry's name rule is consistent (a
// stored name always matches itself); a resume record that decodes encodes back to itself.
#include <cstdint>
#include <string>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/t3k/t3k_service.h"
#include "zumbralo/t3k/t3k_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const std::optional<T3kAttributionTable> table = t3kDecodeAttributionTable(text)) {
    const std::string written = t3kEncodeAttributionTable(*table);
    fuzz::require(t3kDecodeAttributionTable(written) == table, "table reads back as written");
    for (const auto& [key, attribution] : *table) {
      fuzz::require(!key.empty(), "entry key present");
      const bool named = !t3kTrimmed(attribution.slotName).empty();
      fuzz::require(attribution.matchesSlotName(attribution.slotName) == named, "a stored name matches itself");
      fuzz::require(!attribution.matchesSlotName(std::nullopt), "no name matches nothing");
      (void)attribution.licenseInfo();
    }
  }
  if (const std::optional<T3kResume> resume = T3kResume::decode(text)) {
    fuzz::require(T3kResume::decode(resume->encode()) == resume, "resume record reads back as written");
  }
  return 0;
}
