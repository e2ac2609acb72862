// The MIDI byte stream of the flasher's link (packets, each a length byte and its bytes) through
// the SysEx assembler, the update-mode reply decoder and the normal-mode reply joiner: the
// assembler never keeps more than 4,096 bytes and gives only whole messages; a decoded reply
// is what its own frame, built again, decodes to; a joined reply is never longer than half of
// everything received.
#include <cstdint>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/qor/flash/fw_frames.h"
#include "zumbralo/qor/flash/fw_probe.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  FwSysexAssembler assembler;
  FwReplyJoiner joiner;
  std::size_t received = 0;
  for (const Bytes& packet : fuzz::lengthPrefixedPackets(in)) {
    for (const Bytes& message : assembler.add(packet)) {
      require(message.size() >= 2 && message.front() == 0xF0 && message.back() == 0xF7, "a whole message");
      require(message.size() <= kFwSysexCap + 1, "at most 4,097 bytes in a message");
      for (std::size_t i = 1; i + 1 < message.size(); ++i) require(message[i] != 0xF0, "one F0 per message");
      if (const std::optional<FwReply> reply = fwDecodeReply(message)) {
        require(reply->payload.size() <= 255, "a frame's payload fits its length byte");
        require(fwDecodeReply(fwWire(reply->kind, reply->seq, reply->payload)) == reply,
                "a reply's frame built again decodes the same");
        if (reply->isAck()) require(reply->status() >= 0 && reply->status() <= 255, "a status is a byte");
      }
      received += message.size();
      if (const std::optional<Bytes> joined = joiner.add(message)) {
        require(joined->size() <= received / 2, "a joined reply holds no more than its chunks carried");
      }
    }
    require(assembler.held() <= kFwSysexCap, "the assembler keeps at most 4,096 bytes");
  }
  return 0;
}
