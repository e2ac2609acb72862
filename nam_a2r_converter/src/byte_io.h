// Little-endian reads and writes over byte buffers, shared by the blob and the NAM3 pages.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace nam_a2r {

// The first bytes of `name`, at most `max`, never cutting a UTF-8 character in two.
inline std::vector<std::uint8_t> utf8Prefix(const std::string& name, std::size_t max) {
  std::size_t cut = name.size();
  if (cut > max) {
    // name[cut] is the first byte left out, so the loop backs up while that byte continues a
    // character. With max 24 and a three-byte character at 22 to 24, cut goes from 24 to 22 and
    // the whole character is dropped.
    cut = max;
    while (cut > 0 && (std::uint8_t(name[cut]) & 0xC0) == 0x80) --cut;
  }
  return std::vector<std::uint8_t>(name.begin(), name.begin() + std::ptrdiff_t(cut));
}

// Overwrites in place and never grows b, so at + 2 must not exceed its size. Bits above 16 are
// dropped: 0x12345 is stored as 45 23.
inline void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = std::uint8_t(v);
  b[at + 1] = std::uint8_t(v >> 8);
}
inline void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}
inline void putF32(std::vector<std::uint8_t>& b, std::size_t at, double v) {
  // Narrowing to float rounds, so f32At gives back the nearest float32, not always the double
  // passed in.
  putU32(b, at, std::bit_cast<std::uint32_t>(static_cast<float>(v)));
}

inline std::uint32_t u16At(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8);
}
inline std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
  // Each byte is widened first, as a shift by 24 in plain int could reach the sign bit.
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}
inline std::int32_t i32At(std::span<const std::uint8_t> b, std::size_t at) { return std::int32_t(u32At(b, at)); }
// The narrowing restores the sign: 0xFFFE reads as -2.
inline std::int16_t i16At(std::span<const std::uint8_t> b, std::size_t at) { return std::int16_t(u16At(b, at)); }
inline std::int8_t i8At(std::span<const std::uint8_t> b, std::size_t at) { return std::int8_t(b[at]); }
inline double f32At(std::span<const std::uint8_t> b, std::size_t at) {
  return double(std::bit_cast<float>(u32At(b, at)));
}

// Rounds up to a multiple of 4: 5 gives 8, while 0 and 8 stay.
inline std::size_t pad4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

}  // namespace nam_a2r
