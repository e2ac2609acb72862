/*
 * Lays a clone out as its file: a zeroed buffer of the full length is filled field by field at
 * fixed offsets, low byte first whatever the host's order, and the checksum is taken last.
 */
#include "zumbralo/protocol/clone_profile.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "zumbralo/protocol/crc.h"

namespace zumbralo {

namespace {

void putU32(Bytes& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
}

void putF32(Bytes& out, std::size_t at, float v) { putU32(out, at, std::bit_cast<std::uint32_t>(v)); }

void putF64(Bytes& out, std::size_t at, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFF);
}

// The limit keeps a long list from running into the next field; a short one leaves the buffer's
// zeros after it.
template <typename T>
void putFloats(Bytes& out, std::size_t at, const std::vector<T>& values, std::size_t limit) {
  const std::size_t n = std::min(values.size(), limit);
  for (std::size_t i = 0; i < n; ++i) putF32(out, at + 4 * i, static_cast<float>(values[i]));
}

}  // namespace

Bytes CloCodec::encode(const CloProfile& profile, int arrayBTaps) {
  const auto nB = static_cast<std::size_t>(std::max(arrayBTaps, 0));
  const std::size_t length = kHeaderBytes + 4 * nB;
  Bytes out(length, 0);
  std::memcpy(out.data(), "VTSI", 4);
  putU32(out, 4, static_cast<std::uint32_t>(length));
  // Bytes of both filters: with 512 taps of B, 2048 + 512 = 2560.
  putU32(out, 20, static_cast<std::uint32_t>(4 * nB + 4 * CloProfile::kArrayATaps));
  putF64(out, 24, 1.0);
  for (std::size_t i = 0; i < kCloBiquad.size(); ++i) putF64(out, 64 + 8 * i, kCloBiquad[i]);
  putFloats(out, 104, profile.gains, 4);
  putU32(out, 124, CloProfile::kArrayATaps);
  putU32(out, 128, CloProfile::kArrayATaps);
  putU32(out, 132, static_cast<std::uint32_t>(nB));
  // Ends at 136 + 4 * 128 = 648, where filter B begins.
  putFloats(out, 136, profile.arrayA, CloProfile::kArrayATaps);
  putFloats(out, kHeaderBytes, profile.arrayB, nB);
  // The checksum's own bytes lie before 12 and stay out of it, but every field from 12 on must be
  // written by now.
  const std::uint16_t crc = Crc16Modbus::ofBytes(std::span<const std::uint8_t>(out).subspan(12));
  out[8] = static_cast<std::uint8_t>(crc >> 8);
  out[9] = static_cast<std::uint8_t>(crc & 0xFF);
  return out;
}

}  // namespace zumbralo
