// Hex frame texts as they arrive from a transport or a file: the reader either gives bytes that
// spell the text back, or refuses with a FormatError.
#include <cstdint>
#include <string>
#include <string_view>

#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const zumbralo::Bytes bytes = zumbralo::bytesOfHex(text);
    if (zumbralo::asciiUpper(zumbralo::SysexChunkUpload::hex(bytes)) != zumbralo::asciiUpper(text)) {
      __builtin_trap();
    }
  } catch (const zumbralo::FormatError&) {
  }
  (void)zumbralo::HexCodec::collapseNibbles(text);
  return 0;
}
