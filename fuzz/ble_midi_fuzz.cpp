// The BLE MIDI framing in both directions. Outbound, a frame text becomes the bytes sent (or a
// FormatError) and, once the header is trimmed, reads back as the same frame. Inbound, a stream
// of notifications (each a length byte and its bytes) is trimmed to its F0 and reassembled as
// the transport does, without failing.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/inbound_message.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/runtime/stream.h"

using namespace zumbralo;
using fuzz::require;

namespace {

void checkTrim(const Bytes& packet) {
  const Bytes trimmed = BleFraming::toF0Led(packet);
  const auto f0 = std::find(packet.begin(), packet.end(), std::uint8_t{0xF0});
  if (f0 == packet.end() || f0 == packet.begin()) {
    require(trimmed == packet, "a packet without a header before F0 was changed");
  } else {
    require(trimmed == Bytes(f0, packet.end()), "a packet was not trimmed to its first F0");
  }
}

void outbound(const std::string& frame) {
  Bytes wire;
  try {
    wire = BleFraming::toWire(frame);
  } catch (const FormatError&) {
    return;
  }
  require(SysexChunkUpload::hex(wire) == asciiUpper(frame), "the BLE bytes do not spell the frame");
  checkTrim(wire);
  // A single frame the builders write goes out and comes back through the inbound pipeline.
  const Bytes packet = BleFraming::toF0Led(wire);
  StreamController<Bytes> source;
  std::vector<InboundMessagePtr> got;
  Subscription s = classifyInbound(source.stream()).listen([&got](const InboundMessagePtr& m) { got.push_back(m); });
  source.add(packet);
  // (A chunk of a longer message waits for the others, so only single frames are checked.)
  const auto fragment = QorProtocol::parseFragment(frame);
  if (fragment && fragment->count <= 1) {
    require(got.size() == 1, "a built frame sent over BLE did not come back as one message");
    if (got[0]->kind() == InboundMessage::Kind::dataFrame) {
      require(QorProtocol::appMessageOfFrame(static_cast<const DataFrame&>(*got[0]).hex) ==
                  QorProtocol::appMessageOfFrame(frame),
              "a built frame came back over BLE with another app message");
    }
  }
}

void inbound(fuzz::FuzzInput& in) {
  StreamController<Bytes> source;
  std::size_t messages = 0;
  Subscription s = classifyInbound(source.stream()).listen([&messages](const InboundMessagePtr& m) {
    require(m != nullptr, "the pipeline gave no message");
    ++messages;
  });
  for (const Bytes& notification : fuzz::lengthPrefixedPackets(in)) {
    checkTrim(notification);
    source.add(BleFraming::toF0Led(notification));
  }
  source.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  if (in.byte() % 2 == 0) {
    outbound(in.restText());
  } else {
    inbound(in);
  }
  return 0;
}
