/*
 * Runs whole map transfers against simulated pedals on a virtual clock, so that timeouts cost no
 * real time. A write sends a header, chunks of up to eight rows and a commit that repeats the
 * header's checksum, and a refusal or silence at one step ends it. Reading map 1 asks for the
 * state first and then for rows, while built-in maps come as table chunks that carry their own
 * total. A test starts an operation, advances the clock and then looks at the outcome, where
 * failures arrive as values and not as exceptions.
 */
#include "zumbralo/qor/midi/qor_midi_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/qor/qor_test_bytes.h"
#include "tests/qor/scripted_qor_wire.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/qor/midi/qor_midi_builtin.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::hexBytes;
using testing::joinBytes;
using testing::ScriptedQorWire;
using testing::spacedHex;

// A pedal that takes the map write and answers the map reads: it joins each app message from its
// frames, acknowledges every frame after 5 ms, and refuses or ignores the messages it is told to
// by their first four bytes.
class MapPedal {
 public:
  // The callback holds a pointer to this object, so a MapPedal must stay in place, neither copied
  // nor moved, for as long as its wire may deliver messages.
  MapPedal(std::shared_ptr<ScriptedQorWire> wire) : wire_(std::move(wire)) {
    wire_->pedal = [this](const ScriptedQorWire::Sent& sent) { take(sent.fragment); };
  }

  // Every complete message, in order.
  std::vector<Bytes> messages;
  // The first frame of a message with this head is refused with this status.
  std::map<Bytes, int> nakFor;
  // Messages with this head get no acknowledgement.
  std::set<Bytes> silentFor;
  // What the 12 39 reads report.
  QorMidiTable custom{1, 0, {}, 0};
  // The 12 39 01 replies send only this many rows of the Custom map.
  std::optional<std::size_t> customRowsServed;
  // The state reply's version byte.
  int stateVersion = 1;
  // Built-in maps by id for the 12 3C reads.
  std::map<int, QorMidiTable> builtIns;
  // Reads with this head are not answered.
  std::set<Bytes> unanswered;

 private:
  // Handles one frame. Messages that start with 0x12 are reads and get a reply once they are
  // complete; others are writes and get an acknowledgement for each frame, because the sender
  // waits for it.
  void take(const QorFragment& fragment) {
    // Frame 0 starts a new message and discards what an unfinished one left behind, as happens
    // after a refused chunk.
    if (fragment.index == 0) {
      head_ =
          Bytes(fragment.payload.begin(), fragment.payload.begin() + std::min<std::size_t>(4, fragment.payload.size()));
      parts_.clear();
    }
    parts_.insert(parts_.end(), fragment.payload.begin(), fragment.payload.end());
    // A frame count of 0 or 1 means that the message was not split.
    const bool complete = fragment.count < 2 || fragment.index == fragment.count - 1;
    if (complete) messages.push_back(parts_);
    if (parts_[0] == 0x12) {
      if (complete) answer(parts_);
      return;
    }
    // The message is recorded before this check, so a silenced one still appears in messages if
    // all its frames arrive.
    if (silentFor.contains(head_)) return;
    const auto nak = nakFor.find(head_);
    // Only the first frame carries the refusal; if more frames of the message came, they would be
    // acknowledged with status 0.
    const int status = nak != nakFor.end() && fragment.index == 0 ? nak->second : 0;
    wire_->pushAfter(5ms, Bytes{0x14, 0x08, static_cast<std::uint8_t>(status)});
  }

  // Picks the reply from the second and third byte of the request. A read that is to stay
  // unanswered has already been recorded, so tests can still count it.
  void answer(const Bytes& request) {
    if (unanswered.contains(Bytes(request.begin(), request.begin() + std::min<std::size_t>(4, request.size())))) return;
    if (request[1] == 0x39 && request[2] == 0x00) {
      // The count comes from the full Custom map even when customRowsServed holds rows back, which
      // lets a test promise more rows than it delivers.
      Bytes reply = buildQorMidiCustomStateReply({1, 0x81, static_cast<int>(custom.entries.size()), 64, custom.options,
                                                  custom.generation, 0x1234});
      // The builder writes version 1, so byte 3 is overwritten afterwards to act as a pedal with
      // another protocol.
      reply[3] = static_cast<std::uint8_t>(stateVersion);
      wire_->pushAfter(5ms, reply);
    } else if (request[1] == 0x39) {
      // Shortening works on a copy and leaves the custom map itself unchanged.
      std::vector<QorMidiEntry> served = custom.entries;
      if (customRowsServed) served.resize(std::min(served.size(), *customRowsServed));
      wire_->pushAfter(5ms, buildQorMidiCustomEntriesReply(served, request[3]));
    } else if (request[1] == 0x3C) {
      // A map id that the test has not set up makes at() throw, so a stray request cannot pass
      // unnoticed.
      wire_->pushAfter(5ms, buildQorMidiTableReply(builtIns.at(request[2]), request[3]));
    }
  }

  std::shared_ptr<ScriptedQorWire> wire_;
  // The first four bytes of the current message, or fewer if it is shorter. They are kept across
  // its frames, because later frames no longer contain them.
  Bytes head_;
  // The payloads joined so far; a message is complete only when its last frame has been added.
  Bytes parts_;
};

// Row i answers CC i, so all rows differ and a chunk with the wrong rows would be noticed.
std::vector<QorMidiEntry> entriesOf(int n) {
  std::vector<QorMidiEntry> entries;
  for (int i = 0; i < n; ++i)
    entries.push_back({1, 0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i), 0, 4, 0, 2});
  return entries;
}

// Holds one simulated pedal with its clock and sessions, and records what the transfer reports.
// Pedal settings must be in place before the clock advances to the message they concern.
class QorMidiTransferTest : public ::testing::Test {
 protected:
  // Starts a write without waiting for it: the outcome fills in as the test advances the clock,
  // and each progress report is appended to progress.
  std::shared_ptr<testing::Outcome<QorMidiCustomWriteResult>> write(std::vector<QorMidiEntry> entries, int options) {
    return testing::start(clock, qorWriteMidiCustom(session, commitSession, std::move(entries), options,
                                                    [this](const std::string& text, int done, int total) {
                                                      progress.emplace_back(text, done, total);
                                                    }));
  }

  // Starts a read in the same way; the callback counts the requests sent.
  std::shared_ptr<testing::Outcome<QorMidiTableRead>> read(int id) {
    return testing::start(clock, qorReadMidiTable(session, id, [this] { ++requests; }));
  }

  // Five bytes are enough to tell header, chunk and commit apart and to see a chunk's start and
  // count.
  std::vector<std::string> heads() const {
    std::vector<std::string> out;
    for (const Bytes& m : pedal.messages) {
      out.push_back(spacedHex(Bytes(m.begin(), m.begin() + std::min<std::ptrdiff_t>(5, std::ssize(m)))));
    }
    return out;
  }

  // Members are built in the order written, so the clock must come before the wire, and the wire
  // before the pedal and the sessions that use it.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<ScriptedQorWire> wire = std::make_shared<ScriptedQorWire>(clock);
  MapPedal pedal{wire};
  QorSession session = QorSession::forLink(wire, clock, QorLinkTiming::usb());
  // Shares the wire with session, so unless a test passes another session, the pedal sees the
  // commit in line with the other messages.
  QorSession commitSession = QorSession::forLink(wire, clock, QorLinkTiming::usb());
  std::vector<std::tuple<std::string, int, int>> progress;
  int requests = 0;
};

TEST_F(QorMidiTransferTest, HeaderChunksOfEightAndCommit) {
  // Seventeen rows need chunks of 8, 8 and 1, which with header and commit makes five messages.
  const std::vector<QorMidiEntry> entries = entriesOf(17);
  const auto out = write(entries, 1);
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  EXPECT_EQ(*out->value, QorMidiCustomWriteResult::success());
  EXPECT_EQ(out->value->message(), "saved");
  const Bytes header = buildQorMidiCustomHeader(1, entries);
  const std::uint16_t crc = qorMidiTableCrc(header, entries);
  // The checksum goes low byte first into bytes 12 and 13 of the header, and the last two bytes
  // are zero.
  const Bytes crcAndZeros{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8), 0, 0};
  EXPECT_EQ(header, joinBytes(hexBytes("43 56 4D 4D 01 01 11 00 00 00 00 00"), crcAndZeros));
  ASSERT_EQ(pedal.messages.size(), 5u);
  EXPECT_EQ(pedal.messages[0], joinBytes(hexBytes("11 39 00"), header));
  // After 11 39 01 come the index of the first row and the number of rows; the later chunks start
  // at 0x08 and 0x10.
  EXPECT_EQ(pedal.messages[1], joinBytes(hexBytes("11 39 01 00 08"), qorMidiEntriesBytes(std::span(entries).first(8))));
  EXPECT_EQ(pedal.messages[2],
            joinBytes(hexBytes("11 39 01 08 08"), qorMidiEntriesBytes(std::span(entries).subspan(8, 8))));
  EXPECT_EQ(pedal.messages[3],
            joinBytes(hexBytes("11 39 01 10 01"), qorMidiEntriesBytes(std::span(entries).subspan(16))));
  // The commit repeats the two checksum bytes of the header.
  EXPECT_EQ(pedal.messages[4], (Bytes{0x11, 0x39, 0x02, header[12], header[13]}));
  using P = std::tuple<std::string, int, int>;
  const std::string text = "Saving the Custom MIDI map";
  // The total counts header and commit as steps too, so it is known from the first report on.
  EXPECT_EQ(progress, (std::vector{P{text, 1, 5}, P{text, 2, 5}, P{text, 3, 5}, P{text, 4, 5}, P{text, 5, 5}}));
}

TEST_F(QorMidiTransferTest, AnEmptyMapSendsOnlyTheHeaderAndTheCommit) {
  const auto out = write({}, 3);
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  EXPECT_TRUE(out->value->ok);
  // No chunk is sent for zero rows. E0 04 is the checksum 0x04E0 over the head alone, the same
  // value as in the protocol test with options 3.
  EXPECT_EQ(pedal.messages, (std::vector{hexBytes("11 39 00 43 56 4D 4D 01 03 00 00 00 00 00 00 E0 04 00 00"),
                                         hexBytes("11 39 02 E0 04")}));
}

TEST_F(QorMidiTransferTest, ARefusedStepEndsTheWriteWithItsStatus) {
  const std::vector<QorMidiEntry> entries = entriesOf(3);
  const Bytes header = buildQorMidiCustomHeader(0, entries);
  // The key needs four bytes, so it includes the low checksum byte, which depends on the rows and
  // the options and is taken from a header built the same way.
  pedal.nakFor[Bytes{0x11, 0x39, 0x02, header[12]}] = 6;
  const auto out = write(entries, 0);
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  EXPECT_EQ(*out->value, (QorMidiCustomWriteResult{false, 6, "commit", false}));
  EXPECT_EQ(out->value->message(),
            "the pedal refused the map: an entry is out of range or breaks the preset rule (ACK 6, commit)");
  // Header and chunk were reported but the refused commit was not: progress follows the
  // acknowledgement, not the sending.
  EXPECT_EQ(progress.size(), 2u);
}

TEST_F(QorMidiTransferTest, ARefusedChunkSendsNothingAfterIt) {
  pedal.nakFor[hexBytes("11 39 01 00")] = 2;
  const auto out = write(entriesOf(12), 0);
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  // The step text counts rows from 1, so the chunk starting at index 0 is called entries 1–8.
  EXPECT_EQ(*out->value, (QorMidiCustomWriteResult{false, 2, "entries 1–8", false}));
  // The pedal records a message only with its last frame. The chunk is missing here because the
  // write stopped at the refusal of its first frame.
  EXPECT_EQ(heads(), (std::vector<std::string>{"11 39 00 43 56"})) << "the refused chunk never completed";
}

TEST_F(QorMidiTransferTest, NoAcknowledgementForAChunkTimesOutAndTheCommitIsNeverSent) {
  // Start 08 is the second of three chunks, so rows have already been accepted when the silence
  // begins.
  pedal.silentFor.insert(hexBytes("11 39 01 08"));
  const auto out = write(entriesOf(17), 0);
  clock->advance(1s);
  EXPECT_FALSE(out->done);
  clock->advance(120s);
  ASSERT_TRUE(out->value);
  // Without an answer there is no status, and the last field marks the timeout instead.
  EXPECT_EQ(*out->value, (QorMidiCustomWriteResult{false, std::nullopt, "entries 9–16", true}));
  EXPECT_EQ(out->value->message(), "no answer from the pedal (entries 9–16)");
  EXPECT_GE(out->at, QorLinkTiming::usb().ack) << "it waited for the acknowledgement";
  // Without a commit the pedal is never told to take over the incomplete map.
  for (const std::string& head : heads()) EXPECT_NE(head.substr(0, 8), "11 39 02");
}

TEST_F(QorMidiTransferTest, TheCommitGoesOverItsOwnSession) {
  const auto commitWire = std::make_shared<ScriptedQorWire>(clock);
  MapPedal commitPedal{commitWire};
  QorSession own = QorSession::forLink(commitWire, clock, QorLinkTiming::usb());
  // Here the commit session has its own wire and pedal, so header and chunk arrive at one pedal
  // and the commit at the other.
  const auto out = testing::start(clock, qorWriteMidiCustom(session, own, entriesOf(2), 0));
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  EXPECT_TRUE(out->value->ok);
  EXPECT_EQ(pedal.messages.size(), 2u);
  ASSERT_EQ(commitPedal.messages.size(), 1u);
  EXPECT_EQ(commitPedal.messages[0][2], 0x02);
}

TEST(QorMidiCustomWriteResult, EveryStatusHasItsText) {
  // Statuses 1 and 9 have no text of their own and fall back to one that names the number.
  const std::vector<std::pair<int, std::string>> texts = {
      {0, "saved"},
      {2, "the pedal turned the data down (a bad header or chunk, or an entry went missing)"},
      {3, "the pedal has no memory free for the write right now: try again in a moment"},
      {4, "the MIDI engine is not available on the pedal right now"},
      {5, "checksum mismatch: the map got damaged on the way; try again"},
      {6, "the pedal refused the map: an entry is out of range or breaks the preset rule"},
      {7, "writing the pedal's memory failed: the old map is kept; try again"},
      {1, "the pedal answered status 1"},
      {9, "the pedal answered status 9"},
  };
  for (const auto& [status, text] : texts) {
    EXPECT_EQ(qorMidiCustomAckText(status), text);
    // For a failed write the message adds the status and the step in brackets, whatever the
    // status.
    EXPECT_EQ((QorMidiCustomWriteResult{false, status, "header", false}.message()),
              text + " (ACK " + std::to_string(status) + ", header)");
  }
  // The limit is 64 rows, and one more is an exception instead of a shortened map.
  EXPECT_THROW(buildQorMidiCustomHeader(0, entriesOf(65)), RangeError);
}

TEST_F(QorMidiTransferTest, EveryStatusOfTheHeaderReachesTheResult) {
  for (const int status : {2, 3, 4, 5, 7, 11}) {
    // The key stays the same in each round, so the new status replaces the previous one. Status 11
    // has no text of its own and must still come through unchanged.
    pedal.nakFor[hexBytes("11 39 00 43")] = status;
    const auto out = write(entriesOf(1), 0);
    clock->advance(10s);
    ASSERT_TRUE(out->value);
    EXPECT_EQ(*out->value, (QorMidiCustomWriteResult{false, status, "header", false}));
  }
}

TEST_F(QorMidiTransferTest, TheCustomMapIsReadChunkByChunk) {
  pedal.custom = {1, 2, entriesOf(17), 42};
  const auto out = read(1);
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  EXPECT_EQ(out->value->table, pedal.custom);
  EXPECT_EQ(out->value->problem, "");
  // One request for the state and three for the rows: 8 + 8 + 1.
  EXPECT_EQ(requests, 4);
  EXPECT_EQ(heads().size(), 4u);
}

TEST_F(QorMidiTransferTest, AnEmptyCustomMapKeepsItsOptionsAndGeneration) {
  pedal.custom = {1, 3, {}, 7};
  const auto out = read(1);
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  EXPECT_EQ(out->value->table, (QorMidiTable{1, 3, {}, 7}));
  // The state already says that there are no rows, so no rows are requested.
  EXPECT_EQ(requests, 1);
}

TEST_F(QorMidiTransferTest, ACustomMapThatStopsShortOfItsCountIsAFailedRead) {
  pedal.custom = {1, 0, entriesOf(17), 1};
  // The state still promises 17 rows, but the request for the last one brings an empty chunk.
  pedal.customRowsServed = 16;
  const auto out = read(1);
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  // The 16 rows that did arrive are not handed out as a partial map.
  EXPECT_EQ(out->value->table, std::nullopt);
  EXPECT_EQ(out->value->problem, "12 39 01: the pedal sent 16 of 17 entries");
  EXPECT_FALSE(out->value->noReply);
}

TEST_F(QorMidiTransferTest, ABuiltInMapIsReadUntilItsTotal) {
  const QorMidiTable generic = *qorMidiBuiltIn(2, {.geqSlots = true, .tempoV3 = true});
  pedal.builtIns[2] = generic;
  const auto out = read(2);
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  EXPECT_EQ(out->value->table, generic);
  // 29 rows come as 8 + 8 + 8 + 5. No separate state request is needed, since each table chunk
  // carries the total and the options.
  EXPECT_EQ(requests, 4) << "29 rows";
}

TEST_F(QorMidiTransferTest, ABuiltInMapEndsAtAnEmptyChunkWithWhatItHas) {
  // With a total of 0 the first chunk is already the end, and the result is an empty table, not a
  // failure.
  pedal.builtIns[3] = {3, 0, {}, 0};
  const auto out = read(3);
  clock->advance(10s);
  ASSERT_TRUE(out->value);
  EXPECT_EQ(out->value->table, (QorMidiTable{3, 0, {}, 0}));
  EXPECT_EQ(requests, 1);
}

TEST_F(QorMidiTransferTest, AMissingReplyOrAnUnreadableOneGivesNoTable) {
  pedal.custom = {1, 0, entriesOf(10), 1};
  // Ten rows need two row requests, and the one starting at row 8 stays unanswered.
  pedal.unanswered.insert(hexBytes("12 39 01 08"));
  const auto silent = read(1);
  clock->advance(1s);
  EXPECT_FALSE(silent->done);
  clock->advance(10s);
  ASSERT_TRUE(silent->value);
  EXPECT_EQ(silent->value->table, std::nullopt);
  EXPECT_EQ(silent->value->problem, "12 39 01: no reply");
  EXPECT_TRUE(silent->value->noReply);
  // The state and the first rows take 5 ms each, and a single read timeout follows, so the request
  // is not repeated.
  EXPECT_EQ(silent->at, 10ms + QorLinkTiming::usb().read) << "the second rows request, sent at 10 ms, timed out";

  // The rows request is still left unanswered, but this read already fails at the state reply and
  // never gets that far.
  pedal.stateVersion = 2;
  const auto newer = read(1);
  clock->advance(10s);
  ASSERT_TRUE(newer->value);
  EXPECT_EQ(newer->value->problem, "12 39 protocol 2 not supported");
  EXPECT_FALSE(newer->value->noReply) << "a reply that does not decode is no missing reply";
}

}  // namespace
}  // namespace zumbralo

namespace zumbralo {
namespace {

// The virtual pedal answers the map reads with the built-in maps of its firmware.
TEST(QorMidiTransferVirtualPedal, ReadsTheBuiltInMapsOfEachFirmware) {
  struct Case {
    QorMockVariant variant;
    QorMidiBuiltInFlags flags;
  };
  // Each variant of the pedal is paired with the flags that must produce the same built-in maps
  // when passed to qorMidiBuiltIn.
  const std::vector<Case> cases = {
      {QorMockVariant::qor15, {.geqSlots = true, .tempoV3 = true, .unified = true}},
      {QorMockVariant::qor092, {.tempoV3 = false}},
      {QorMockVariant::emberCrateQor06, {.midiPedals = true, .ec = true, .tempoV3 = true}},
      {QorMockVariant::torvane2Qor05, {.t2 = true, .midiPedals = true}},
  };
  for (const Case& c : cases) {
    const auto clock = std::make_shared<VirtualClock>();
    const std::shared_ptr<MockQorPedal> pedal = create(c.variant, clock);
    QorSession session = QorSession::forLink(pedal, clock, QorLinkTiming::usb());
    for (const int id : {0, 2, 3, 1}) {
      const auto out = testing::start(clock, qorReadMidiTable(session, id));
      // Each read must finish before the next one starts, as all four share one session.
      clock->advance(5s);
      ASSERT_TRUE(out->value) << static_cast<int>(c.variant);
      // Map 1 is the Custom map, which is not built in; a fresh virtual pedal has it empty, with
      // options and generation 0.
      const std::optional<QorMidiTable> expected =
          id == 1 ? std::optional(QorMidiTable{1, 0, {}, 0}) : qorMidiBuiltIn(id, c.flags);
      EXPECT_EQ(out->value->table, expected) << static_cast<int>(c.variant) << " map " << id;
    }
  }
}

}  // namespace
}  // namespace zumbralo
