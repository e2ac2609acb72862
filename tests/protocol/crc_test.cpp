/*
 * Pins both CRCs to the check values for the digits 123456789 and to known frame bodies, and holds
 * the hex form of the 8-bit one to its byte form.
 */
#include "zumbralo/protocol/crc.h"

#include <gtest/gtest.h>

#include <string_view>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {
namespace {

Bytes ascii(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(Crc8Smbus, MatchesThePublishedCheckValueAndKnownFrameBodies) {
  EXPECT_EQ(Crc8Smbus::ofBytes(ascii("123456789")), 0xF4);
  // Without input the start value comes back: 0 here, 0xFFFF for the 16-bit CRC.
  EXPECT_EQ(Crc8Smbus::ofBytes({}), 0x00);
  // The CRCs of the pedal's read request 12 30 and of the accepted acknowledgement.
  EXPECT_EQ(Crc8Smbus::ofBytes(Bytes{0x01, 0x00, 0x02, 0x12, 0x30}), 0x59);
  EXPECT_EQ(Crc8Smbus::ofBytes(Bytes{0x01, 0x00, 0x03, 0x14, 0x08, 0x00}), 0xB2);
}

TEST(Crc8Smbus, OfHexReadsPairsInAnyCaseAndIgnoresALastSingleDigit) {
  const Bytes bytes{0x12, 0x40};
  const std::uint8_t crc = Crc8Smbus::ofBytes(bytes);
  const char digits[] = "0123456789ABCDEF";
  // The expected text is built from the byte form, so the two entries are checked against each
  // other: two digits, upper case, high one first.
  const std::string expected{digits[crc >> 4], digits[crc & 0x0F]};
  EXPECT_EQ(Crc8Smbus::ofHex("12400"), expected);
  EXPECT_EQ(Crc8Smbus::ofHex("1240"), expected);
  EXPECT_EQ(Crc8Smbus::ofHex("0100021230"), "59");
  EXPECT_EQ(Crc8Smbus::ofHex("010003140800"), "B2");
  EXPECT_EQ(Crc8Smbus::ofHex("0a"), Crc8Smbus::ofHex("0A"));
  EXPECT_EQ(Crc8Smbus::ofHex(""), "00");
  EXPECT_EQ(Crc8Smbus::ofHex("01"), "07") << "two digits even when the high one is 0";
}

TEST(Crc8Smbus, OfHexRefusesAPairThatIsNotHex) {
  // The pairs " 4", "-1" and "+1" are the tricky ones: number parsers such as strtol accept a
  // leading space or sign, so each character has to be checked as a hex digit.
  for (std::string_view bad : {"1G", "12 4", "zz", "-1", "12+1"}) {
    EXPECT_THROW(Crc8Smbus::ofHex(bad), FormatError) << bad;
  }
}

TEST(Crc16Modbus, MatchesThePublishedCheckValue) {
  EXPECT_EQ(Crc16Modbus::ofBytes(ascii("123456789")), 0x4B37);
  EXPECT_EQ(Crc16Modbus::ofBytes({}), 0xFFFF);
  EXPECT_EQ(Crc16Modbus::ofBytes(Bytes{0x00}), 0x40BF);
}

}  // namespace
}  // namespace zumbralo
