// What a later start writes to the running instance's socket: the reader either waits for more or
// gives the frame that the writer writes back byte for byte (an oversized one without its data),
// and the link taken from it is the frame's data, prefixed and of at most 8,192 bytes, or
// nothing. The whole input also goes to the link reader as the data of an "HQRW" message.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_require.h"
#include "zumbralo/platform/program/program_rules.h"

namespace {

using namespace zumbralo::program;

std::uint32_t lengthField(std::string_view bytes) {
  std::uint32_t value = 0;
  for (int i = 4; i < 8; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

void checkLink(std::uint32_t code, std::string_view data) {
  const std::string link = deepLinkFromForward(code, data);
  if (link.empty()) return;
  zumbralo::fuzz::require(code == kForwardLinkCode, "only HQRW carries a link");
  zumbralo::fuzz::require(link == data, "the link is the data, exactly");
  zumbralo::fuzz::require(link.size() <= kForwardMaxLinkBytes, "a link holds at most 8192 bytes");
  zumbralo::fuzz::require(hasDeepLinkPrefix(link), "a link begins with the scheme prefix");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  checkLink(kForwardLinkCode, input);

  const ForwardFrameRead read = readForwardFrame(input);
  if (read.status == ForwardFrameRead::Status::needMore) {
    zumbralo::fuzz::require(size < 8 || size - 8 < lengthField(input),
                            "a whole frame is never left waiting");
    return 0;
  }
  zumbralo::fuzz::require(read.consumed <= size, "a frame takes no more than it was given");
  if (read.oversized) {
    zumbralo::fuzz::require(lengthField(input) > kForwardMaxLinkBytes, "only a long frame is oversized");
    zumbralo::fuzz::require(read.data.empty() && read.consumed == 8, "an oversized frame keeps nothing");
  } else {
    const std::string again = encodeForwardFrame({read.code, read.data});
    zumbralo::fuzz::require(again == input.substr(0, read.consumed), "the frame writes back the same");
  }
  checkLink(read.code, read.data);
  return 0;
}
