/*
 * Packs app messages into the hex-text frames of the pedal link. Every frame is laid out by
 * frameBytes, which checks the one-byte fields and adds the CRC. Long messages reach it through
 * buildChunks and frame, in upper case; parameter writes and effect selects assemble a
 * little-endian payload and reach it through buildSysexWriteFrame, in lower case. Nothing is
 * stored between calls.
 */
#include "zumbralo/protocol/sysex_frames.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <stdexcept>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

// Takes a long long so that the value is tested before any narrowing to a byte.
void requireByte(long long value, const char* what) {
  if (value < 0 || value > 0xFF) {
    throw std::invalid_argument(std::string("frame ") + what + " " + std::to_string(value) +
                                " does not fit in one byte");
  }
}

void appendNibbles(Bytes& out, std::uint8_t b) {
  out.push_back(b >> 4);
  out.push_back(b & 0x0F);
}

// F0, the nibble pairs of [CRC, count, index, length, chunk…], F7.
Bytes frameBytes(int count, int index, std::span<const std::uint8_t> chunk) {
  requireByte(count, "chunk count");
  requireByte(index, "chunk index");
  requireByte(static_cast<long long>(chunk.size()), "chunk length");
  Bytes body;
  body.reserve(3 + chunk.size());
  // The order count, index, length, chunk is fixed: the CRC is taken over these bytes and
  // QorProtocol reads them back by position.
  body.push_back(static_cast<std::uint8_t>(count));
  body.push_back(static_cast<std::uint8_t>(index));
  body.push_back(static_cast<std::uint8_t>(chunk.size()));
  body.insert(body.end(), chunk.begin(), chunk.end());

  Bytes out;
  out.reserve(4 + 2 * body.size());
  out.push_back(0xF0);
  // The CRC goes first in the frame but covers only the body after it, not itself or the F0 and F7
  // markers.
  appendNibbles(out, Crc8Smbus::ofBytes(body));
  for (std::uint8_t b : body) appendNibbles(out, b);
  out.push_back(0xF7);
  return out;
}

void putU32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::string SysexChunkUpload::frame(int count, int index, std::span<const std::uint8_t> chunk) {
  return "8080" + hex(frameBytes(count, index, chunk));
}

std::vector<std::string> SysexChunkUpload::buildChunks(std::span<const std::uint8_t> data) {
  // Rounds up: 40 bytes give (40 + 18) / 19 = 3 chunks of 19, 19 and 2 bytes, and 0 bytes give
  // none.
  const std::size_t count = (data.size() + chunkBytes - 1) / chunkBytes;
  if (count > static_cast<std::size_t>(maxChunks)) {
    throw std::invalid_argument("app message of " + std::to_string(data.size()) + " bytes needs " +
                                std::to_string(count) + " frames; at most 255 frames (4,845 bytes) fit");
  }
  std::vector<std::string> frames;
  frames.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t start = i * chunkBytes;
    const std::size_t len = std::min<std::size_t>(chunkBytes, data.size() - start);
    frames.push_back(frame(static_cast<int>(count), static_cast<int>(i), data.subspan(start, len)));
  }
  return frames;
}

// The masks drop bits above the low byte, so 0x1AB gives {10, 11} just as 0xAB does.
std::array<int, 2> SysexChunkUpload::nibblePair(int value) { return {(value >> 4) & 0x0F, value & 0x0F}; }

std::string SysexChunkUpload::hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0F]);
  }
  return out;
}

std::string buildSysexWriteFrame(std::span<const std::uint8_t> payload) {
  if (payload.size() > 0xFF) {
    throw std::invalid_argument("single-chunk write payload of " + std::to_string(payload.size()) +
                                " bytes; at most 255 fit");
  }
  // Count 1 and index 0 mark a complete message, so a payload may exceed the 19 bytes of a chunk
  // here.
  return "8080" + asciiLower(SysexChunkUpload::hex(frameBytes(1, 0, payload)));
}

std::string buildParameterWriteFrame(std::uint32_t module, std::uint32_t parameter, double value) {
  Bytes payload{0x11, 0x48};
  putU32(payload, module);
  putU32(payload, parameter);
  // The value is narrowed to float first and its bit pattern is sent: 1.0 is 0x3F800000 and goes
  // out as 00 00 80 3F.
  putU32(payload, std::bit_cast<std::uint32_t>(static_cast<float>(value)));
  return buildSysexWriteFrame(payload);
}

std::string buildEffectSelectFrame(std::uint32_t module, std::uint32_t effectId) {
  Bytes payload{0x11, 0x47};
  putU32(payload, module);
  putU32(payload, module);
  putU32(payload, effectId);
  return buildSysexWriteFrame(payload);
}

std::string HexCodec::expandByte(std::string_view hexByte) {
  std::string digits = asciiUpper(hexByte.substr(0, 2));
  // Pads on the left, so digits[0] and digits[1] exist even for empty text, which gives "0000".
  digits.insert(0, 2 - digits.size(), '0');
  return {'0', digits[0], '0', digits[1]};
}

std::string HexCodec::collapseNibbles(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 2 + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Skips a zero and copies whatever follows it, so the pair "00" still yields one "0"; a zero
    // at the very end is kept.
    if (text[i] == '0' && i + 1 < text.size()) ++i;
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace zumbralo
