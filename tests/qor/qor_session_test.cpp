/*
 * Runs QorSession against a scripted wire and a virtual clock, so time-outs are checked to the
 * millisecond without real waiting. A test first says how the pedal answers each frame, through
 * the wire's pedal callback or its list of send outcomes, then starts a request or a write and
 * advances the clock. It then checks the value or error, the moment of the end, the times the
 * frames went out and the log. Tests that loop over cases put a fresh clock and wire into the
 * fixture before they make the session.
 */
#include "zumbralo/qor/qor_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/qor_test_bytes.h"
#include "tests/qor/scripted_qor_wire.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::hexBytes;
using testing::Outcome;
using testing::ScriptedQorWire;
using testing::start;
using Send = ScriptedQorWire::Send;
using Lines = std::vector<std::string>;
using Times = std::vector<Millis>;

constexpr Millis T = 1200ms;  // the USB link's acknowledgement time-out

// Byte i holds i modulo 256, but byte 0 becomes 0x11, so size must be at least 1. The sizes are
// picked for the frames they give: 25 and 30 bytes go out as two frames, 45 bytes as three.
Bytes messageOf(std::size_t size) {
  Bytes message(size);
  for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i);
  message[0] = 0x11;
  return message;
}

class QorSessionTest : public ::testing::Test {
 protected:
  // Binds the session to the clock and wire the fixture holds at this moment, so a case that
  // replaces them must do it before this call. Log lines pile up in the fixture's log until a test
  // clears it.
  QorSession session(const QorLinkTiming& timing = QorLinkTiming::usb()) {
    return QorSession::forLink(wire, clock, timing, [this](const std::string& line) { log.push_back(line); });
  }

  // The pedal acknowledges every frame after `delay` with `ack`.
  void acknowledgeEvery(Millis delay, Bytes ack = hexBytes("14 08 00")) {
    wire->pedal = [this, delay, ack](const ScriptedQorWire::Sent&) { wire->pushAfter(delay, ack); };
  }

  // Looks only at the wire the fixture holds last; in a test that loops over cases, the earlier
  // wires are not checked here.
  void TearDown() override {
    EXPECT_EQ(wire->messages().listenerCount(), 0u) << "an inbox was left on the wire";
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  // Must stay below the clock: members are initialised in the order they are declared, and this
  // one is built from the clock.
  std::shared_ptr<ScriptedQorWire> wire = std::make_shared<ScriptedQorWire>(clock);
  Lines log;
};

// ---- request ----

TEST_F(QorSessionTest, ARequestPassesOverPushesOtherRepliesAndShortMessages) {
  QorSession s = session();
  // Three messages that do not match come first, each for a different reason, then two that do.
  // The request has to return the first match, at 400 ms; the one at 500 ms comes after its end.
  wire->pedal = [this](const ScriptedQorWire::Sent&) {
    wire->pushAfter(100ms, hexBytes("12 4D 00 02 01"));  // a footswitch push
    wire->pushAfter(200ms, hexBytes("12 2B 01 00"));     // the reply to another request
    wire->pushAfter(300ms, hexBytes("12"));              // shorter than the prefix
    wire->pushAfter(400ms, hexBytes("12 2A 01 51"));
    wire->pushAfter(500ms, hexBytes("12 2A 01 52"));
  };
  auto out = start(clock, s.request(hexBytes("12 2A"), hexBytes("12 2A")));
  EXPECT_EQ(wire->messages().listenerCount(), 1u);
  clock->advance(399ms);
  EXPECT_FALSE(out->done);
  clock->advance(1ms);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value.value(), std::optional<Bytes>(hexBytes("12 2A 01 51")));
  EXPECT_EQ(wire->messages().listenerCount(), 0u) << "the inbox closes as the request ends";
  clock->advance(1s);
  EXPECT_TRUE(log.empty());
}

TEST_F(QorSessionTest, AMessageJustAsLongAsThePrefixMatches) {
  QorSession s = session();
  // The reply is pushed while the frame is still being handed over. It is caught only because the
  // inbox opens before the send; opened afterwards, the request would miss it and run into its
  // time-out.
  wire->pedal = [this](const ScriptedQorWire::Sent&) { wire->push(hexBytes("12 18 01")); };
  auto out = start(clock, s.request(hexBytes("12 18 01 03"), hexBytes("12 18 01")));
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value.value(), std::optional<Bytes>(hexBytes("12 18 01")));
  EXPECT_EQ(out->at, 0ms) << "a reply that arrived while the frame went out is already queued";
}

TEST_F(QorSessionTest, TheReplyDeadlineCountsFromTheLastFrameTheLinkTook) {
  struct Case {
    // Empty means the session's own read time-out, 1500 ms for USB: 600 + 1500 = 2100 ms. With 5 s
    // the end moves to 600 + 5000 = 5600 ms.
    std::optional<Millis> timeout;
    std::optional<Millis> replyAt;
    Millis doneAt;
  };
  // Two frames, each taken 300 ms after it was handed over: the last is out at 600 ms.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 2100ms},
      {std::nullopt, 2099ms, 2099ms},
      {5s, std::nullopt, 5600ms},
      {5s, 5599ms, 5599ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.timeout.value_or(0ms).count()) + " / " +
                 std::to_string(c.replyAt.value_or(0ms).count()));
    clock = std::make_shared<VirtualClock>();
    wire = std::make_shared<ScriptedQorWire>(clock);
    wire->takeTime = 300ms;
    QorSession s = session();
    if (c.replyAt) clock->schedule(*c.replyAt, [this] { wire->push(hexBytes("12 37 01")); });
    Bytes message = messageOf(25);
    message[0] = 0x12;
    message[1] = 0x37;
    auto out = start(clock, s.request(message, hexBytes("12 37"), c.timeout));
    // Stops 1 ms short and then takes the last step, so both an early and a late end fail the
    // case.
    clock->advance(c.doneAt - 1ms);
    EXPECT_FALSE(out->done);
    clock->advance(1ms);
    ASSERT_TRUE(out->done);
    // The outer optional is filled when the request returned, the inner one only when a reply
    // came. A time-out is therefore an empty reply, not an error.
    EXPECT_EQ(out->value.value().has_value(), c.replyAt.has_value());
    EXPECT_EQ(wire->sendTimes(), (Times{300ms, 600ms}));
  }
}

TEST_F(QorSessionTest, ARequestWhoseFrameCannotBeSentGivesNothingWithoutWaiting) {
  // A failed send ends the request at once, a hanging one after the 3000 ms send time-out. A
  // refusal also ends it at once but does not add to the failure count.
  struct Case {
    Send send;
    Millis doneAt;
    Lines log;
    int failures;
  };
  const Case cases[] = {
      {Send::fail, 0ms, {"  send failed: MIDI port closed"}, 1},
      {Send::hang, 3000ms, {"  send: the transport did not complete the write within 3000 ms"}, 1},
      {Send::refuse, 0ms, {"  not sent: back-off: 3 frames without a reply from the pedal, read not sent"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log.front());
    clock = std::make_shared<VirtualClock>();
    wire = std::make_shared<ScriptedQorWire>(clock);
    log.clear();
    QorSession s = session();
    wire->script = {c.send};
    // This message would match the request. In the hanging case it arrives at 100 ms, long before
    // the end at 3000 ms, and still must not be returned, since the frame never went out.
    clock->schedule(100ms, [this] { wire->push(hexBytes("12 1E 01")); });
    Bytes message = messageOf(30);
    message[0] = 0x12;
    message[1] = 0x1E;
    auto out = start(clock, s.request(message, hexBytes("12 1E")));
    clock->advance(c.doneAt);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->at, c.doneAt);
    ASSERT_TRUE(out->value);
    EXPECT_FALSE(*out->value);
    EXPECT_EQ(wire->attempts, 1) << "the second frame is never handed over";
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(s.sendFailures(), c.failures);
    EXPECT_EQ(wire->messages().listenerCount(), 0u);
  }
}

// ---- write: acknowledgements ----

TEST_F(QorSessionTest, EveryFrameAcknowledgedGivesAckedOrWithItsNoticeCommitted) {
  struct Case {
    const char* ack;
    // Compared with the third byte of the notice 12 1B 04. Empty means no notice is awaited, so
    // the write ends with the last acknowledgement at 40 + 20 = 60 ms instead of with the notice
    // at 40 + 50 = 90 ms.
    std::optional<std::uint8_t> domain;
    QorWriteStatus status;
    Millis doneAt;
  };
  // Three frames, each acknowledged 20 ms after it went out; the notice follows the last frame
  // after 50 ms.
  const Case cases[] = {
      {"14 08 00", 4, QorWriteStatus::committed, 90ms},
      {"14 08 00", std::nullopt, QorWriteStatus::acked, 60ms},
      {"14 08", std::nullopt, QorWriteStatus::acked, 60ms},  // a two-byte acknowledgement accepts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ack);
    clock = std::make_shared<VirtualClock>();
    wire = std::make_shared<ScriptedQorWire>(clock);
    QorSession s = session();
    const Bytes ack = hexBytes(c.ack);
    wire->pedal = [this, ack](const ScriptedQorWire::Sent& sent) {
      wire->pushAfter(20ms, ack);
      // Frames are numbered from 0 in the order they go out, so 2 is the third frame.
      if (sent.number == 2) wire->pushAfter(50ms, hexBytes("12 1B 04"));
    };
    std::vector<std::pair<int, int>> progress;
    QorWriteOptions options;
    options.commitDomain = c.domain;
    options.onProgress = [&progress](int done, int total) { progress.emplace_back(done, total); };
    auto out = start(clock, s.write(messageOf(45), options));
    clock->advance(10s);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->value->status, c.status);
    EXPECT_EQ(out->at, c.doneAt);
    EXPECT_EQ(wire->sendTimes(), (Times{0ms, 20ms, 40ms}));
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    // The log is not cleared between these cases, because none of them may write a line.
    EXPECT_TRUE(log.empty());
  }
}

TEST_F(QorSessionTest, ARefusedFrameEndsTheWriteWithItsCode) {
  QorSession s = session();
  wire->pedal = [this](const ScriptedQorWire::Sent& sent) {
    // Frame 2 goes out at 20 ms and its refusal comes at 40 ms. The third byte, 06, is the code
    // the result has to carry. A refused frame is not sent again.
    wire->pushAfter(20ms, sent.number == 1 ? hexBytes("14 08 06") : hexBytes("14 08 00"));
  };
  std::vector<int> done;
  QorWriteOptions options;
  options.onProgress = [&done](int k, int) { done.push_back(k); };
  auto out = start(clock, s.write(messageOf(45), options));
  clock->advance(10s);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(*out->value, QorWriteResult::nak(6));
  EXPECT_EQ(out->value->text(), "nak:6");
  EXPECT_EQ(out->at, 40ms);
  EXPECT_EQ(wire->sent.size(), 2u) << "frame 3 is never sent";
  EXPECT_EQ(done, std::vector<int>{1});
  EXPECT_EQ(log, Lines{"  frame 2/3: device answered status 6"});
}

TEST_F(QorSessionTest, ASilentPedalIsSentTheFrameTwiceAndWaitedForThreeTimes) {
  struct Case {
    // The message fits one frame, which is also the last one, so this time-out rules all of its
    // waits.
    std::optional<Millis> lastAckTimeout;
    Millis t;
  };
  for (const Case& c : {Case{std::nullopt, T}, Case{5s, 5s}}) {
    SCOPED_TRACE(c.t.count());
    clock = std::make_shared<VirtualClock>();
    wire = std::make_shared<ScriptedQorWire>(clock);
    log.clear();
    QorSession s = session();
    QorWriteOptions options;
    options.lastAckTimeout = c.lastAckTimeout;
    auto out = start(clock, s.write(hexBytes("11 2A 02 32"), options));
    // With T the frame goes out at 0 and again at 1200 ms. From 2400 ms the session waits a third
    // time without sending, and it gives up at 3 * 1200 = 3600 ms.
    clock->advance(3 * c.t - 1ms);
    EXPECT_FALSE(out->done);
    clock->advance(1ms);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->value->status, QorWriteStatus::noAck);
    EXPECT_EQ(wire->sendTimes(), (Times{0ms, c.t}));
    EXPECT_EQ(log, (Lines{"  frame 1/1: no ACK, re-sending (attempt 2)",
                          "  frame 1/1: no ACK and nothing at all from the pedal after one re-send: stopped (a "
                          "silent pedal is not sent more frames)"}));
    EXPECT_EQ(s.sendFailures(), 0);
  }
}

TEST_F(QorSessionTest, APedalThatOnlyPushesIsSentTheFrameTenTimes) {
  QorSession s = session();
  // Each push comes 100 ms after a send and is no acknowledgement, yet it shows that the pedal is
  // alive. That lifts the stop after one re-send, and the frame gets all ten attempts.
  wire->pedal = [this](const ScriptedQorWire::Sent&) { wire->pushAfter(100ms, hexBytes("12 48 07 00 00 00")); };
  auto out = start(clock, s.write(hexBytes("11 2C 78 00")));
  clock->advance(10 * T - 1ms);
  EXPECT_FALSE(out->done);
  clock->advance(1ms);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value->status, QorWriteStatus::noAck);
  Times times;
  Lines expected;
  // Copies go out at 0, 1200 and so on up to 10800 ms, and the tenth wait ends at 12000 ms. The
  // first attempt logs nothing and giving up adds no line, so nine lines are expected.
  for (int attempt = 1; attempt <= 10; ++attempt) {
    times.push_back((attempt - 1) * T);
    if (attempt > 1) expected.push_back("  frame 1/1: no ACK, re-sending (attempt " + std::to_string(attempt) + ")");
  }
  EXPECT_EQ(wire->sendTimes(), times);
  EXPECT_EQ(log, expected);
}

TEST_F(QorSessionTest, OnlyTheLastFrameWaitsTheLastAckTimeout) {
  QorSession s = session();
  wire->pedal = [this](const ScriptedQorWire::Sent& sent) {
    // After acknowledging frame 1 the pedal says nothing more. That earlier answer does not count
    // for frame 2, which is stopped after one re-send.
    if (sent.number == 0) wire->pushAfter(10ms, hexBytes("14 08 00"));
  };
  QorWriteOptions options;
  options.lastAckTimeout = 5s;
  auto out = start(clock, s.write(messageOf(30), options));
  clock->advance(30s);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value->status, QorWriteStatus::noAck);
  // Frame 2 goes out at 10 ms and again 5000 ms later. With the third wait, which sends nothing,
  // the end comes at 10 + 3 * 5000 = 15010 ms.
  EXPECT_EQ(wire->sendTimes(), (Times{0ms, 10ms, 5010ms}));
  EXPECT_EQ(out->at, 15010ms);
  EXPECT_EQ(log.front(), "  frame 2/2: no ACK, re-sending (attempt 2)");
}

TEST_F(QorSessionTest, AFailedSendIsTriedAgainAfterAHundredMilliseconds) {
  struct Case {
    // Outcomes of the first attempts in order. Once the list is used up the wire takes frames
    // normally, so a single entry means one failure followed by success.
    std::deque<Send> script;
    QorWriteStatus status;
    Millis doneAt;
    // Holds only the frames the link took, so a failed attempt leaves no entry.
    Times sentAt;
    Lines log;
    int failures;
  };
  const std::string resend = "  frame 1/1: no ACK, re-sending (attempt 2)";
  Lines allFailed;
  for (int attempt = 1; attempt <= 10; ++attempt) {
    if (attempt > 1) allFailed.push_back("  frame 1/1: no ACK, re-sending (attempt " + std::to_string(attempt) + ")");
    allFailed.push_back("  send failed: MIDI port closed");
  }
  // A failure at 0 ms leads to a new try at 100 ms, acknowledged at 110 ms. A hang adds the 3000
  // ms send time-out first, giving 3100 and 3110 ms. Ten failures end at 1000 ms, so the pause
  // also follows the last one.
  const Case cases[] = {
      {{Send::fail}, QorWriteStatus::acked, 110ms, {100ms}, {"  send failed: MIDI port closed", resend}, 1},
      {{Send::hang},
       QorWriteStatus::acked,
       3110ms,
       {3100ms},
       {"  send: the transport did not complete the write within 3000 ms", resend},
       1},
      {std::deque<Send>(10, Send::fail), QorWriteStatus::noAck, 1000ms, {}, allFailed, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log.front());
    clock = std::make_shared<VirtualClock>();
    wire = std::make_shared<ScriptedQorWire>(clock);
    log.clear();
    QorSession s = session();
    wire->script = c.script;
    acknowledgeEvery(10ms);
    auto out = start(clock, s.write(hexBytes("11 2D")));
    clock->advance(c.doneAt - 1ms);
    EXPECT_FALSE(out->done);
    clock->advance(1ms);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->value->status, c.status);
    EXPECT_EQ(wire->sendTimes(), c.sentAt);
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(s.sendFailures(), c.failures);
  }
}

TEST_F(QorSessionTest, TheAcknowledgementsOfReSentCopiesAreDrainedBeforeTheNextFrame) {
  struct Case {
    const char* secondCopyAck;  // empty: never acknowledged
    QorWriteResult result;
    // Before frame 2 the session waits for the second copy's acknowledgement: until 1400 ms when
    // it comes, or one more T after the first one when it does not, 1300 + 1200 = 2500 ms. If that
    // copy is refused, frame 2 is not sent at all.
    Times sentAt;
    Millis doneAt;
  };
  // Frame 1 goes out at 0 and again at T; the first copy's acknowledgement comes late, at
  // 1300 ms, the second copy's at 1400 ms. Frame 2 is refused with code 6 10 ms after it went
  // out: taking the second copy's acknowledgement for frame 2 would make the write "acked".
  const Case cases[] = {
      {"14 08 00", QorWriteResult::nak(6), {0ms, T, 1400ms}, 1410ms},
      {"14 08 05", QorWriteResult::nak(5), {0ms, T}, 1400ms},
      {"", QorWriteResult::nak(6), {0ms, T, 1300ms + T}, 1310ms + T},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.secondCopyAck);
    clock = std::make_shared<VirtualClock>();
    wire = std::make_shared<ScriptedQorWire>(clock);
    log.clear();
    QorSession s = session();
    const std::string second = c.secondCopyAck;
    wire->pedal = [this, second](const ScriptedQorWire::Sent& sent) {
      if (sent.number == 0) wire->pushAfter(1300ms, hexBytes("14 08 00"));
      if (sent.number == 1 && !second.empty()) wire->pushAfter(200ms, hexBytes(second));
      // The number counts copies, not frames of the message: 0 and 1 are both frame 1, and 2 is
      // the first copy of frame 2.
      if (sent.number == 2) wire->pushAfter(10ms, hexBytes("14 08 06"));
    };
    auto out = start(clock, s.write(messageOf(30)));
    clock->advance(10s);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(*out->value, c.result);
    EXPECT_EQ(wire->sendTimes(), c.sentAt);
    EXPECT_EQ(out->at, c.doneAt);
    EXPECT_EQ(log.front(), "  frame 1/2: no ACK, re-sending (attempt 2)");
  }
}

// The link holds frame 1 past the send time-out (as link health does in a back-off); the session
// sends it again and goes on. When the link lets the held copy go, after the write has ended, it
// must not reach the pedal: its acknowledgement would pass for another frame's, and the write
// it belongs to is over.
TEST_F(QorSessionTest, AFrameHeldPastTheSendTimeOutIsWithdrawnAndNeverSentLate) {
  QorSession s = session();
  // Only the first attempt hangs. It is given up at 3000 ms, tried again at 3100 ms and
  // acknowledged at 3110 ms, when frame 2 goes out.
  wire->script = {Send::hang};
  acknowledgeEvery(10ms);
  auto out = start(clock, s.write(messageOf(30)));
  clock->advance(10s);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value->status, QorWriteStatus::acked);
  EXPECT_EQ(wire->sendTimes(), (Times{3100ms, 3110ms}));
  wire->releaseHung();
  clock->advance(1s);
  EXPECT_EQ(wire->sent.size(), 2u) << "the held copy went out after the write";
  EXPECT_EQ(wire->withdrawn, 1);
}

// ---- write: commit notice ----

TEST_F(QorSessionTest, TheCommitWaitStartsAfterTheLastAcknowledgement) {
  struct Case {
    // Empty means the default of 8000 ms, counted from the acknowledgement at 10 ms, hence 8010
    // ms. With 2 s the wait ends at 2010 ms.
    std::optional<Millis> commitWait;
    // When the pedal sends the message, and its bytes. A notice counts only if its third byte is
    // the awaited 3, so one with 04 does not end the wait. It is also found behind other bytes of
    // the same message, as in the last case.
    std::optional<std::pair<Millis, const char*>> notice;
    QorWriteStatus status;
    Millis doneAt;
  };
  // The only frame is acknowledged at 10 ms.
  const Case cases[] = {
      {std::nullopt, std::nullopt, QorWriteStatus::notCommitted, 8010ms},
      {2s, std::nullopt, QorWriteStatus::notCommitted, 2010ms},
      {std::nullopt, std::pair{8009ms, "12 1B 03"}, QorWriteStatus::committed, 8009ms},
      {std::nullopt, std::pair{500ms, "12 1B 04"}, QorWriteStatus::notCommitted, 8010ms},  // another list
      {std::nullopt, std::pair{500ms, "14 08 00 12 1B 03"}, QorWriteStatus::committed, 500ms},
  };
  for (const Case& c : cases) {
    clock = std::make_shared<VirtualClock>();
    wire = std::make_shared<ScriptedQorWire>(clock);
    QorSession s = session();
    acknowledgeEvery(10ms);
    if (c.notice) clock->schedule(c.notice->first, [this, m = hexBytes(c.notice->second)] { wire->push(m); });
    QorWriteOptions options;
    options.commitDomain = 3;
    options.commitWait = c.commitWait;
    auto out = start(clock, s.write(hexBytes("11 23 01"), options));
    clock->advance(c.doneAt - 1ms);
    EXPECT_FALSE(out->done);
    clock->advance(1ms);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->value->status, c.status);
  }
}

TEST_F(QorSessionTest, ACommitNoticeBeforeTheLastAcknowledgementNeedsNoWait) {
  // The notice comes alone, or at byte 4 of another message, before frame 2's acknowledgement.
  for (const char* notice : {"12 1B 03", "12 48 00 00 12 1B 03 00"}) {
    SCOPED_TRACE(notice);
    clock = std::make_shared<VirtualClock>();
    wire = std::make_shared<ScriptedQorWire>(clock);
    QorSession s = session();
    const Bytes m = hexBytes(notice);
    wire->pedal = [this, m](const ScriptedQorWire::Sent& sent) {
      // Frame 2 goes out at 20 ms, so the notice arrives at 25 ms and the acknowledgement at 40
      // ms. The session has to remember a notice it sees while it still waits for the
      // acknowledgement.
      if (sent.number == 1) wire->pushAfter(5ms, m);
      wire->pushAfter(20ms, hexBytes("14 08 00"));
    };
    QorWriteOptions options;
    options.commitDomain = 3;
    auto out = start(clock, s.write(messageOf(30), options));
    clock->advance(40ms);
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->value->status, QorWriteStatus::committed);
    EXPECT_EQ(out->at, 40ms);
  }
}

// ---- write: refusals and errors ----

TEST_F(QorSessionTest, ABackOffRefusalEndsTheWriteAsNoAck) {
  QorSession s = session();
  // Frame 1 is taken and frame 2 refused. Unlike a failed send, a refusal is not tried again after
  // 100 ms; the write ends at once.
  wire->script = {Send::take, Send::refuse};
  acknowledgeEvery(10ms);
  auto out = start(clock, s.write(messageOf(30)));
  clock->advance(1s);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value->status, QorWriteStatus::noAck);
  EXPECT_EQ(out->at, 10ms);
  EXPECT_EQ(log, Lines{"  not sent: back-off: 3 frames without a reply from the pedal, read not sent"});
  EXPECT_EQ(s.sendFailures(), 0) << "a refusal by link back-off is not a failed send";
}

TEST_F(QorSessionTest, ErrorsBeyondTheLinkReachTheCallerAfterTheInboxLeftTheWire) {
  QorSession s = session();
  acknowledgeEvery(10ms);
  // A message of this size is turned down before the session waits for anything, so the operation
  // is done without moving the clock.
  auto tooLong = start(clock, s.write(messageOf(4846)));
  ASSERT_TRUE(tooLong->done);
  EXPECT_FALSE(tooLong->error.empty());
  EXPECT_EQ(wire->messages().listenerCount(), 0u);

  QorWriteOptions options;
  // Called on the first acknowledgement, at 10 ms. The exception has to pass through the write,
  // close the inbox on its way and keep frame 2 from being sent.
  options.onProgress = [](int, int) { throw std::runtime_error("view gone"); };
  auto progress = start(clock, s.write(messageOf(30), options));
  EXPECT_EQ(wire->messages().listenerCount(), 1u);
  clock->advance(10ms);
  ASSERT_TRUE(progress->done);
  EXPECT_EQ(progress->error, "view gone");
  // Also shows that the over-long message sent no frame, as both writes used the same wire.
  EXPECT_EQ(wire->sent.size(), 1u);
  EXPECT_EQ(wire->messages().listenerCount(), 0u);

  auto request = start(clock, s.request(messageOf(4846), hexBytes("11")));
  ASSERT_TRUE(request->done);
  EXPECT_FALSE(request->error.empty());
}

// ---- timing and results ----

TEST_F(QorSessionTest, ASessionForTheLinkTakesItsTimeOuts) {
  QorSession s = session(QorLinkTiming::ble());
  EXPECT_EQ(s.readTimeout(), 3000ms);
  EXPECT_EQ(s.ackTimeout(), 2000ms);
  EXPECT_EQ(s.sendTimeout(), 4000ms);
  EXPECT_EQ(s.retries(), 10);
  auto out = start(clock, s.request(hexBytes("12 2D"), hexBytes("12 2D")));
  clock->advance(2999ms);
  EXPECT_FALSE(out->done);
  clock->advance(1ms);
  EXPECT_TRUE(out->done);

  // The first three values are the read, acknowledgement and send time-outs, in the order of the
  // getters above.
  const QorLinkTiming ble{3000ms, 2000ms, 4000ms, 2500ms, 4000ms, 1500ms};
  const QorLinkTiming usb{1500ms, 1200ms, 3000ms, 1200ms, 2500ms, 1500ms};
  EXPECT_EQ(QorLinkTiming::ble(), ble);
  EXPECT_EQ(QorLinkTiming::usb(), usb);
  // Made without a link's timing, a session uses the given acknowledgement time-out, while its
  // read and send time-outs are the same 1500 and 3000 ms as for USB.
  const QorSession plain(wire, clock, 700ms, {});
  EXPECT_EQ(plain.readTimeout(), 1500ms);
  EXPECT_EQ(plain.sendTimeout(), 3000ms);
  EXPECT_EQ(plain.ackTimeout(), 700ms);
}

TEST(QorWriteResultText, OnlyAckedAndCommittedAreOk) {
  const std::pair<QorWriteResult, const char*> cases[] = {
      {{QorWriteStatus::committed, std::nullopt}, "committed"},
      {{QorWriteStatus::acked, std::nullopt}, "acked"},
      {{QorWriteStatus::notCommitted, std::nullopt}, "notCommitted"},
      {{QorWriteStatus::noAck, std::nullopt}, "noAck"},
      {QorWriteResult::nak(6), "nak:6"},
  };
  for (const auto& [result, text] : cases) {
    EXPECT_EQ(result.text(), text);
    EXPECT_EQ(result.ok(), result.status == QorWriteStatus::acked || result.status == QorWriteStatus::committed);
  }
  // The loop works out its expectation from the status; these two lines pin one good and one bad
  // result to fixed answers.
  EXPECT_TRUE(cases[0].first.ok());
  EXPECT_FALSE(cases[2].first.ok());
}

}  // namespace
}  // namespace zumbralo
