// A clone file with a consistent header and a correct CRC, for the tests of what checks, stores,
// restores or uploads clone files.
#pragma once

#include <cstdint>
#include <span>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/crc.h"

namespace zumbralo::test_support {

// `size` bytes (2696 for a clone slot, 8840 for the long file); `seed` makes files differ.
inline Bytes cloFile(std::size_t size, std::uint8_t seed = 3) {
  Bytes b(size);
  for (std::size_t i = 0; i < size; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + seed);
  const auto put = [&b](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  b[0] = 'V', b[1] = 'T', b[2] = 'S', b[3] = 'I';
  put(4, static_cast<std::uint32_t>(size));
  put(20, static_cast<std::uint32_t>(size - 136));
  put(124, 128);
  put(132, static_cast<std::uint32_t>((size - 648) / 4));
  const std::uint16_t crc = Crc16Modbus::ofBytes(std::span<const std::uint8_t>(b).subspan(12));
  b[8] = static_cast<std::uint8_t>(crc >> 8);
  b[9] = static_cast<std::uint8_t>(crc);
  return b;
}

}  // namespace zumbralo::test_support
