/*
 * Checks the way from raw packets to inbound messages: MultiPacketReassembler joins packets into a
 * frame text, InboundMessage::classify turns a text into a message, and classifyInbound does both
 * on a stream. The helpers cut test replies with the sending side's chunk builder and spell out
 * the joined text expected back. Within a reassembler test the order of packets matters, because
 * what addPacket returns depends on the packets before it. The last test carries the joined text
 * on to the protocol code that reads the app message out of it.
 */
#include "zumbralo/device/inbound_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

using Kind = InboundMessage::Kind;

// A raw packet as a transport delivers it: the frame text's bytes without "8080".
Bytes packetOf(const std::string& frameText) {
  Bytes out;
  for (std::size_t i = 4; i + 1 < frameText.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(frameText.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Values step by 13 and wrap at 256, so none repeats within the lengths used here: seed 1 gives 1,
// 14, 27. Two seeds differ at each position, which shows from which message a joined byte came.
Bytes message(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
  return b;
}

std::vector<Bytes> chunkPackets(const Bytes& msg) {
  std::vector<Bytes> packets;
  for (const auto& f : SysexChunkUpload::buildChunks(msg)) packets.push_back(packetOf(f));
  return packets;
}

// What a joined reply must look like: the first chunk's CRC nibbles, count 1, index 0,
// length 0, then the nibbles of the whole message.
std::string joinedText(const Bytes& msg) {
  // Characters 6 to 9 follow "8080F0" and hold the two CRC nibbles, each written as a two-digit
  // byte.
  const std::string first = SysexChunkUpload::buildChunks(msg).front();
  std::string text = "8080F0" + first.substr(6, 4) + "000100000000";
  // Each message byte travels as two bytes, high nibble first: 0x2A becomes "020A".
  for (std::uint8_t b : msg) text += SysexChunkUpload::hex(Bytes{static_cast<std::uint8_t>(b >> 4), static_cast<std::uint8_t>(b & 0x0F)});
  return text + "F7";
}

TEST(InboundClassify, FixedFramesAreTheSharedInstancesInAnyCase) {
  const std::pair<std::string, InboundMessagePtr> fixed[] = {
      {"8080F00B02000100000003010400080000F7", AckMessage::instance()},
      {"8080F0070A000100000003010204050001F7", PresetModifiedMessage::instance()},
      {"8080F0070D000100000003010204050000F7", PresetSavedMessage::instance()},
      {"8080F0030601050104000200000000F7", TerminatorMessage::instance()},
  };
  for (const auto& [text, instance] : fixed) {
    std::string lower = text;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // This compares pointers, so an equal but newly made message would fail. Callers can therefore
    // recognise a fixed frame by identity.
    EXPECT_EQ(InboundMessage::classify(text), instance) << text;
    EXPECT_EQ(InboundMessage::classify(lower), instance) << lower;
  }
  EXPECT_EQ(AckMessage::instance()->kind(), Kind::ack);
  EXPECT_EQ(TerminatorMessage::instance()->kind(), Kind::terminator);
}

TEST(InboundClassify, OtherFramesAreDataFramesAndTheRestIsMalformed) {
  // Differs from the acknowledgement in its last payload byte, 01 instead of 00, so matching on 14
  // 08 alone would be too loose.
  const std::string nak = SysexChunkUpload::frame(1, 0, Bytes{0x14, 0x08, 0x01});
  struct Case {
    std::string text;
    Kind kind;
    std::string hex;
  };
  // A data frame needs "8080F0" in front and "F7" at the end, with nothing required between them.
  // Its text is kept in upper case, as the second case shows. The empty hex of the malformed cases
  // is not compared, since the check below runs for data frames alone.
  const Case cases[] = {
      {nak, Kind::dataFrame, nak},  // a refused acknowledgement is no AckMessage
      {"8080f0050900010000000201020300f7", Kind::dataFrame, "8080F0050900010000000201020300F7"},
      {"8080F0F7", Kind::dataFrame, "8080F0F7"},
      {"8080F7", Kind::malformedFrame, ""},
      {"F00B02000100000003010400080000F7", Kind::malformedFrame, ""},
      {"8080F00B0200", Kind::malformedFrame, ""},
      {"", Kind::malformedFrame, ""},
  };
  for (const auto& c : cases) {
    const auto m = InboundMessage::classify(c.text);
    EXPECT_EQ(m->kind(), c.kind) << c.text;
    if (auto frame = std::dynamic_pointer_cast<const DataFrame>(m)) {
      EXPECT_EQ(frame->hex, c.hex);
    }
  }
  EXPECT_NE(InboundMessage::classify("8080F0F7"), InboundMessage::classify("8080F0F7")) << "a new object each time";
}

TEST(MultiPacketReassembler, SingleChunkPacketsPassWholeWhateverTheirIndex) {
  MultiPacketReassembler r;
  const std::string ack = "8080F00B02000100000003010400080000F7";
  EXPECT_EQ(r.addPacket(packetOf(ack)), ack);
  // A count of 0 is treated like 1, and the index is not held against it, so the packet comes back
  // unchanged.
  const std::string countZeroIndexFive = SysexChunkUpload::frame(0, 5, Bytes{0x12, 0x30});
  EXPECT_EQ(r.addPacket(packetOf(countZeroIndexFive)), countZeroIndexFive);
}

TEST(MultiPacketReassembler, JoinsChunksArrivingInOrder) {
  MultiPacketReassembler r;
  const Bytes msg = message(50, 1);
  const auto packets = chunkPackets(msg);
  // A chunk carries 19 message bytes, so 50 split into 19, 19 and 12.
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_FALSE(r.addPacket(packets[0]));
  EXPECT_FALSE(r.addPacket(packets[1]));
  EXPECT_EQ(r.addPacket(packets[2]), joinedText(msg));
  EXPECT_FALSE(r.addPacket(packets[2])) << "a completed reply is forgotten";
}

TEST(MultiPacketReassembler, DropsAChunkWhosePredecessorIsMissing) {
  MultiPacketReassembler r;
  const Bytes msg = message(50, 1);
  const auto p = chunkPackets(msg);
  EXPECT_FALSE(r.addPacket(p[0]));
  // Chunk 2 is not held for later. Chunk 1 is missing when it comes, so it is dropped, and the
  // arrival of chunk 1 then still leaves the reply incomplete.
  EXPECT_FALSE(r.addPacket(p[2]));
  EXPECT_FALSE(r.addPacket(p[1]));
  EXPECT_EQ(r.addPacket(p[2]), joinedText(msg)) << "completes only when chunk 2 comes again";

  MultiPacketReassembler fresh;
  EXPECT_FALSE(fresh.addPacket(p[1]));
  // Read as a chunk header, these bytes say count 0x15 = 21 and index 0x14 = 20, so the packet
  // takes the multi-chunk path and yields nothing by itself.
  EXPECT_FALSE(fresh.addPacket(packetOf("8080F0030601050104000200000000F7")))
      << "a lone later chunk (the terminator's bytes) finds no reply to join";
}

TEST(MultiPacketReassembler, ANewChunkZeroStartsTheReplyOver) {
  MultiPacketReassembler r;
  // Both lengths give three chunks (45 is 19, 19 and 7). The equal count makes the second reply
  // take the place of the first instead of running beside it.
  const Bytes a = message(50, 1), b = message(45, 100);
  const auto pa = chunkPackets(a), pb = chunkPackets(b);
  EXPECT_FALSE(r.addPacket(pa[0]));
  EXPECT_FALSE(r.addPacket(pa[1]));
  EXPECT_FALSE(r.addPacket(pb[0]));
  EXPECT_FALSE(r.addPacket(pa[2])) << "the first reply's chunks were discarded";
  EXPECT_FALSE(r.addPacket(pb[1]));
  EXPECT_EQ(r.addPacket(pb[2]), joinedText(b));
}

TEST(MultiPacketReassembler, ARepeatedChunkReplacesTheEarlierCopy) {
  MultiPacketReassembler r;
  const Bytes a = message(50, 1), b = message(50, 7);
  const auto pa = chunkPackets(a), pb = chunkPackets(b);
  r.addPacket(pa[0]);
  r.addPacket(pa[1]);
  r.addPacket(pb[1]);
  // Bytes 0 to 18 and 38 to 49 come from the first message, 19 to 37 from the chunk that replaced
  // its middle.
  Bytes expected(a.begin(), a.begin() + 19);
  expected.insert(expected.end(), b.begin() + 19, b.begin() + 38);
  expected.insert(expected.end(), a.begin() + 38, a.end());
  const auto text = r.addPacket(pa[2]);
  ASSERT_TRUE(text);
  // The first 22 characters are "8080", "F0" and eight header nibbles at two digits each;
  // comparing from there leaves the CRC out.
  EXPECT_EQ(text->substr(22), joinedText(expected).substr(22)) << "payload uses the later copy of chunk 1";
}

TEST(MultiPacketReassembler, JoinsRepliesOfDifferentCountsIndependently) {
  MultiPacketReassembler r;
  // 30 bytes make two chunks and 40 make three. The chunk count is what keeps the interleaved
  // replies apart.
  const Bytes two = message(30, 5), three = message(40, 9);
  const auto p2 = chunkPackets(two), p3 = chunkPackets(three);
  EXPECT_FALSE(r.addPacket(p3[0]));
  EXPECT_FALSE(r.addPacket(p2[0]));
  EXPECT_FALSE(r.addPacket(p3[1]));
  EXPECT_EQ(r.addPacket(p2[1]), joinedText(two));
  EXPECT_EQ(r.addPacket(p3[2]), joinedText(three));
}

TEST(MultiPacketReassembler, DropsAnIndexAtOrPastTheCount) {
  MultiPacketReassembler r;
  const auto p = chunkPackets(message(30, 5));
  r.addPacket(p[0]);
  // Count 2 allows the indexes 0 and 1. Both bad packets carry the same count as the open reply,
  // so they would disturb it if they were not dropped first.
  EXPECT_FALSE(r.addPacket(packetOf(SysexChunkUpload::frame(2, 2, Bytes{1}))));
  EXPECT_FALSE(r.addPacket(packetOf(SysexChunkUpload::frame(2, 9, Bytes{1}))));
  EXPECT_TRUE(r.addPacket(p[1])) << "the reply under way is untouched";
}

TEST(MultiPacketReassembler, RefusesPacketsTooShortToRead) {
  MultiPacketReassembler r;
  // The index takes the sixth and seventh bytes, so six bytes end in the middle of it.
  EXPECT_THROW(r.addPacket(Bytes{0xF0, 0, 0, 0, 2, 0}), FormatError);
  // A chunk of a multi-chunk reply needs its payload position and end byte.
  EXPECT_THROW(r.addPacket(Bytes{0xF0, 0, 0, 0, 2, 0, 0, 0, 0}), FormatError);
  EXPECT_EQ(r.addPacket(Bytes{0xF0, 0, 0, 0, 2, 0, 0, 0, 0, 0xF7}), std::nullopt);
  EXPECT_EQ(r.addPacket(Bytes{0xF0, 0, 0, 0, 2, 0, 1, 0, 0, 0xF7}), "8080F00000000100000000F7")
      << "chunks without payload join to an empty payload";
}

class ClassifyInboundTest : public ::testing::Test {
 protected:
  StreamController<Bytes> packets;
  std::vector<InboundMessagePtr> got;
  bool done = false;
  // Declared last because its initialiser listens to packets and its callbacks write to got and
  // done, which must exist by then.
  Subscription sub = classifyInbound(packets.stream()).listen([this](const InboundMessagePtr& m) { got.push_back(m); },
                                                              [this] { done = true; });
};

TEST_F(ClassifyInboundTest, EmitsOneMessagePerCompletedFrameAndSkipsWhatIsNoFrame) {
  const Bytes reply = message(50, 3);
  const auto chunks = chunkPackets(reply);
  packets.add(Bytes{0xF0, 0, 1, 0, 1, 0});  // 6 bytes
  packets.add(packetOf("8080F00B02000100000003010400080000F7"));
  // Long enough to read and marked as a single chunk, but it starts with F7 instead of F0, so no
  // message comes of it.
  packets.add(Bytes{0xF7, 0, 0, 0, 1, 0, 0, 0, 0, 0xF7});
  packets.add(chunks[0]);
  // Shares count 3 with the reply under way and breaks off after eight bytes. The chunk already
  // held has to survive it, or the reply below would never complete.
  packets.add(Bytes{0xF0, 0, 0, 0, 3, 0, 1, 0});  // a damaged chunk: skipped, the stream goes on
  packets.add(chunks[1]);
  packets.add(chunks[2]);
  packets.add(packetOf("8080F0070A000100000003010204050001F7"));

  // Eight packets went in: two fixed frames, three chunks that make one reply, and three that are
  // skipped.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], AckMessage::instance());
  auto frame = std::dynamic_pointer_cast<const DataFrame>(got[1]);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->hex, joinedText(reply));
  EXPECT_EQ(got[2], PresetModifiedMessage::instance());
}

TEST_F(ClassifyInboundTest, EndsWithThePacketsAndCancelReachesThem) {
  EXPECT_TRUE(packets.hasListener());
  packets.close();
  // Nothing runs between close and this check, so the end has to be passed on within the call
  // itself.
  EXPECT_TRUE(done);

  StreamController<Bytes> more;
  auto s = classifyInbound(more.stream()).listen([](const InboundMessagePtr&) {});
  EXPECT_TRUE(more.hasListener());
  s.cancel();
  EXPECT_FALSE(more.hasListener());
}

TEST(ClassifyInbound, EachPipelineHasItsOwnReassembler) {
  const auto chunks = chunkPackets(message(30, 1));
  StreamController<Bytes> a, b;
  int fromA = 0, fromB = 0;
  auto sa = classifyInbound(a.stream()).listen([&](const InboundMessagePtr&) { ++fromA; });
  auto sb = classifyInbound(b.stream()).listen([&](const InboundMessagePtr&) { ++fromB; });
  a.add(chunks[0]);
  b.add(chunks[1]);
  // A shared reassembler would have seen chunks 0 and 1 of a two-chunk reply by now and emitted a
  // message.
  EXPECT_EQ(fromA + fromB, 0);
  a.add(chunks[1]);
  EXPECT_EQ(fromA, 1);
}

TEST(QorProtocolAppMessage, ReadsTheWholeMessageOfAReplyJoinedFromChunks) {
  for (std::size_t n : {20u, 50u, 2122u}) {
    Bytes msg(n);
    for (std::size_t i = 0; i < n; ++i) msg[i] = static_cast<std::uint8_t>(i * 31 + 1);
    MultiPacketReassembler reassembler;
    std::optional<std::string> joined;
    for (const auto& frame : QorProtocol::frames(msg)) {
      Bytes packet;
      for (std::size_t i = 4; i < frame.size(); i += 2) {
        packet.push_back(static_cast<std::uint8_t>(std::stoi(frame.substr(i, 2), nullptr, 16)));
      }
      // Overwritten for each frame, so what remains is the result of the last one, which has to
      // complete the reply.
      joined = reassembler.addPacket(packet);
    }
    ASSERT_TRUE(joined) << n;
    // The joined header gives length 0, so the message has to be read from the payload itself and
    // not cut to the length field.
    EXPECT_EQ(QorProtocol::appMessageOfFrame(*joined), msg) << n;
  }
}

}  // namespace
}  // namespace zumbralo
