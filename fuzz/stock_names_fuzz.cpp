// The stock names reply (12 20 user IR names, 12 24 user clone names) as the device service reads
// it: from a frame's app message, through the names reader, which refuses anything but a reply
// of the asked command with room for five slots, and otherwise gives five slots whose names are
// valid UTF-8 of at most 16 characters.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/protocol/qor_protocol.h"

using namespace zumbralo;
using fuzz::require;

namespace {

void readNames(const Bytes& message, std::uint8_t command) {
  std::vector<QorStockName> names;
  try {
    names = QorProtocol::parseStockNames(message, command);
  } catch (const FormatError&) {
    require(message.size() < 87 || message[0] != 0x12 || message[1] != command, "a names reply was refused");
    return;
  }
  require(message.size() >= 87 && message[0] == 0x12 && message[1] == command, "a message that is no names reply was read");
  require(names.size() == 5, "a names reply did not give five slots");
  for (std::size_t i = 0; i < names.size(); ++i) {
    require(names[i].slot == static_cast<int>(i) + 1, "slots out of order");
    require(names[i].flag == message[2 + i], "a slot's flag is not its byte");
    require(fuzz::isUtf8(names[i].name), "a slot name is not UTF-8");
    require(names[i].name.size() <= 32, "a slot name is longer than its 16 bytes allow");
    require(names[i].name.find('\0') == std::string::npos, "a slot name holds its end byte");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t mode = in.byte();
  const std::uint8_t command = mode & 1 ? 0x24 : 0x20;
  if (mode & 2) {
    // As a frame text from the pedal.
    if (const auto message = QorProtocol::appMessageOfFrame(in.restText())) readNames(*message, command);
  } else {
    readNames(in.rest(), command);
  }
  return 0;
}
