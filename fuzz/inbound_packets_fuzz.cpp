// A stream of raw packets from a transport (each packet a length byte and its bytes): the
// pipeline reassembles and classifies them exactly as a plain model of its rules does, never
// fails, and every message it gives is well formed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/device/inbound_message.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/runtime/stream.h"

using namespace zumbralo;
using fuzz::require;

namespace {

// The reassembly rules written out plainly, as the model the pipeline is held to.
class ReferenceReassembler {
 public:
  // The frame text this packet completes; nothing when it is skipped, dropped or held.
  std::optional<std::string> add(const Bytes& p) {
    if (p.size() < 7 || p[0] != 0xF0) return std::nullopt;
    const int count = p[3] << 4 | p[4];
    const int index = p[5] << 4 | p[6];
    if (count <= 1) return "8080" + SysexChunkUpload::hex(p);
    if (index >= count) return std::nullopt;
    if (p.size() < 10) return std::nullopt;  // a chunk without room for its payload is refused
    const std::pair key{p[3], p[4]};
    if (index == 0) {
      partial_[key] = {{0, p}};
    } else {
      auto found = partial_.find(key);
      if (found == partial_.end() || !found->second.contains(index - 1)) return std::nullopt;
      found->second[index] = p;
    }
    auto& chunks = partial_[key];
    for (int i = 0; i < count; ++i) {
      if (!chunks.contains(i)) return std::nullopt;
    }
    Bytes joined{0x80, 0x80, 0xF0, chunks[0][1], chunks[0][2], 0, 1, 0, 0, 0, 0};
    for (int i = 0; i < count; ++i) joined.insert(joined.end(), chunks[i].begin() + 9, chunks[i].end() - 1);
    joined.push_back(0xF7);
    partial_.erase(key);
    return SysexChunkUpload::hex(joined);
  }

 private:
  std::map<std::pair<std::uint8_t, std::uint8_t>, std::map<int, Bytes>> partial_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::vector<Bytes> packets = fuzz::lengthPrefixedPackets(in);

  ReferenceReassembler reference;
  std::vector<std::string> expected;
  for (const Bytes& p : packets) {
    if (auto frame = reference.add(p)) expected.push_back(*frame);
  }

  StreamController<Bytes> source;
  std::vector<InboundMessagePtr> got;
  bool ended = false;
  Subscription subscription = classifyInbound(source.stream())
                                  .listen([&got](const InboundMessagePtr& m) { got.push_back(m); },
                                          [&ended] { ended = true; });
  for (const Bytes& p : packets) source.add(p);
  source.close();
  require(ended, "the messages did not end with the packets");
  require(got.size() == expected.size(), "the pipeline gave another number of messages than the model");

  for (std::size_t i = 0; i < got.size(); ++i) {
    require(got[i] != nullptr, "the pipeline gave no message");
    const InboundMessagePtr want = InboundMessage::classify(expected[i]);
    require(got[i]->kind() == want->kind(), "the pipeline classified a frame otherwise than the model");
    if (got[i]->kind() == InboundMessage::Kind::dataFrame) {
      const std::string& hex = static_cast<const DataFrame&>(*got[i]).hex;
      require(hex == expected[i], "the pipeline's frame differs from the model's");
      require(fuzz::isHexText(hex), "a data frame holds a character that is not a hex digit");
      // What the readers above the pipeline do with every data frame.
      (void)QorProtocol::appMessageOfFrame(hex);
      try {
        (void)QorProtocol::parseFragment(hex);
      } catch (const FormatError&) {
        fuzz::fail("parseFragment refused a data frame's hex text");
      }
    }
  }
  return 0;
}
