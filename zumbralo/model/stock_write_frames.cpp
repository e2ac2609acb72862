/*
 * Builds write messages: hex text that saves a preset under a name, and frames for a preset field
 * and a footswitch assignment. A name is split into characters, reduced to those the map has a
 * usable code for, and padded to a fixed width. The save frame puts a checksum of its body in
 * front of that body, while the other two pass a short payload to buildSysexWriteFrame.
 */
#include "zumbralo/model/stock_write_frames.h"

#include <stdexcept>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

constexpr std::size_t kNameCodes = 10;

// The name's characters: UTF-8 sequences, a broken one taken a byte at a time.
std::vector<std::string> charactersOf(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // A stray continuation byte or an invalid lead counts as one byte, so the loop always
    // advances.
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
    if (i + length > text.size()) length = 1;
    for (std::size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
        length = 1;
        break;
      }
    }
    out.emplace_back(text.substr(i, length));
    i += length;
  }
  return out;
}

bool isNibblePair(const std::string& code) {
  return code.size() == 4 && code[0] == '0' && code[2] == '0' && hexDigitValue(code[1]) >= 0 &&
         hexDigitValue(code[3]) >= 0;
}

// Two lower-case hex digits of a byte.
std::string lowerHex(std::uint8_t b) { return asciiLower(SysexChunkUpload::hex(Bytes{b})); }

std::uint8_t lowByte(std::int64_t v) { return static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) & 0xFF); }

}  // namespace

std::optional<std::string> PresetNameCodec::codeOf(const std::string& character) const {
  std::optional<std::string> code = map_.codeFor(character);
  if (code && isNibblePair(*code)) return code;
  return std::nullopt;  // a code that is no nibble pair would break the frame it went into
}

std::string PresetNameCodec::sendableName(std::string_view name) const {
  std::string sent;
  std::size_t kept = 0;
  for (const std::string& character : charactersOf(name)) {
    if (kept == kNameCodes) break;
    // A character without a usable code is skipped and takes none of the ten places.
    if (!codeOf(character)) continue;
    sent += character;
    ++kept;
  }
  return sent;
}

std::string PresetNameCodec::encodeForSave(std::string_view name) const {
  std::string codes;
  std::size_t count = 0;
  for (const std::string& character : charactersOf(sendableName(name))) {
    // sendableName kept only characters with a code, so the dereference finds one. With ten at
    // most, the padded result is 40 hex characters.
    codes += *codeOf(character);
    ++count;
  }
  for (; count < kNameCodes; ++count) codes += "0000";
  return codes;
}

SavePresetFrameText SavePresetFrame::build(std::string_view name, int presetNumber) const {
  if (presetNumber < 1 || presetNumber > 50) {
    throw std::invalid_argument("presetNumber: must be between 1 and 50");
  }
  // Numbers go out counted from zero: preset 50 becomes 49, hex 31, and enters the body as 0301.
  const std::string preset = lowerHex(static_cast<std::uint8_t>(presetNumber - 1));
  const std::string body = std::string("0001000001030101040a") + "0" + preset[0] + "0" + preset[1] + "000000000000" +
                           codec_.encodeForSave(name) + "000000000000";
  // The checksum covers the bytes that the body's nibble pairs stand for.
  Bytes bytes;
  // Takes the second and fourth digit of each four: 0301 gives 0x31. The body's 88 characters make
  // 22 bytes.
  for (std::size_t i = 0; i + 3 < body.size(); i += 4) {
    bytes.push_back(static_cast<std::uint8_t>(hexDigitValue(body[i + 1]) * 16 + hexDigitValue(body[i + 3])));
  }
  const std::string crc = HexCodec::expandByte(SysexChunkUpload::hex(Bytes{Crc8Smbus::ofBytes(bytes)}));
  return {"8080f0" + crc + body + "f7", codec_.sendableName(name)};
}

// A value of 300 is sent as 2C 01, since 300 is 1 * 256 + 44.
std::string PresetFieldFrame::build(std::int64_t value) {
  // The value mod 256, then its quotient by 256 mod 256, both taken as non-negative bytes.
  const Bytes payload = {0x11, 0x42, 0x02, 0x20, 0x01, 0x00, lowByte(value), lowByte(value / 256)};
  return buildSysexWriteFrame(payload);
}

// Only the module's low byte is sent. Assigning module 3 to footswitch 2 gives the payload 11 4D
// 01 03 01.
std::string FootswitchFrame::build(bool footswitch2, bool assign, std::int64_t module) {
  const Bytes payload = {0x11, 0x4D, static_cast<std::uint8_t>(footswitch2 ? 1 : 0), lowByte(module),
                         static_cast<std::uint8_t>(assign ? 1 : 0)};
  return buildSysexWriteFrame(payload);
}

}  // namespace zumbralo
