/*
 * Checks how a message becomes frame texts and how they are read back. frames cuts it into chunks
 * of up to 19 bytes and puts CRC, count, index and length before each, written as one nibble per
 * byte between F0 and F7. Of the two readers, parseFragment insists on a right CRC and length,
 * while appMessageOfFrame takes the payload whatever the CRC, count and index say.
 */
#include "zumbralo/protocol/qor_protocol.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "zumbralo/protocol/crc.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

// After the prefix 8080 and the start byte F0, each pair of bytes carries one value: 0B02 is the
// CRC B2, then come count 01, index 00, length 03, the payload 14 08 00 and the end byte F7.
const std::string ackFrame = "8080F00B02000100000003010400080000F7";

Bytes message(std::size_t n) {
  Bytes b(n);
  // 31 is odd, so the values repeat only after 256 bytes. No two full chunks of a message are then
  // alike, and a swapped or doubled chunk shows in the joined result.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 1);
  return b;
}

// A frame text of any body, with a correct CRC unless one is given.
std::string frameOfBody(Bytes rest, std::optional<std::uint8_t> crc = std::nullopt) {
  // The CRC goes first but is computed over what follows it. Count, index and length are the
  // caller's to give in rest, so a test can make them disagree with the payload.
  Bytes body{crc.value_or(Crc8Smbus::ofBytes(rest))};
  body.insert(body.end(), rest.begin(), rest.end());
  std::string text = "8080F0";
  for (std::uint8_t b : body) text += SysexChunkUpload::hex(Bytes{static_cast<std::uint8_t>(b >> 4), static_cast<std::uint8_t>(b & 0x0F)});
  return text + "F7";
}

TEST(QorProtocolFrames, CutsMessagesIntoChunksThatDecodeBack) {
  EXPECT_EQ(QorProtocol::frames(Bytes{0x14, 0x08, 0x00}), std::vector<std::string>{ackFrame});
  // The lengths sit on the chunk borders: 0 gives no frame at all, 19 gives one, 20 gives two with
  // a single byte in the last, and 4845 = 255 x 19 gives the most frames that a count of one byte
  // can state.
  for (std::size_t n : {0u, 1u, 19u, 20u, 38u, 39u, 2122u, 4845u}) {
    SCOPED_TRACE(n);
    const Bytes msg = message(n);
    const auto frames = QorProtocol::frames(msg);
    ASSERT_EQ(frames.size(), (n + 18) / 19);
    Bytes joined;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const auto f = QorProtocol::parseFragment(frames[i]);
      ASSERT_TRUE(f) << frames[i];
      EXPECT_EQ(f->count, static_cast<int>(frames.size()));
      EXPECT_EQ(f->index, static_cast<int>(i));
      EXPECT_EQ(f->payload.size(), std::min<std::size_t>(19, n - 19 * i));
      joined.insert(joined.end(), f->payload.begin(), f->payload.end());
    }
    EXPECT_EQ(joined, msg);
  }
}

TEST(QorProtocolFrames, RefusesAMessageWhoseChunkCountWouldWrap) {
  // One byte more than 255 full chunks hold, so a 256th would be needed.
  EXPECT_THROW(QorProtocol::frames(message(4846)), std::invalid_argument);
  EXPECT_THROW(QorProtocol::frames(message(19 * 256)), std::invalid_argument)
      << "256 chunks would go out with count 0";
}

TEST(QorProtocolAppMessage, DecodesAFrameInAnyCaseWithOrWithoutPrefix) {
  for (const std::string& text : {ackFrame, ackFrame.substr(4), std::string("8080f00b02000100000003010400080000f7")}) {
    EXPECT_EQ(QorProtocol::appMessageOfFrame(text), (Bytes{0x14, 0x08, 0x00})) << text;
  }
}

TEST(QorProtocolAppMessage, ChunkLengthCutsThePayloadOnlyWhenShorter) {
  const Bytes payload{0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
  // Wraps the same five bytes with a stated length of its choice. Length 2 keeps two bytes, while
  // 0 and 9 leave all five: 0 does not mean an empty payload, and a length beyond the end is not
  // an error.
  auto withLength = [&](std::uint8_t length) {
    Bytes rest{1, 0, length};
    rest.insert(rest.end(), payload.begin(), payload.end());
    return QorProtocol::appMessageOfFrame(frameOfBody(rest));
  };
  EXPECT_EQ(withLength(0), payload) << "a joined reply carries length 0";
  EXPECT_EQ(withLength(2), (Bytes{0xA1, 0xB2}));
  EXPECT_EQ(withLength(5), payload);
  EXPECT_EQ(withLength(9), payload);
  EXPECT_EQ(QorProtocol::appMessageOfFrame(frameOfBody(Bytes{0x15, 0x14, 2, 0x12, 0x30}, 0x00)),
            (Bytes{0x12, 0x30}))
      << "CRC, count and index play no part";
  EXPECT_EQ(QorProtocol::appMessageOfFrame(frameOfBody(Bytes{1, 0, 0})), Bytes{}) << "an empty payload is a message";
}

TEST(QorProtocolAppMessage, GivesNothingForTextThatIsNotAFrame) {
  const std::string broken[] = {
      "8080F00B02000100000003010400081F00F7",  // a nibble above 0F
      "F00B0200010000000F7",                   // 19 characters
      "8080F00B020001000000030104000800F7",    // groups of 4 do not fit
      "8080F00B02000100000003010400080G00F7",  // not hex
      "8080F00B02000100000003010400080000",    // no end byte
      "8080000B02000100000003010400080000F7",  // no start byte
      "",
  };
  for (const auto& text : broken) EXPECT_EQ(QorProtocol::appMessageOfFrame(text), std::nullopt) << text;
}

TEST(QorProtocolFragment, TakesApartOnlyFramesExactlyAsTheAppBuildsThem) {
  const Bytes msg = message(30);
  // 30 bytes make chunks of 19 and 11; the second is taken so that the index is not 0 and the
  // payload is not full.
  const std::string frame = QorProtocol::frames(msg)[1];
  const auto f = QorProtocol::parseFragment(frame);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (QorFragment{2, 1, Bytes(msg.begin() + 19, msg.end())}));

  std::string lower = frame.substr(4);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(QorProtocol::parseFragment(lower), f);

  std::string badCrc = frame;
  badCrc[7] = badCrc[7] == '0' ? '1' : '0';  // low CRC nibble
  // The second text gets a correct CRC from frameOfBody, so only its length can be the reason for
  // refusing it.
  const std::string rejected[] = {
      badCrc,
      frameOfBody(Bytes{1, 0, 3, 0x12, 0x30}),         // length says 3, 2 bytes follow
      frame.substr(0, frame.size() - 2) + "01F7",      // a trailing short group
      "8080F00B02000100000003010400081F00F7",          // a nibble above 0F
      frame.substr(0, frame.size() - 2),               // no end byte
      "8080F0000100F7",                                // too few bytes
  };
  for (const auto& text : rejected) EXPECT_EQ(QorProtocol::parseFragment(text), std::nullopt) << text;
  // Letters that are not hex raise an error here instead of giving nothing, unlike in
  // appMessageOfFrame, so callers of parseFragment have two kinds of failure to handle.
  EXPECT_THROW(QorProtocol::parseFragment("8080F00B0200010000000301040008ZZ00F7"), FormatError);
}

TEST(QorProtocolU32, IsLittleEndian) {
  EXPECT_EQ(QorProtocol::u32(0x0A100003), (Bytes{0x03, 0x00, 0x10, 0x0A}));
  EXPECT_EQ(QorProtocol::u32(0xFFFFFFFF), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace zumbralo
