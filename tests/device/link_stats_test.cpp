/*
 * Checks the diagnostics kept about a link: how frame texts are taken apart, labelled and shown,
 * how counters and time stamps move, and how sent, received, refused and held frames become log
 * lines. Frame texts come from constants or from builders; packetOf() turns them into the raw
 * bytes that rxPacket() takes. A fake wall clock supplies the time stamps, so whole lines can be
 * compared. The traffic tests depend on call order, because a send closes both an unfinished
 * reception and a run of held frames.
 */
#include "zumbralo/device/link_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

// The request and acknowledgement frames as the pedal link spells them.
const std::string kSession = "8080F0050900010000000201020300F7";         // 12 30
// Each payload byte travels as two bytes that hold four bits each: the 12 41 of this frame is the
// 01 02 04 01 ahead of F7.
const std::string kStateDump = "8080F0000900010000000201020401F7";       // 12 41
const std::string kAck = "8080F00B02000100000003010400080000F7";         // 14 08 00
const std::string kGlobalSettings = "8080F00B0900010000000201020100F7";  // 12 10

// A raw packet as a transport delivers it: the frame text's bytes without "8080".
Bytes packetOf(const std::string& frameText) {
  Bytes out;
  // Starts at 4 to skip "8080" and keeps F0 and F7; kSession, 32 characters long, gives 14 bytes.
  // The `i + 1` bound leaves out an odd last character.
  for (std::size_t i = 4; i + 1 < frameText.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(frameText.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Chunk `index` of a message of `count` chunks.
std::string chunk(int count, int index, Bytes payload) {
  // The index counts from 0 here, while labels show it from 1.
  return SysexChunkUpload::frame(count, index, payload);
}

// Only the first chunk carries the command bytes 12 41; later ones hold bare data, so they cannot
// be named by command.
std::string stateDumpChunk(int count, int index) {
  return index == 0 ? chunk(count, 0, Bytes{0x12, 0x41, 0x05, 0x06})
                    : chunk(count, index, Bytes{0x07, 0x08, 0x09});
}

// The wall clock of a test: a fixed day, moved by hand.
class FakeWallClock {
 public:
  QDateTime now{QDate(2024, 5, 1), QTime(12, 0, 0, 0)};
  // The returned function refers to this object, so it sees later changes to `now` and must not
  // outlive the clock.
  WallClock fn() {
    return [this] { return now; };
  }
  void advanceMs(qint64 ms) { now = now.addMSecs(ms); }
};

// ---- frame functions ----

TEST(LinkFrameParts, ReadsChunkFieldsAndPayloadOfAnyCase) {
  // The fields are joined from byte pairs. In kSession, after F0 and one pair that is not
  // returned, 00 01 gives total 1, 00 00 index 0 and 00 02 the payload length, which leaves 12 30
  // as payload.
  struct Case {
    std::string text;
    int total, index;
    Bytes payload;
  };
  const std::vector<Case> cases = {
      {kSession, 1, 0, {0x12, 0x30}},
      {"F0050900010000000201020300F7", 1, 0, {0x12, 0x30}},  // without "8080"
      {"8080f0030b000100000003010204000001f7", 1, 0, {0x12, 0x40, 0x01}},
      {kAck, 1, 0, {0x14, 0x08, 0x00}},
      {chunk(3, 2, {0xAA, 0xBB}), 3, 2, {0xAA, 0xBB}},
      // Length 1 cuts the payload; length 0 (a joined reply) keeps all of it.
      {"8080F0000000010000000101020304F7", 1, 0, {0x12}},
      {"8080F0000000010000000001020304F7", 1, 0, {0x12, 0x34}},
  };
  for (const auto& c : cases) {
    const auto parts = linkFrameParts(c.text);
    ASSERT_TRUE(parts) << c.text;
    EXPECT_EQ(parts->total, c.total) << c.text;
    EXPECT_EQ(parts->index, c.index) << c.text;
    EXPECT_EQ(parts->payload, c.payload) << c.text;
  }
}

// The body is what stands between F0 and F7. Every four characters make one byte, and sixteen are
// used up by the fields ahead of the payload, so a body of exactly sixteen is refused as well.
// Each transmitted byte may hold only 0 to 15.
TEST(LinkFrameParts, RejectsTextsThatAreNotFrames) {
  for (const std::string text : {
           "", "8080", "8080F7",
           "8080050900010000000201020300F7",    // no F0
           "8080F0050900010000000201020300",    // no F7
           "8080F00509000100000002010203F7",    // body not a multiple of 4
           "8080F0050900010000F7",              // body under 16 characters
           "8080F00509000100000002F7",          // four bytes: no payload
           "8080F0050900010000000201020G00F7",  // not hexadecimal
           "8080F0050900010000000201021300F7",  // a pair above 15
       }) {
    EXPECT_FALSE(linkFrameParts(text)) << text;
  }
}

// Two payload bytes name a command, and 14 08 shows a third if there is one. In a message of
// several chunks the position takes that place: 14 08 00 as the first of two reads "14 08 1/2".
TEST(LinkFrameLabel, NamesCommandAcknowledgementAndChunks) {
  struct Case {
    std::string text, label;
  };
  const std::vector<Case> cases = {
      {kSession, "12 30"},
      {kStateDump, "12 41"},
      {kAck, "14 08 00"},
      {chunk(1, 0, {0x14, 0x08, 0x03}), "14 08 03"},
      {chunk(1, 0, {0x14, 0x08}), "14 08"},
      {chunk(1, 0, {0x7F}), "7F"},
      {stateDumpChunk(3, 0), "12 41 1/3"},
      {stateDumpChunk(3, 1), "chunk 2/3"},
      {stateDumpChunk(3, 2), "chunk 3/3"},
      {chunk(2, 0, {0x14, 0x08, 0x00}), "14 08 1/2"},
      {"8080F7", "?"},
  };
  for (const auto& c : cases) EXPECT_EQ(linkFrameLabel(c.text), c.label) << c.text;
}

// Leaves out a leading "8080", writes capitals and adds the ellipsis only when more than 12 bytes
// follow. The text need not be a valid frame.
TEST(LinkFrameHead, ShowsTheFirstTwelveBytesAsSent) {
  EXPECT_EQ(linkFrameHead(kSession), "F0 05 09 00 01 00 00 00 02 01 02 03 …");
  EXPECT_EQ(linkFrameHead("8080f00509000100000002010203f7"), "F0 05 09 00 01 00 00 00 02 01 02 03 …");
  // Exactly 24 characters: no ellipsis.
  EXPECT_EQ(linkFrameHead("8080F00509000100000002010203"), "F0 05 09 00 01 00 00 00 02 01 02 03");
  EXPECT_EQ(linkFrameHead("F0F7"), "F0 F7");
}

// Values are shortened for reading: 1.23456 becomes 1.235, 2.0 loses its decimals and negative
// zero its sign. Infinities and NaN are spelled out.
TEST(LinkFrameDetail, SpellsParameterWritesOnly) {
  struct Case {
    double value;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {0.5, "0.5"},
      {2.0, "2"},
      {0.1, "0.1"},
      {1.0, "1"},
      {-3.0, "-3"},
      {0.25, "0.25"},
      {1.23456, "1.235"},
      {-0.0, "0"},
      {100000.0, "100000"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linkFrameDetail(buildParameterWriteFrame(3, 12, c.value)), "module 3 param 12 = " + c.shown);
  }
  // The largest 32-bit number must not turn into -1, nor 70000 be cut to 16 bits.
  EXPECT_EQ(linkFrameDetail(buildParameterWriteFrame(0xFFFFFFFFu, 70000, 1.0)),
            "module 4294967295 param 70000 = 1");
  EXPECT_FALSE(linkFrameDetail(buildEffectSelectFrame(3, 12)));
  EXPECT_FALSE(linkFrameDetail(kSession));
  EXPECT_FALSE(linkFrameDetail("not a frame"));
  // A parameter write that is only the first chunk of a longer message is not spelled out.
  Bytes write = {0x11, 0x48, 3, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 0x3F};
  // The write is 2 command bytes, 4 for the module, 4 for the parameter, both low byte first, and
  // 4 for the value: 14 in all. Dropping one leaves the value incomplete.
  EXPECT_TRUE(linkFrameDetail(chunk(1, 0, write)));
  EXPECT_FALSE(linkFrameDetail(chunk(2, 0, write)));
  // Fewer than 14 payload bytes.
  write.pop_back();
  EXPECT_FALSE(linkFrameDetail(chunk(1, 0, write)));
}

// The age is cut, not rounded: 599999 ms is 599 s and 700000 ms, 11.67 minutes, is 11 min. Tenths
// are shown for short ages and are gone at 10200 ms; minutes begin at exactly 600000 ms.
TEST(LinkStatsTime, GivesTheTimeOfDayAndItsAge) {
  const QDateTime now(QDate(2024, 5, 1), QTime(12, 0, 0, 0));
  struct Case {
    qint64 ageMs;
    std::string text;
  };
  const std::vector<Case> cases = {
      {2500, "11:59:57.500 (2.5 s ago)"},    {0, "12:00:00.000 (0.0 s ago)"},
      {9949, "11:59:50.051 (9.9 s ago)"},    {10200, "11:59:49.800 (10 s ago)"},
      {599999, "11:50:00.001 (599 s ago)"},  {600000, "11:50:00.000 (10 min ago)"},
      {700000, "11:48:20.000 (11 min ago)"},
  };
  for (const auto& c : cases) EXPECT_EQ(linkStatsTime(now.addMSecs(-c.ageMs), now), c.text);
  EXPECT_EQ(linkStatsTime(std::nullopt, now), "never");
  EXPECT_EQ(linkClock(QDateTime(QDate(2024, 5, 1), QTime(9, 5, 7, 42))), "09:05:07.042");
}

// ---- LinkStats ----

TEST(LinkStats, CountsAndStampsWhatCrossedTheLink) {
  FakeWallClock wall;
  LinkStats stats(wall.fn());
  EXPECT_EQ(stats.framesSent, 0);
  EXPECT_FALSE(stats.lastSentAt);
  EXPECT_FALSE(stats.lastFailure);

  stats.noteSent();
  const QDateTime sentAt = wall.now;
  wall.advanceMs(10);
  stats.noteSendFailed("12 30: port closed");
  wall.advanceMs(10);
  stats.noteSendFailed("12 10: port closed");
  const QDateTime failedAt = wall.now;
  EXPECT_EQ(stats.framesSent, 1);
  EXPECT_EQ(stats.lastSentAt, sentAt);
  EXPECT_EQ(stats.sendFailures, 2);
  EXPECT_EQ(stats.failuresSinceInbound, 2);
  EXPECT_EQ(stats.lastFailure, "12 10: port closed");
  EXPECT_EQ(stats.lastFailureAt, failedAt);

  wall.advanceMs(10);
  stats.notePacket();
  EXPECT_EQ(stats.packets, 1);
  EXPECT_EQ(stats.failuresSinceInbound, 0) << "an inbound packet resets the refusals since inbound";
  EXPECT_EQ(stats.sendFailures, 2);
  EXPECT_EQ(stats.lastInboundAt, wall.now);

  // Returns the number of messages before this one, so the first call can be recognised by its 0.
  EXPECT_EQ(stats.noteMessage(), 0);
  EXPECT_EQ(stats.noteMessage(), 1);
  EXPECT_EQ(stats.messages, 2);

  wall.advanceMs(10);
  EXPECT_EQ(stats.noteConnected(), wall.now);
  EXPECT_EQ(stats.connectedAt, wall.now);
}

// ---- LinkTraffic ----

class LinkTrafficTest : public ::testing::Test {
 protected:
  // Has to stand before `traffic`, whose initializer calls fn() on it.
  FakeWallClock wall;
  LinkTraffic traffic{wall.fn()};
};

// Columns are padded so that lines align. The 39 characters compared below are 12 for the time and
// 2 blanks, 9 for the kind, 13 for the label and the 3 of "F0 ".
TEST_F(LinkTrafficTest, LinesHaveTheFixedLayout) {
  traffic.tx(kStateDump, "essential");
  wall.advanceMs(5);
  traffic.refused(kGlobalSettings, "port closed");
  wall.advanceMs(5);
  traffic.tx(buildParameterWriteFrame(3, 12, 0.5));
  const auto lines = traffic.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "12:00:00.000  TX       12 41        F0 00 09 00 01 00 00 00 02 01 02 04 …  essential");
  EXPECT_EQ(lines[1],
            "12:00:00.005  REFUSED  12 10        F0 0B 09 00 01 00 00 00 02 01 02 01 …  port closed");
  // A parameter write gets its detail in brackets where other lines have their note.
  EXPECT_EQ(lines[2].substr(0, 39), "12:00:00.010  TX       11 48        F0 ");
  EXPECT_TRUE(lines[2].ends_with(" …  [module 3 param 12 = 0.5]")) << lines[2];
}

// Fragments join the entry opened by the first one, which keeps its label. They arrive at 0, 20
// and 40 ms, so the last time shown is .040, and the following TX finds nothing unfinished.
TEST_F(LinkTrafficTest, AReplyReceivedWholeIsOneLineWithItsFragments) {
  for (int i = 0; i < 3; ++i) {
    traffic.rxPacket(packetOf(stateDumpChunk(3, i)));
    wall.advanceMs(20);
  }
  const auto entries = traffic.entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, "RX");
  EXPECT_EQ(entries[0].label, "12 41 1/3");
  EXPECT_EQ(entries[0].received, 3);
  EXPECT_EQ(entries[0].total, 3);
  EXPECT_TRUE(traffic.lines()[0].ends_with(" (3/3 fragments, last 12:00:00.040)")) << traffic.lines()[0];
  traffic.tx(kSession);
  EXPECT_EQ(traffic.incompleteCount(), 0);
  EXPECT_TRUE(traffic.incompleteLines().empty());
}

// A reception is judged incomplete when something else follows it, here the TX; until then its
// last fragment could still come. The entry stays in the normal log and is also kept in the
// incomplete list.
TEST_F(LinkTrafficTest, AReplyOvertakenBeforeItsLastFragmentIsKeptAsIncomplete) {
  traffic.rxPacket(packetOf(stateDumpChunk(3, 0)));
  wall.advanceMs(20);
  traffic.rxPacket(packetOf(stateDumpChunk(3, 1)));
  wall.advanceMs(20);
  traffic.tx(kSession);

  const auto lines = traffic.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].ends_with(" (2/3 fragments, last 12:00:00.020)")) << lines[0];
  EXPECT_EQ(traffic.incompleteCount(), 1);
  EXPECT_EQ(traffic.incompleteLines(), std::vector<std::string>{lines[0]});

  // A later fragment of another count is a new reception, not a continuation.
  traffic.rxPacket(packetOf(stateDumpChunk(2, 1)));
  EXPECT_EQ(traffic.entries().back().label, "chunk 2/2");
  EXPECT_EQ(traffic.entries().back().received, 1);
}

// With a total of 1 such a packet is complete by itself, so it neither joins the next one nor
// counts as incomplete when overtaken.
TEST_F(LinkTrafficTest, PacketsThatAreNotFramesAreOneFragmentOfUnknown) {
  traffic.rxPacket(Bytes{0x90, 0x40, 0x7F});
  traffic.rxPacket(Bytes{0xF0, 0x00, 0x15, 0xF7});  // a broken pair
  const auto entries = traffic.entries();
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    EXPECT_EQ(e.label, "?");
    EXPECT_EQ(e.total, 1);
  }
  EXPECT_EQ(entries[0].head, "90 40 7F");
  EXPECT_EQ(traffic.incompleteCount(), 0);
}

// Polling during a back-off would otherwise fill the log with equal lines. Five holds from 0 to
// 400 ms give one line marked x5 with the last time.
TEST_F(LinkTrafficTest, RepeatedHoldsOfOneFrameShareALine) {
  const std::string reason = "back-off: 3 frames without a reply from the pedal, read not sent";
  for (int i = 0; i < 5; ++i) {
    traffic.held(kGlobalSettings, reason);
    wall.advanceMs(100);
  }
  ASSERT_EQ(traffic.lines().size(), 1u);
  EXPECT_TRUE(traffic.lines()[0].ends_with(" (x5, last 12:00:00.400)  " + reason)) << traffic.lines()[0];

  // Holds of other frames in the same run join their own line; a TX ends the run.
  traffic.held(kStateDump, reason);
  // Joins the first line although another frame was held in between and the reason differs: the
  // repeats rise to 6 and the newer reason replaces the note.
  traffic.held(kGlobalSettings, "the pedal is not answering (link lost): not sent");
  EXPECT_EQ(traffic.entries().size(), 2u);
  EXPECT_EQ(traffic.entries()[0].repeats, 6);
  EXPECT_EQ(traffic.entries()[0].note, "the pedal is not answering (link lost): not sent");

  traffic.tx(kSession);
  traffic.held(kGlobalSettings, reason);
  const auto entries = traffic.entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].kind, "HELD");
  EXPECT_EQ(entries[3].repeats, 1);
  // A single hold has no repeat mark.
  EXPECT_FALSE(traffic.lines()[3].find("(x") != std::string::npos);
}

// Called after the send, so it looks back from the newest entry for a TX with the same label. It
// passes over the session frame in between and leaves the older equal write unmarked.
TEST_F(LinkTrafficTest, ASendAfterAWaitMarksTheNewestTxOfItsLabel) {
  const std::string write = buildParameterWriteFrame(3, 12, 0.5);
  traffic.tx(write);
  traffic.tx(write);
  traffic.tx(kSession, "essential");
  traffic.noteLastTx(write);
  const auto entries = traffic.entries();
  EXPECT_FALSE(entries[0].note);
  EXPECT_EQ(entries[1].note, "waited for the back-off");
  EXPECT_EQ(entries[2].note, "essential");

  traffic.noteLastTx(kStateDump);  // never sent: nothing changes
  EXPECT_EQ(traffic.entries(), entries);
}

// Each round adds one RX and one TX and takes 2 ms. The count of incomplete receptions runs on to
// 11 while the list keeps 10, so its oldest line is now the one from 2 ms.
TEST_F(LinkTrafficTest, BothQueuesKeepOnlyTheNewest) {
  // Eleven receptions overtaken after their first fragment, each followed by a TX.
  for (int i = 0; i < 11; ++i) {
    traffic.rxPacket(packetOf(stateDumpChunk(3, 0)));
    wall.advanceMs(1);
    traffic.tx(kSession);
    wall.advanceMs(1);
  }
  EXPECT_EQ(traffic.incompleteCount(), 11);
  const auto incomplete = traffic.incompleteLines();
  ASSERT_EQ(incomplete.size(), 10u);
  EXPECT_TRUE(incomplete.front().starts_with("12:00:00.002  RX")) << "the oldest incomplete one was dropped";

  ASSERT_EQ(traffic.entries().size(), 22u);
  // 22 entries and 8 more fill the log to its limit of 30 without a loss; the next one pushes out
  // the RX of the first round, and the TX of that round becomes the front.
  for (int i = 0; i < 8; ++i) traffic.tx(kSession);
  ASSERT_EQ(traffic.entries().size(), 30u);
  EXPECT_EQ(traffic.entries().front().kind, "RX");
  traffic.tx(kStateDump);
  const auto entries = traffic.entries();
  ASSERT_EQ(entries.size(), 30u);
  EXPECT_EQ(entries.front().kind, "TX") << "the 31st event dropped the oldest";
  EXPECT_EQ(entries.back().label, "12 41");
}

}  // namespace
}  // namespace zumbralo
