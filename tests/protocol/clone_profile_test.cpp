/*
 * Checks the file that CloCodec::encode lays out by reading it back at fixed offsets with small
 * little-endian readers. A header of 136 bytes holds the length, the CRC, the biquad, the gains
 * and the tap counts; arrayA follows with 128 floats, and arrayB fills the rest from byte 648. The
 * CRC covers everything from byte 12 on, so it depends on all the fields after it.
 */
#include "zumbralo/protocol/clone_profile.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "zumbralo/protocol/crc.h"

namespace zumbralo {
namespace {

// Bytes are promoted to int before a shift. The top one is cast because 0x80 or more shifted by 24
// would land in the sign bit.
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
float f32(const Bytes& b, std::size_t at) { return std::bit_cast<float>(u32(b, at)); }
double f64(const Bytes& b, std::size_t at) {
  std::uint64_t bits = 0;
  // Goes from the highest address down, so the byte at the lowest address ends up as the lowest
  // one, whatever the byte order of the host.
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | b[at + static_cast<std::size_t>(i)];
  return std::bit_cast<double>(bits);
}

// No two taps are alike, and arrayA is positive where arrayB is negative, so a tap written to the
// wrong place shows.
CloProfile sampleProfile() {
  CloProfile p;
  p.levelProbe = {.loudness = -14.5, .peak = 0.8};
  p.gains = {0.5, 1.25, -2, 3};
  for (int i = 0; i < CloProfile::kArrayATaps; ++i) p.arrayA.push_back(0.01f * static_cast<float>(i + 1));
  for (int i = 0; i < CloProfile::kArrayBTaps; ++i) p.arrayB.push_back(-0.001f * static_cast<float>(i + 1));
  return p;
}

TEST(CloCodec, LaysOutTheFileForBothLengthsOfFilterB) {
  struct Case {
    int taps;
    std::size_t length;
    std::uint32_t arrays;
  };
  // 648 bytes before arrayB plus 4 x 2048 give 8840, and plus 4 x 512 give 2696. The third number
  // is the size of both arrays together, 512 bytes for arrayA included.
  for (const Case c : {Case{2048, 8840, 8704}, Case{512, 2696, 2560}}) {
    SCOPED_TRACE(c.taps);
    const CloProfile p = sampleProfile();
    const Bytes file = CloCodec::encode(p, c.taps);
    ASSERT_EQ(file.size(), c.length);
    EXPECT_EQ(std::memcmp(file.data(), "VTSI", 4), 0);
    EXPECT_EQ(u32(file, 4), c.length);
    EXPECT_EQ(u32(file, 20), c.arrays);
    EXPECT_EQ(f64(file, 24), 1.0);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(f64(file, 64 + 8 * i), kCloBiquad[i]);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(f32(file, 104 + 4 * i), static_cast<float>(p.gains[i]));
    EXPECT_EQ(u32(file, 124), 128u);
    EXPECT_EQ(u32(file, 128), 128u);
    EXPECT_EQ(u32(file, 132), static_cast<std::uint32_t>(c.taps));
    EXPECT_EQ(f32(file, 136), p.arrayA[0]);
    EXPECT_EQ(f32(file, 136 + 4 * 127), p.arrayA[127]);
    EXPECT_EQ(f32(file, 648), p.arrayB[0]);
    EXPECT_EQ(f32(file, c.length - 4), p.arrayB[static_cast<std::size_t>(c.taps - 1)]) << "the first taps, cut";
    // The gaps between the fields, end excluded, have to be zero; since the CRC runs over most of
    // them, stray bytes there would change it too.
    for (const auto& [from, to] : {std::pair{10, 20}, std::pair{32, 64}, std::pair{120, 124}}) {
      for (int i = from; i < to; ++i) EXPECT_EQ(file[static_cast<std::size_t>(i)], 0) << i;
    }
    const std::uint16_t crc = Crc16Modbus::ofBytes(std::span<const std::uint8_t>(file).subspan(12));
    EXPECT_EQ(file[8], crc >> 8) << "high byte first";
    EXPECT_EQ(file[9], crc & 0xFF);
    EXPECT_EQ(CloCodec::encode(p, c.taps), file) << "the same profile gives the same bytes";
  }
}

// A change confined to one byte always alters a 16-bit CRC, so this holds at every position and
// for any profile.
TEST(CloCodec, EveryByteFromTwelveOnIsUnderTheCrc) {
  const Bytes file = CloCodec::encode(sampleProfile(), 512);
  const auto crcOf = [](const Bytes& b) { return Crc16Modbus::ofBytes(std::span<const std::uint8_t>(b).subspan(12)); };
  const std::uint16_t stored = static_cast<std::uint16_t>(file[8] << 8 | file[9]);
  for (std::size_t at = 12; at < file.size(); ++at) {
    Bytes changed = file;
    changed[at] ^= 0x5A;
    EXPECT_NE(crcOf(changed), stored) << at;
  }
  for (std::size_t at : {0u, 4u, 8u, 9u}) {
    Bytes changed = file;
    changed[at] ^= 0x5A;
    EXPECT_EQ(crcOf(changed), stored) << at << " lies outside the CRC's range";
  }
}

TEST(CloCodec, ShortListsLeaveTheirAreasZeroAndLongOnesStopAtThem) {
  CloProfile p;
  p.gains = {1, 2, 3, 4, 5, 6};
  p.arrayA = {0.5f, 0.25f};
  p.arrayB = std::vector<float>(600, 0.75f);
  const Bytes file = CloCodec::encode(p, 512);
  // The four gains end at 104 + 16 = 120, which is where a fifth would have gone.
  EXPECT_EQ(u32(file, 120), 0u) << "a fifth gain is not written";
  EXPECT_EQ(f32(file, 140), 0.25f);
  EXPECT_EQ(f32(file, 144), 0.0f);
  // 600 taps were given and 512 fit, so the last float of the file is still a tap, and the file
  // does not grow.
  EXPECT_EQ(f32(file, file.size() - 4), 0.75f);
  EXPECT_EQ(file.size(), 2696u);

  const Bytes empty = CloCodec::encode(CloProfile{}, 2048);
  for (std::size_t at = 136; at < empty.size(); ++at) ASSERT_EQ(empty[at], 0) << at;
}

}  // namespace
}  // namespace zumbralo
