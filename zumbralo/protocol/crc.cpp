/*
 * Computes two checksums bit by bit, without tables: an 8-bit one that shifts left and a 16-bit
 * one that shifts right. The hex form parses digit pairs to bytes, runs the 8-bit sum over them
 * and returns it as text.
 */
#include "zumbralo/protocol/crc.h"

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

}  // namespace

std::uint8_t Crc8Smbus::ofBytes(std::span<const std::uint8_t> bytes) {
  std::uint8_t crc = 0;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x80) ? static_cast<std::uint8_t>((crc << 1) ^ 0x07) : static_cast<std::uint8_t>(crc << 1);
    }
  }
  return crc;
}

std::string Crc8Smbus::ofHex(std::string_view hex) {
  Bytes bytes;
  bytes.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = hexDigitValue(hex[i]);
    const int low = hexDigitValue(hex[i + 1]);
    if (high < 0 || low < 0) {
      throw FormatError("not a hex byte: \"" + std::string(hex.substr(i, 2)) + "\"");
    }
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint8_t crc = ofBytes(bytes);
  // Two digits whatever the value: the input "01" gives "07".
  return {kDigits[crc >> 4], kDigits[crc & 0x0F]};
}

std::uint16_t Crc16Modbus::ofBytes(std::span<const std::uint8_t> bytes) {
  std::uint16_t crc = 0xFFFF;
  for (std::uint8_t b : bytes) {
    crc ^= b;
    for (int bit = 0; bit < 8; ++bit) {
      // 0xA001 is the polynomial 0x8005 with its bits reversed, as the low bit leaves first.
      crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
    }
  }
  return crc;
}

}  // namespace zumbralo
