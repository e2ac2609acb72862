// The custom firmware's app messages over the link. An app message framed by the builder, sent
// as USB wire bytes and taken in by the inbound pipeline (with chunks repeated or restarted as
// a flaky link does) comes back as exactly that message. Any frame text, read as a fragment or
// as an app message, is refused in the documented way or read consistently.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/device/inbound_message.h"
#include "zumbralo/device/usb_midi_transport.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/runtime/stream.h"

using namespace zumbralo;
using fuzz::require;

namespace {

// The app message a received message stands for, as the custom firmware's wire reads it.
std::optional<Bytes> appMessageOf(const InboundMessage& m) {
  switch (m.kind()) {
    case InboundMessage::Kind::ack: return Bytes{0x14, 0x08, 0x00};
    case InboundMessage::Kind::presetModified: return Bytes{0x12, 0x45, 0x01};
    case InboundMessage::Kind::presetSaved: return Bytes{0x12, 0x45, 0x00};
    case InboundMessage::Kind::dataFrame: return QorProtocol::appMessageOfFrame(static_cast<const DataFrame&>(m).hex);
    default: return std::nullopt;
  }
}

void roundTrip(fuzz::FuzzInput& in) {
  const std::uint8_t replay = in.byte();  // which chunk is sent twice, and whether chunk 0 is resent first
  const Bytes message = in.rest();
  if (message.empty()) {
    require(QorProtocol::frames(message).empty(), "an empty message was framed");
    return;
  }
  if (message.size() > 255u * SysexChunkUpload::chunkBytes) return;  // refused: the builders' target checks that
  const std::vector<std::string> frames = QorProtocol::frames(message);
  std::vector<Bytes> packets;
  for (const auto& frame : frames) packets.push_back(MidiFraming::toWire(frame));
  if (packets.size() > 1) {
    const std::size_t twice = replay % packets.size();
    // A chunk that arrives twice counts once; a chunk 0 sent ahead of the message starts it over.
    packets.insert(packets.begin() + static_cast<std::ptrdiff_t>(twice), packets[twice]);
    if (replay & 0x80) packets.insert(packets.begin(), packets.front());
  }

  StreamController<Bytes> source;
  std::vector<InboundMessagePtr> got;
  Subscription s = classifyInbound(source.stream()).listen([&got](const InboundMessagePtr& m) { got.push_back(m); });
  for (const Bytes& p : packets) source.add(p);
  require(got.size() == 1, "an app message did not come back as one message");
  const auto back = appMessageOf(*got[0]);
  require(back && *back == message, "an app message came back changed");
}

void readFrames(const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string frame = text.substr(start, end - start);
    start = end + 1;
    const auto message = QorProtocol::appMessageOfFrame(frame);
    std::optional<QorFragment> fragment;
    try {
      fragment = QorProtocol::parseFragment(frame);
    } catch (const FormatError&) {
      continue;
    }
    if (fragment) {
      require(message && *message == fragment->payload, "a fragment and its app message disagree");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  if (in.byte() % 2 == 0) {
    roundTrip(in);
  } else {
    readFrames(in.restText());
  }
  return 0;
}
