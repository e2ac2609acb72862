/*
 * Fixes the text form of the SysEx frames: chunked uploads, single write frames and the hex codec
 * that spreads a byte over two nibbles. Chunk frames are compared with literal texts and taken
 * apart again by bodyOf, which uses none of the frame builders. The write frames are then tied to
 * the chunk frame, and the parameter and effect writes to buildSysexWriteFrame over hand-written
 * bytes, so a failure in an early test usually explains those after it.
 */
#include "zumbralo/protocol/sysex_frames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <stdexcept>
#include <string>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/crc.h"

namespace zumbralo {
namespace {

// The step of 7 is odd, so the byte values repeat only after 256 bytes, and a chunk that is
// shifted, swapped or lost changes the joined data.
Bytes counting(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return b;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The body of a frame text, read here independently of the builders: "8080F0", groups "0H0L", "F7".
struct Body {
  int crc, count, index, length;
  Bytes payload;
};

// For example 0509 0001 0000 0002 0102 0300 reads as CRC 59, count 1, index 0, length 2 and
// payload 12 30. The checks are EXPECT because ASSERT cannot be used in a function that returns a
// value.
Body bodyOf(const std::string& text) {
  EXPECT_EQ(text.substr(0, 6), "8080F0");
  EXPECT_EQ(text.substr(text.size() - 2), "F7");
  const std::string nibbles = text.substr(6, text.size() - 8);
  EXPECT_EQ(nibbles.size() % 4, 0u);
  Bytes body;
  for (std::size_t i = 0; i + 4 <= nibbles.size(); i += 4) {
    EXPECT_EQ(nibbles[i], '0');
    EXPECT_EQ(nibbles[i + 2], '0');
    // Each pair of digits holds one nibble, high nibble first: "05" and "09" give 5 * 16 + 9 =
    // 0x59.
    body.push_back(static_cast<std::uint8_t>(std::stoi(nibbles.substr(i, 2), nullptr, 16) * 16 +
                                             std::stoi(nibbles.substr(i + 2, 2), nullptr, 16)));
  }
  EXPECT_GE(body.size(), 4u);
  EXPECT_EQ(body[0], Crc8Smbus::ofBytes(std::span(body).subspan(1))) << "CRC over the rest of the body";
  return {body[0], body[1], body[2], body[3], Bytes(body.begin() + 4, body.end())};
}

TEST(SysexChunkUpload, FrameMatchesTheKnownWireTexts) {
  EXPECT_EQ(SysexChunkUpload::frame(1, 0, Bytes{0x12, 0x30}), "8080F0050900010000000201020300F7");
  EXPECT_EQ(SysexChunkUpload::frame(1, 0, Bytes{0x14, 0x08, 0x00}), "8080F00B02000100000003010400080000F7");
  // Count and index differ here, so exchanging the two fields would be noticed.
  const Body b = bodyOf(SysexChunkUpload::frame(0x15, 0x14, Bytes{0xFF, 0x00}));
  EXPECT_EQ(b.count, 0x15);
  EXPECT_EQ(b.index, 0x14);
  EXPECT_EQ(b.length, 2);
  EXPECT_EQ(b.payload, (Bytes{0xFF, 0x00}));
}

TEST(SysexChunkUpload, BuildChunksCutsNineteenBytesPerFrameInIndexOrder) {
  struct Case {
    std::size_t bytes;
    std::vector<int> lengths;
  };
  // No data gives no frame at all, and an exact multiple such as 38 gives two full frames without
  // an empty third.
  const Case cases[] = {{0, {}}, {1, {1}}, {19, {19}}, {20, {19, 1}}, {38, {19, 19}}, {39, {19, 19, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Bytes data = counting(c.bytes);
    const auto frames = SysexChunkUpload::buildChunks(data);
    ASSERT_EQ(frames.size(), c.lengths.size());
    Bytes joined;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const Body b = bodyOf(frames[i]);
      EXPECT_EQ(b.count, static_cast<int>(frames.size()));
      EXPECT_EQ(b.index, static_cast<int>(i));
      EXPECT_EQ(b.length, c.lengths[i]);
      // Building the frame again from its decoded parts must give the same text, so buildChunks
      // adds nothing of its own to the frame format.
      EXPECT_EQ(frames[i], SysexChunkUpload::frame(b.count, b.index, b.payload));
      joined.insert(joined.end(), b.payload.begin(), b.payload.end());
    }
    EXPECT_EQ(joined, data);
  }
}

TEST(SysexChunkUpload, RefusesWhatWouldWrapAOneByteField) {
  // 255 * 19 = 4845 is the most that a one-byte count can announce. One byte more needs 256
  // frames, which would wrap to 0.
  const auto largest = SysexChunkUpload::buildChunks(counting(4845));
  ASSERT_EQ(largest.size(), 255u);
  const Body last = bodyOf(largest.back());
  EXPECT_EQ(last.count, 255);
  EXPECT_EQ(last.index, 254);
  EXPECT_EQ(last.length, 0x13);

  EXPECT_THROW(SysexChunkUpload::buildChunks(counting(4846)), std::invalid_argument);
  EXPECT_THROW(SysexChunkUpload::frame(256, 0, Bytes{1}), std::invalid_argument);
  EXPECT_THROW(SysexChunkUpload::frame(1, 256, Bytes{1}), std::invalid_argument);
  EXPECT_THROW(SysexChunkUpload::frame(-1, 0, Bytes{1}), std::invalid_argument);
  EXPECT_THROW(SysexChunkUpload::frame(1, 0, counting(256)), std::invalid_argument);
  // The 19-byte cut belongs to buildChunks; a single frame takes whatever its one-byte length can
  // express.
  EXPECT_EQ(bodyOf(SysexChunkUpload::frame(1, 0, counting(255))).length, 255);
}

TEST(SysexChunkUpload, NibblePairAndHex) {
  EXPECT_EQ(SysexChunkUpload::nibblePair(0xAB), (std::array<int, 2>{0x0A, 0x0B}));
  EXPECT_EQ(SysexChunkUpload::nibblePair(0x07), (std::array<int, 2>{0x00, 0x07}));
  // Plain hex has two digits a byte, without the zero that a frame puts before each nibble.
  EXPECT_EQ(SysexChunkUpload::hex(Bytes{0x00, 0x0F, 0xF7, 0xA0}), "000FF7A0");
  EXPECT_EQ(SysexChunkUpload::hex(Bytes{}), "");
}

TEST(SysexWriteFrame, IsTheChunkFrameOfTheWholePayloadInLowerCase) {
  EXPECT_EQ(buildSysexWriteFrame(Bytes{0x12, 0x40, 0x01}), "8080f0030b000100000003010204000001f7");
  // 20 and 255 are above the chunk size, yet the payload stays in one frame. 256 is refused below
  // instead of being split.
  for (std::size_t n : {0u, 1u, 14u, 19u, 20u, 255u}) {
    const Bytes payload = counting(n);
    EXPECT_EQ(buildSysexWriteFrame(payload), "8080" + lower(SysexChunkUpload::frame(1, 0, payload).substr(4)))
        << n << " bytes";
  }
  EXPECT_THROW(buildSysexWriteFrame(counting(256)), std::invalid_argument);
}

TEST(SysexWriteFrame, ParameterWriteCarriesModuleParameterAndFloatLittleEndian) {
  // After 11 48 come module, parameter and value, four bytes each. 0.5 is 0x3F000000 as a 32-bit
  // float, so its bytes go out as 00 00 00 3F.
  EXPECT_EQ(buildParameterWriteFrame(3, 7, 0.5),
            buildSysexWriteFrame(Bytes{0x11, 0x48, 0x03, 0, 0, 0, 0x07, 0, 0, 0, 0x00, 0x00, 0x00, 0x3F}));
  // Four different bytes in each number show that the whole 32 bits are sent and in which order.
  EXPECT_EQ(buildParameterWriteFrame(0x01020304, 0xA0B0C0D0, -1.0),
            buildSysexWriteFrame(
                Bytes{0x11, 0x48, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0, 0x00, 0x00, 0x80, 0xBF}));
  // 0.1 is not exact in 32 bits: the float nearest to it is sent (0x3DCCCCCD).
  EXPECT_EQ(buildParameterWriteFrame(0, 0, 0.1),
            buildSysexWriteFrame(Bytes{0x11, 0x48, 0, 0, 0, 0, 0, 0, 0, 0, 0xCD, 0xCC, 0xCC, 0x3D}));
}

TEST(SysexWriteFrame, EffectSelectCarriesTheModuleTwiceThenTheEffect) {
  EXPECT_EQ(buildEffectSelectFrame(5, 0x0A100003),
            buildSysexWriteFrame(Bytes{0x11, 0x47, 0x05, 0, 0, 0, 0x05, 0, 0, 0, 0x03, 0x00, 0x10, 0x0A}));
}

TEST(HexCodec, ExpandAndCollapse) {
  // One digit is filled up with a leading zero, a third digit is ignored, and the result is in
  // upper case.
  const std::pair<const char*, const char*> expand[] = {
      {"b", "000B"}, {"5", "0005"}, {"12", "0102"}, {"ab", "0A0B"}, {"123", "0102"}, {"", "0000"}};
  for (const auto& [in, out] : expand) EXPECT_EQ(HexCodec::expandByte(in), out) << in;

  // Reading from the left, a zero with a digit after it is dropped and that digit kept; anything
  // else stays. So "100" keeps the 1, then turns "00" into "0".
  const std::pair<const char*, const char*> collapse[] = {
      {"0102040A", "124A"}, {"ABC", "ABC"}, {"000B", "0B"}, {"0", "0"}, {"100", "10"}, {"", ""}};
  for (const auto& [in, out] : collapse) EXPECT_EQ(HexCodec::collapseNibbles(in), out) << in;

  // Expanding and collapsing returns the same byte but in upper case, which is why "7a" is
  // compared as "7A".
  for (const char* digits : {"00", "0F", "F0", "7a", "FF"}) {
    std::string up = digits;
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(HexCodec::collapseNibbles(HexCodec::expandByte(digits)), up);
  }
}

}  // namespace
}  // namespace zumbralo
