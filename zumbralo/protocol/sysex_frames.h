// Builders of the pedal link's frames and the small hex-text helpers around them. A frame
// carries one chunk of an app message: F0, the body [CRC-8, chunk count, chunk index, chunk
// length, payload] with every byte split into a nibble pair, F7; the application handles it as
// the hex text "8080" + those bytes. All functions are pure.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zumbralo {

// Frames of the chunked builder, used for long messages, every custom-firmware message and the
// slot uploads. Texts are upper case.
struct SysexChunkUpload {
  // Payload bytes per chunk frame.
  static constexpr int chunkBytes = 19;
  // Count, index and length are one byte each on the wire.
  static constexpr int maxChunks = 255;

  // One chunk frame. Throws std::invalid_argument when the count, the index or the chunk
  // length does not fit in a byte: a wrapped field would make the pedal take a corrupt transfer.
  static std::string frame(int count, int index, std::span<const std::uint8_t> chunk);

  // The frames of an app message, in index order: chunks of 19 bytes; empty data gives none.
  // Throws std::invalid_argument for a message that needs more than 255 frames (4,845 bytes).
  static std::vector<std::string> buildChunks(std::span<const std::uint8_t> data);

  // Bits 4–7 and bits 0–3 of the value, high first.
  static std::array<int, 2> nibblePair(int value);

  // Each byte as two upper-case hex digits, without separators.
  static std::string hex(std::span<const std::uint8_t> bytes);
};

// The single-chunk write frame of the stock writes: count 1, index 0 and the whole payload,
// "8080" followed by lower case. Throws std::invalid_argument for a payload over 255 bytes.
std::string buildSysexWriteFrame(std::span<const std::uint8_t> payload);

// The parameter write 11 48: module and parameter as 32-bit little-endian, then the value as a
// little-endian 32-bit float.
std::string buildParameterWriteFrame(std::uint32_t module, std::uint32_t parameter, double value);

// The effect select 11 47: the module twice, then the effect id, each 32-bit little-endian.
std::string buildEffectSelectFrame(std::uint32_t module, std::uint32_t effectId);

struct HexCodec {
  // One byte's hex digits (the first two characters; one digit is padded with "0") as the
  // four-character nibble-pair text, upper case: "b" gives "000B".
  static std::string expandByte(std::string_view hexByte);

  // The plain hex digits of a nibble-pair text: every "0" that another character follows is
  // dropped, so "0102040A" gives "124A".
  static std::string collapseNibbles(std::string_view text);
};

}  // namespace zumbralo
