// The two checksums of the pedal link: CRC-8/SMBUS protects every frame body (and the
// global-setting and firmware-update frames); CRC-16/MODBUS goes into scene blocks, MIDI maps,
// clone files and firmware images, each caller choosing the byte order it stores.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zumbralo {

// CRC-8/SMBUS: polynomial 0x07, initial value 0, no reflection, no final XOR.
struct Crc8Smbus {
  static std::uint8_t ofBytes(std::span<const std::uint8_t> bytes);

  // The CRC of the bytes that the hex text spells, read two characters at a time (a last
  // single character is ignored), as two upper-case hex digits. Throws `FormatError` on a pair
  // that is not hexadecimal.
  static std::string ofHex(std::string_view hex);
};

// CRC-16/MODBUS: initial value 0xFFFF, reflected polynomial 0xA001, no final XOR.
struct Crc16Modbus {
  static std::uint16_t ofBytes(std::span<const std::uint8_t> bytes);
};

}  // namespace zumbralo
