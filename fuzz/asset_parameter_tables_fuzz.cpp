// The "algid_location_map" and "value_reverse_lookup" assets: the input is the first JSON, a
// zero byte, then the second. Either a clear FormatError, or tables whose keys are found.
#include <cstdint>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/parameter_tables.h"
#include "zumbralo/protocol/text.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), data ? size : 0);
  const std::size_t split = text.find('\0');
  if (split == std::string_view::npos) return 0;
  const auto locations = fuzz::assetJson(text.substr(0, split), "algid_location_map");
  const auto values = fuzz::assetJson(text.substr(split + 1), "value_reverse_lookup");
  if (!locations || !values) return 0;
  try {
    const ParameterTables t = ParameterTables::fromJson(*locations, *values);
    for (const auto& [key, location] : t.locations) require(t.locations.find(key) != nullptr, "a location is lost");
    for (const auto& [key, value] : t.reverseLookup) require(key == asciiUpper(key), "a value key is not upper case");
  } catch (const FormatError&) {
  }
  return 0;
}
