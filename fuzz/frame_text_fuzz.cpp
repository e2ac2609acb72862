// One frame text as it comes from a file, a log or a transport: every reader of a single frame
// either refuses it in its documented way or gives a result that is true to the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/device/inbound_message.h"
#include "zumbralo/device/usb_midi_transport.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

using namespace zumbralo;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), data ? size : 0);
  const std::string upper = asciiUpper(text);

  // A fragment is given only for a frame exactly as the builder writes it, CRC included.
  try {
    if (const auto fragment = QorProtocol::parseFragment(text)) {
      const std::string rebuilt = SysexChunkUpload::frame(fragment->count, fragment->index, fragment->payload);
      require(rebuilt == upper || rebuilt == "8080" + upper, "parseFragment gave a fragment that is not the text");
    }
  } catch (const FormatError&) {
  }

  // The payload of a frame comes out of its nibble pairs: at most one byte per four digits.
  if (const auto message = QorProtocol::appMessageOfFrame(text)) {
    require(message->size() * 4 <= text.size(), "appMessageOfFrame gave more bytes than the text holds");
  }

  const InboundMessagePtr message = InboundMessage::classify(text);
  require(message != nullptr, "classify gave no message");
  if (message->kind() == InboundMessage::Kind::dataFrame) {
    const auto& hex = static_cast<const DataFrame&>(*message).hex;
    require(hex == upper, "a data frame's text is not the upper-cased input");
    require(hex.starts_with("8080F0") && hex.ends_with("F7"), "a data frame lies outside F0 and F7");
  }

  try {
    const std::string crc = Crc8Smbus::ofHex(text);
    require(crc.size() == 2 && fuzz::isHexText(crc), "a CRC text is not two hex digits");
  } catch (const FormatError&) {
  }

  try {
    const Bytes wire = MidiFraming::toWire(text);
    const std::string_view body = std::string_view(upper).starts_with("8080") ? std::string_view(upper).substr(4)
                                                                              : std::string_view(upper);
    require(SysexChunkUpload::hex(wire) == body, "the USB wire bytes do not spell the frame");
  } catch (const FormatError&) {
  }

  const std::string expanded = HexCodec::expandByte(text);
  require(expanded.size() == 4 && expanded[0] == '0' && expanded[2] == '0', "expandByte is not a nibble pair");
  return 0;
}
