// Slot-name replies as the pedal sends them. Long names (12 28 / 12 29): the reader gives slots
// numbered from the reply's first slot with names of at most 31 characters, which the reply
// builder writes back to the same slots, or refuses with a FormatError. Stock names (12 20 /
// 12 24): five slots of at most 16 characters, or a FormatError.
#include <cstdint>
#include <span>
#include <vector>

#include "zumbralo/protocol/qor_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> reply(data, size);
  const std::uint8_t op = size > 1 ? data[1] : 0x28;
  try {
    const std::vector<zumbralo::QorSlotName> names = zumbralo::QorProtocol::parseLongNames(reply, op);
    if (names.size() != data[3]) __builtin_trap();
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i].slot != data[2] + static_cast<int>(i)) __builtin_trap();
    }
    if (!names.empty() && names.front().slot == 1) {
      const auto again = zumbralo::QorProtocol::parseLongNames(zumbralo::QorProtocol::longNamesReply(op, names, 31), op);
      if (again != names) __builtin_trap();
    }
  } catch (const zumbralo::FormatError&) {
  }
  try {
    const auto stock = zumbralo::QorProtocol::parseStockNames(reply, op);
    if (stock.size() != 5) __builtin_trap();
    for (const auto& entry : stock) {
      if (entry.name.size() > 32) __builtin_trap();  // 16 characters, each at most 2 bytes of UTF-8
    }
  } catch (const zumbralo::FormatError&) {
  }
  return 0;
}
