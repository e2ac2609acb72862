// Clone files (".clo") as the user picks them: the check either refuses the file with a
// FormatError or passes it, and then the upload payload made from it is a 2696-byte clone file
// that passes the check too.
#include <cstdint>
#include <span>

#include "zumbralo/protocol/qor_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  try {
    zumbralo::QorProtocol::checkClo(file);
  } catch (const zumbralo::FormatError&) {
    return 0;
  }
  const zumbralo::Bytes model = zumbralo::QorProtocol::modelFromClo(file);
  if (model.size() != 2696) __builtin_trap();
  zumbralo::QorProtocol::checkClo(model);
  return 0;
}
