// Files the user imports as the maker's .prst presets: the reader refuses them with a sentence,
// or the record it found decodes and becomes a state dump of the length its size gives.
#include <cstdint>
#include <span>

#include "zumbralo/model/prst_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  try {
    const PrstFile file = parsePrst(std::span<const std::uint8_t>(data, size));
    if (file.checksumOk && !file.standardLayout) __builtin_trap();
    (void)file.decoded();
    if (prstDumpHex(file.record).size() != 22 + 4 * (file.record.size() - 18) + 2) __builtin_trap();
    (void)prstFitsPedal(file, DeviceModel::emberCrate);
  } catch (const FormatError&) {
  }
  return 0;
}
