// The frame builders and their readers: whatever the builders write, the readers give back
// (the app message and its chunks, the stock write frames and their fields), the CRC matches the
// body, and a message or field too large for its byte is refused before anything is built.
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/device/inbound_message.h"
#include "zumbralo/device/usb_midi_transport.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

using namespace zumbralo;
using fuzz::require;

namespace {

// The body bytes [CRC, count, index, length, payload…] of a frame text, joined from its nibbles.
Bytes bodyOf(const std::string& frame) {
  const Bytes wire = MidiFraming::toWire(frame);
  // F0 and F7 stay single bytes on the wire; everything between them is nibbles. A body of five
  // bytes (header and one payload byte) thus makes 12 wire bytes.
  require(wire.size() >= 2 && wire.front() == 0xF0 && wire.back() == 0xF7, "a built frame lies outside F0 and F7");
  // With an odd size the loop below would pair the last nibble with F7.
  require(wire.size() % 2 == 0, "a built frame has half a byte");
  Bytes body;
  // Pairs start after F0 with the high nibble first: 05 0A becomes 5A.
  for (std::size_t i = 1; i + 1 < wire.size(); i += 2) {
    require(wire[i] <= 0x0F && wire[i + 1] <= 0x0F, "a built frame holds a byte that is not a nibble");
    body.push_back(static_cast<std::uint8_t>(wire[i] << 4 | wire[i + 1]));
  }
  // This has to come before the CRC check, which reads body[0], and it lets callers read count,
  // index and length without a size check.
  require(body.size() >= 4, "a built frame has no header");
  // The CRC covers count, index, length and payload, but not its own byte.
  require(body[0] == Crc8Smbus::ofBytes(std::span(body).subspan(1)), "a built frame's CRC is not its body's");
  return body;
}

std::uint32_t u32At(const Bytes& b, std::size_t at) {
  // Little-endian: 78 56 34 12 gives 0x12345678. The caller must make sure that four bytes exist
  // at this offset. The top byte is cast before its shift because a promoted int would carry 0x80
  // and above into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void chunkedRoundTrip(const Bytes& message) {
  std::vector<std::string> frames;
  try {
    frames = QorProtocol::frames(message);
  } catch (const std::invalid_argument&) {
    // The frame count is sent in one byte, so a refusal is right only above 255 chunks.
    require(message.size() > 255u * SysexChunkUpload::chunkBytes, "a message that fits was refused");
    return;
  }
  require(message.size() <= 255u * SysexChunkUpload::chunkBytes, "a message too long for 255 frames was framed");
  // Rounded up: 19 bytes make one frame, 20 make two, and an empty message makes none. The slices
  // below rely on this count to start inside the message.
  require(frames.size() == (message.size() + 18) / 19, "wrong number of frames");
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The last chunk may be shorter: 40 bytes split into 19, 19 and 2.
    const Bytes chunk(message.begin() + i * 19, message.begin() + std::min(message.size(), (i + 1) * 19));
    const auto fragment = QorProtocol::parseFragment(frames[i]);
    require(fragment && *fragment == (QorFragment{static_cast<int>(frames.size()), static_cast<int>(i), chunk}),
            "parseFragment does not give back the chunk it was built from");
    // Each frame is read alone, so this gives its own chunk and not the joined message.
    const auto payload = QorProtocol::appMessageOfFrame(frames[i]);
    require(payload && *payload == chunk, "appMessageOfFrame does not give back the chunk");
    const Bytes body = bodyOf(frames[i]);
    require(body[1] == frames.size() && body[2] == i && body[3] == chunk.size(), "wrong count, index or length");
    require(Crc8Smbus::ofHex(SysexChunkUpload::hex(std::span(body).subspan(1))) == SysexChunkUpload::hex(std::span(body).first(1)),
            "the CRC of the hex text differs from the CRC of the bytes");
  }
}

void writeFrameRoundTrip(const Bytes& payload) {
  std::string frame;
  try {
    frame = buildSysexWriteFrame(payload);
  } catch (const std::invalid_argument&) {
    // The length field is one byte, so 255 is the largest payload.
    require(payload.size() > 255, "a write payload that fits was refused");
    return;
  }
  require(payload.size() <= 255, "a write payload over 255 bytes was framed");
  require(frame == asciiLower(frame), "a write frame is not lower case");
  const auto fragment = QorProtocol::parseFragment(frame);
  // A write frame is always count 1, index 0, even when its payload is longer than a 19-byte
  // chunk.
  require(fragment && *fragment == (QorFragment{1, 0, payload}), "parseFragment does not give back a write frame");
  const auto message = QorProtocol::appMessageOfFrame(frame);
  require(message && *message == payload, "appMessageOfFrame does not give back a write frame's payload");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput in(data, size);
  const std::uint8_t mode = in.byte();
  switch (mode % 4) {
    case 0: {
      // Repeated, so that messages too long for 255 frames come up within the fuzzer's lengths.
      const Bytes part = in.rest();
      Bytes message;
      // The upper six bits of the mode give 1 to 64 copies. With 64, a part of 76 bytes reaches
      // 4,864, past the 4,845 that 255 chunks of 19 hold.
      for (int i = 0; i <= mode / 4; ++i) message.insert(message.end(), part.begin(), part.end());
      chunkedRoundTrip(message);
      break;
    }
    case 1:
      writeFrameRoundTrip(in.rest());
      break;
    case 2: {
      const Bytes fields = in.bytes(16);
      Bytes padded = fields;
      // Short input is filled with zeros, so the reads at offsets 0, 4 and 8 stay inside the
      // buffer.
      padded.resize(16);
      const std::uint32_t module = u32At(padded, 0);
      const std::uint32_t parameter = u32At(padded, 4);
      double value = 0;
      std::memcpy(&value, padded.data() + 8, sizeof value);
      // The frame carries a 32-bit float, so the double is narrowed first. The check compares bits
      // because a NaN never equals itself.
      const float stored = static_cast<float>(value);
      const auto message = QorProtocol::appMessageOfFrame(buildParameterWriteFrame(module, parameter, value));
      require(message && message->size() == 14 && (*message)[0] == 0x11 && (*message)[1] == 0x48,
              "a parameter write is not 11 48 and three words");
      require(u32At(*message, 2) == module && u32At(*message, 6) == parameter &&
                  u32At(*message, 10) == std::bit_cast<std::uint32_t>(stored),
              "a parameter write does not carry its module, parameter and value");
      const auto select = QorProtocol::appMessageOfFrame(buildEffectSelectFrame(module, parameter));
      // The module is written twice, at offsets 2 and 6, and the effect follows at 10.
      require(select && select->size() == 14 && (*select)[0] == 0x11 && (*select)[1] == 0x47 &&
                  u32At(*select, 2) == module && u32At(*select, 6) == module && u32At(*select, 10) == parameter,
              "an effect select does not carry its module and effect");
      break;
    }
    case 3: {
      // Single frames with any count and index: out-of-byte fields are refused, the rest read back.
      const int count = static_cast<int>(static_cast<std::int8_t>(in.byte())) * 3;
      const int index = static_cast<int>(static_cast<std::int8_t>(in.byte())) * 3;
      const Bytes chunk = in.rest();
      std::string frame;
      try {
        frame = SysexChunkUpload::frame(count, index, chunk);
      } catch (const std::invalid_argument&) {
        require(count < 0 || count > 255 || index < 0 || index > 255 || chunk.size() > 255,
                "a frame whose fields fit was refused");
        break;
      }
      const auto fragment = QorProtocol::parseFragment(frame);
      // An index at or past the count, or a count of 0, must still read back: only the byte range
      // limits these fields.
      require(fragment && *fragment == (QorFragment{count, index, chunk}), "parseFragment does not read a frame back");
      const auto pair = SysexChunkUpload::nibblePair(count);
      // For example, 90 splits into 5 and 10, and 5 << 4 | 10 is 90 again.
      require((pair[0] << 4 | pair[1]) == count, "nibblePair does not split a byte");
      break;
    }
  }
  return 0;
}
