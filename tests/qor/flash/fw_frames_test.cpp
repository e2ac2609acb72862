/*
 * Checks how upload frames are built, ordered and wrapped as system-exclusive messages, and how
 * replies are cut from a byte stream and decoded. A frame is CRC, kind, sequence, length and
 * payload; between F0 and F7 each of its bytes travels as two nibbles. Most builder tests read
 * their frames back through the reply decoder, so a decoder fault shows up there too, while the
 * init and commit frames are pinned to literal bytes. The reply tests make their own messages with
 * split, unsplit and replyFrame.
 */
#include "zumbralo/qor/flash/fw_frames.h"

#include <gtest/gtest.h>

#include "tests/qor/flash/fw_test_image.h"
#include "zumbralo/protocol/crc.h"

namespace zumbralo {
namespace {

using test_support::buildFwImage;
using test_support::FwTestImage;
using test_support::FwTestSection;
using test_support::fwPattern;

// The frame a wire message carries, read back by the reply decoder.
FwReply wireFrameOf(const Bytes& wire) {
  const auto reply = fwDecodeReply(wire);
  EXPECT_TRUE(reply.has_value());
  return reply.value_or(FwReply{});
}

Bytes unsplit(const Bytes& frame) {
  Bytes wire{0xF0};
  wire.insert(wire.end(), frame.begin(), frame.end());
  wire.push_back(0xF7);
  return wire;
}

// High nibble first: 0xEB becomes 0x0E 0x0B. MIDI data bytes must stay below 0x80, which raw frame
// bytes need not do.
Bytes split(const Bytes& frame) {
  Bytes wire{0xF0};
  for (const std::uint8_t b : frame) {
    wire.push_back(b >> 4);
    wire.push_back(b & 0x0F);
  }
  wire.push_back(0xF7);
  return wire;
}

// A frame as a pedal would send it: CRC, kind, seq, length, payload.
Bytes replyFrame(int kind, int seq, const Bytes& payload) {
  // The length is one byte, so a payload here may have at most 255 bytes.
  Bytes frame{0, static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(seq),
              static_cast<std::uint8_t>(payload.size())};
  frame.insert(frame.end(), payload.begin(), payload.end());
  // The CRC covers everything after itself, so it can only be filled in once the payload is in
  // place.
  frame[0] = Crc8Smbus::ofBytes(std::span<const std::uint8_t>(frame).subspan(1));
  return frame;
}

FwImage framedImageOf(std::vector<std::size_t> sizes) {
  FwTestImage spec;
  std::uint32_t seed = 1;
  for (const std::size_t size : sizes) {
    // Types stay within 'b' to 'g', starting at 'c' for seed 1 and reaching 'b' at seed 6; the
    // seed also gives each section its own pattern.
    spec.sections.push_back(FwTestSection{.type = static_cast<std::uint8_t>('b' + seed % 6), .data = fwPattern(size, seed)});
    ++seed;
  }
  return FwImage::parse(buildFwImage(spec));
}

TEST(FwWire, InitAndCommitFramesAreTheWorkedExample) {
  // Joined in pairs, the nibbles read D1 (CRC), 01 (kind), 00 (sequence), 02 (length), then the
  // payload 11 60.
  EXPECT_EQ(fwInitFrame(), (Bytes{0xF0, 0x0D, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 0x01, 0x06, 0x00, 0xF7}));
  const Bytes payload{0x11, 0x60};
  EXPECT_EQ(fwWire(1, 0, payload), fwInitFrame());
  EXPECT_EQ(fwCommitFrame(), split(Bytes{0xEB, 0x01, 0x00, 0x04, 0x11, 0x6E, 0x6E, 0x00}));
}

TEST(FwWire, MessageLengthAndLowBytesOfTheHeader) {
  const Bytes payload = fwPattern(19, 5);
  const Bytes wire = fwWire(0x1FF, 0x102, payload);
  // 4 header bytes and 19 of payload make 23, so 46 nibbles, plus F0 and F7.
  EXPECT_EQ(wire.size(), 48u);
  for (std::size_t i = 1; i + 1 < wire.size(); ++i) EXPECT_LT(wire[i], 0x10) << i;
  const FwReply frame = wireFrameOf(wire);
  EXPECT_EQ(frame.kind, 0xFF);
  EXPECT_EQ(frame.seq, 0x02);
  EXPECT_EQ(frame.payload, payload);
}

TEST(FwFrames, AnnounceCarriesDataFramesAndBufferLength) {
  const FwSection section{0x62, 0, 100};
  // The buffer is the section's 100 bytes behind a 2-byte prefix, 102 or 0x66 in all, and at 19
  // bytes a frame that takes 6. The announcement carries both numbers as 32-bit values, low byte
  // first.
  EXPECT_EQ(fwDataFrames(section), 6u);
  EXPECT_EQ(wireFrameOf(fwAnnounceFrame(section)).payload,
            (Bytes{0x11, 0x61, 0x62, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x66, 0x00, 0x00, 0x00}));
  EXPECT_EQ(wireFrameOf(fwSectionEndFrame(section)).payload, (Bytes{0x11, 0x6E, 0x62, 0x00}));
}

TEST(FwFrames, DataFramesSliceTheSectionBuffer) {
  const struct {
    std::size_t size;
    std::size_t frames;
    std::size_t lastSlice;
  } cases[] = {{1, 1, 3}, {17, 1, 19}, {18, 2, 1}, {19, 2, 2}, {36, 2, 19}, {37, 3, 1}};
  // The 2-byte prefix shifts the edges: 17 data bytes fill one frame exactly (19), while 18 leave
  // a single byte for a second frame.
  for (const auto& c : cases) {
    const FwImage image = framedImageOf({c.size});
    const FwSection& section = image.sections[0];
    ASSERT_EQ(fwDataFrames(section), c.frames) << c.size;
    Bytes joined;
    for (std::size_t j = 0; j < c.frames; ++j) {
      const FwReply frame = wireFrameOf(fwDataFrame(image, section, j));
      EXPECT_EQ(frame.kind, 0xFF);
      EXPECT_EQ(frame.seq, static_cast<int>(j));
      EXPECT_EQ(frame.payload.size(), j + 1 < c.frames ? 19u : c.lastSlice) << c.size;
      joined.insert(joined.end(), frame.payload.begin(), frame.payload.end());
    }
    Bytes buffer{0x11, section.type};
    const auto data = image.sectionBytes(section);
    buffer.insert(buffer.end(), data.begin(), data.end());
    EXPECT_EQ(joined, buffer) << c.size;
  }
}

TEST(FwFrames, SequenceWrapsAfter256DataFrames) {
  // 5700 bytes and the prefix need 301 frames, enough to go past index 255, where the one-byte
  // sequence starts again at 0.
  const FwImage image = framedImageOf({19 * 300});
  EXPECT_EQ(wireFrameOf(fwDataFrame(image, image.sections[0], 255)).seq, 255);
  EXPECT_EQ(wireFrameOf(fwDataFrame(image, image.sections[0], 256)).seq, 0);
  EXPECT_EQ(wireFrameOf(fwDataFrame(image, image.sections[0], 257)).seq, 1);
}

TEST(FwFrames, UploadSequenceOrderAndCount) {
  for (const std::size_t n : {1u, 17u, 18u, 100u, 1000u}) {
    // (n + 20) / 19 is n + 2 divided by 19 and rounded up; the 4 are init, announce, section end
    // and commit. For n = 100 that is 6 + 4 = 10.
    EXPECT_EQ(fwFrameCount(framedImageOf({n})), (n + 20) / 19 + 4) << n;
  }
  const FwImage image = framedImageOf({20, 1, 40});
  std::vector<std::pair<FwFrameKind, int>> seen;
  FwFrameSequence frames = fwUploadFrames(image);
  while (auto frame = frames.next()) {
    // The commit is the one frame after which the sender must not wait for an acknowledgement.
    EXPECT_EQ(frame->expectsAck, frame->kind != FwFrameKind::commit);
    seen.emplace_back(frame->kind, frame->section);
  }
  using K = FwFrameKind;
  // With the prefix the sections hold 22, 3 and 42 bytes, hence 2, 1 and 3 data frames. Init and
  // commit belong to no section and carry -1.
  const std::vector<std::pair<FwFrameKind, int>> expected{
      {K::init, -1},     {K::announce, 0}, {K::data, 0},       {K::data, 0},       {K::sectionEnd, 0},
      {K::announce, 1},  {K::data, 1},     {K::sectionEnd, 1}, {K::announce, 2},   {K::data, 2},
      {K::data, 2},      {K::data, 2},     {K::sectionEnd, 2}, {K::commit, -1}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(seen.size(), fwFrameCount(image));
  EXPECT_FALSE(frames.next());
}

TEST(FwDecodeReply, Table) {
  const Bytes ack = replyFrame(0x01, 0x00, {0x13, 0x00});
  Bytes damaged = ack;
  // Flips one bit of the CRC and leaves the rest of the frame intact.
  damaged[0] ^= 0x01;
  const struct {
    const char* what;
    Bytes message;
    std::optional<FwReply> reply;
  } cases[] = {
      {"nibble-split acknowledgement", split(ack), FwReply{1, 0, {0x13, 0x00}}},
      {"the same without splitting", unsplit(ack), FwReply{1, 0, {0x13, 0x00}}},
      {"split with a bad CRC, tried raw, refused", split(damaged), std::nullopt},
      {"raw with a bad CRC", unsplit(damaged), std::nullopt},
      {"empty payload", split(replyFrame(0xFF, 7, {})), FwReply{0xFF, 7, {}}},
      {"length byte one short", split(Bytes{ack.begin(), ack.end() - 1}), std::nullopt},
      {"three bytes", Bytes{0xF0, 0x00, 0xF7}, std::nullopt},
      {"no F0", Bytes{0xF1, 0x00, 0x00, 0x00, 0x00, 0xF7}, std::nullopt},
      {"no F7", Bytes{0xF0, 0x00, 0x00, 0x00, 0x00, 0x00}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(fwDecodeReply(c.message), c.reply) << c.what;
}

TEST(FwDecodeReply, AcknowledgementStatus) {
  // The status is the third payload byte, or 0 when the payload is shorter: 14 01 00 09 gives 0,
  // not 9. For a reply that is no acknowledgement the status column is not compared.
  const struct {
    Bytes payload;
    bool isAck;
    int status;
  } cases[] = {
      {{0x13, 0x00}, true, 0},   {{0x13, 0x00, 0x05}, true, 5}, {{0x14, 0x01, 0x00, 0x09}, true, 0},
      {{0x14}, true, 0},         {{0x12, 0x10, 0x05}, false, 5}, {{}, false, 0},
  };
  for (const auto& c : cases) {
    const FwReply reply = wireFrameOf(split(replyFrame(1, 0, c.payload)));
    EXPECT_EQ(reply.isAck(), c.isAck);
    if (reply.isAck()) {
      EXPECT_EQ(reply.status(), c.status);
    }
  }
}

TEST(FwSysexAssembler, CutsTheStreamIntoWholeMessages) {
  FwSysexAssembler assembler;
  const Bytes first{0xF0, 0x01, 0x02, 0xF7};
  const Bytes second{0xF0, 0x03, 0xF7};
  Bytes chunk{0x05, 0xF7, 0x40};  // before the first F0: ignored
  chunk.insert(chunk.end(), first.begin(), first.end());
  chunk.push_back(0x7F);  // between messages: ignored
  chunk.insert(chunk.end(), second.begin(), second.end());
  EXPECT_EQ(assembler.add(chunk), (std::vector<Bytes>{first, second}));

  // One message over three chunks; an F0 inside starts it over.
  EXPECT_TRUE(assembler.add(Bytes{0xF0, 0x09, 0x09}).empty());
  EXPECT_TRUE(assembler.add(Bytes{0xF0, 0x0A}).empty());
  EXPECT_EQ(assembler.add(Bytes{0x0B, 0xF7}), (std::vector<Bytes>{Bytes{0xF0, 0x0A, 0x0B, 0xF7}}));
}

TEST(FwSysexAssembler, KeepsAtMost4096Bytes) {
  FwSysexAssembler assembler;
  // The closing F7 is byte 4097: with 4096 bytes already held, the message still comes out whole.
  Bytes longest(4097, 0x01);
  longest.front() = 0xF0;
  longest.back() = 0xF7;
  EXPECT_EQ(assembler.add(longest), (std::vector<Bytes>{longest}));

  // Here byte 4097 is data, not F7, so the whole message is dropped and nothing stays held.
  Bytes tooLong(4097, 0x01);
  tooLong.front() = 0xF0;
  EXPECT_TRUE(assembler.add(tooLong).empty());
  EXPECT_EQ(assembler.held(), 0u);
  // What follows the dropped message up to the next F0 is ignored, its F7 included.
  EXPECT_TRUE(assembler.add(Bytes{0x02, 0x03, 0xF7}).empty());
  EXPECT_EQ(assembler.add(Bytes{0xF0, 0x04, 0xF7}), (std::vector<Bytes>{Bytes{0xF0, 0x04, 0xF7}}));
}

}  // namespace
}  // namespace zumbralo
