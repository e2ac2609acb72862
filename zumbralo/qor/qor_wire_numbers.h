// Little-endian numbers inside app messages, as the Qor codecs read and write them. Readers
// expect the caller to have checked the length.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo::qorwire {

inline std::uint16_t u16At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::uint32_t u32At(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

inline float f32At(std::span<const std::uint8_t> bytes, std::size_t at) { return std::bit_cast<float>(u32At(bytes, at)); }

inline void appendU16(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

inline void appendU32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The value rounded to the nearest single-precision float.
inline void appendF32(Bytes& out, double value) { appendU32(out, std::bit_cast<std::uint32_t>(static_cast<float>(value))); }

}  // namespace zumbralo::qorwire
