/*
 * Checks when frames leave PacedTransport, and which of them never leave, on a virtual clock, so
 * that times can be compared to the millisecond. The fixture puts the paced transport over a
 * UsbMidiTransport on a fake MIDI client: sends start at the top, the fake records what comes out
 * at the bottom, and packets injected there are taken by the line as answers or pushes. Several
 * sends can be queued at one moment and then watched as the test advances the clock. Some tests
 * also hook admitWith, which decides at a frame's turn whether it goes, waits for the line again,
 * goes back or fails.
 */
#include "zumbralo/device/paced_usb_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// A send's end: `at` is when the frame was handed to the USB transport, or the turn failed.
using Outcome = test_support::Outcome<void>;

std::string frameOf(std::vector<std::uint8_t> payload, int count = 1, int index = 0) {
  return SysexChunkUpload::frame(count, index, payload);
}

// Usually sent first, so that a frame queued behind it finds a reply still owed.
const std::string kStateDump = "8080F0000900010000000201020401F7";  // 12 41
const std::string kWrite = frameOf({0x11, 0x48, 0x00});

// Each test gets its own clock, fake client and connected transport, with one device "e" present.
class PacedTransportTest : public ::testing::Test {
 protected:
  PacedTransportTest() {
    auto client = std::make_unique<FakeMidiPortClient>(sharedClock);
    // The raw pointer is taken before the client is moved into the transport, as the tests still
    // need it to inject packets and read what was sent.
    midi = client.get();
    midi->addDevice("Ember Crate", "e");
    paced = std::make_unique<PacedTransport>(sharedClock,
                                             std::make_unique<UsbMidiTransport>(sharedClock, std::move(client)));
    auto connected = run(paced->connect());
    EXPECT_EQ(connected->error, "");
  }
  // The transport goes first, while the clock and the test's locals' tasks can still be run to
  // their end; running until idle then lets what was suspended finish.
  ~PacedTransportTest() override {
    paced.reset();
    test_support::runUntilIdle(clock);
  }

  // The outcome is shared between the test and the running task, so a test may drop it, as many do
  // with the first send, and the frame still goes out.
  template <typename T>
  std::shared_ptr<test_support::Outcome<T>> run(QCoro::Task<T> task) {
    return test_support::start(sharedClock, std::move(task));
  }
  std::shared_ptr<Outcome> send(const std::string& frame) { return run(paced->sendFrame(frame)); }
  // A packet from the pedal, in its USB form.
  void receive(const std::string& frame) { midi->inject("e", MidiFraming::toWire(frame)); }
  // `at` is an absolute time on the virtual clock and must not lie before now. Timers due on the
  // way run before the packet arrives.
  void receiveAt(Millis at, const std::string& frame) {
    clock.advance(at - clock.now());
    receive(frame);
  }

  // Declared before `clock`, which is bound to the object it points to; members are initialised in
  // this order.
  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  // Not owned: the client was moved into the transport, so this must not be used after `paced` is
  // reset.
  FakeMidiPortClient* midi = nullptr;
  std::unique_ptr<PacedTransport> paced;
};

// The first frame is not counted as held, since it went at once. The second begins its turn at 8
// ms and goes at 250, when the reply wait of the first runs out, so 250 - 8 = 242 ms are booked.
TEST_F(PacedTransportTest, AFrameOnAQuietLineGoesAtOnceAndTheNextWaitsForTheReplyWait) {
  auto first = send(kStateDump);
  auto second = send(kWrite);
  EXPECT_EQ(first->at, 0ms);
  EXPECT_EQ(first->error, "");
  clock.advance(249ms);
  EXPECT_FALSE(second->done);
  clock.advance(1ms);
  EXPECT_EQ(second->at, 250ms);
  EXPECT_EQ(paced->replyWaitExpired(), 1);
  EXPECT_EQ(paced->framesHeld(), 1);
  EXPECT_EQ(paced->heldTotal(), 242ms) << "its turn began after the 8 ms gap";
  EXPECT_EQ(paced->lineNeverQuiet(), 0);
  EXPECT_EQ(midi->sent(), (std::vector<FakeMidiPortClient::Sent>{{"e", MidiFraming::toWire(kStateDump)},
                                                                  {"e", MidiFraming::toWire(kWrite)}}));
}

// The answer comes at 40 ms and the idle time is 15 ms, so the write goes at 55 rather than at
// 250. At 54 ms it must still be waiting.
TEST_F(PacedTransportTest, TheAnswerEndsTheReplyWaitAndTheNextFrameGoesAfterTheIdleTime) {
  send(kStateDump);
  auto second = send(kWrite);
  receiveAt(40ms, frameOf({0x12, 0x41, 0x01}));
  clock.advance(14ms);
  EXPECT_FALSE(second->done);
  clock.advance(1ms);
  EXPECT_EQ(second->at, 55ms);
  EXPECT_EQ(paced->replyWaitExpired(), 0);
}

TEST_F(PacedTransportTest, AMultiChunkReplyHoldsTheNextFrameUntilItEndsOrFallsSilent) {
  struct Case {
    const char* what;
    int chunksArriving;
    Millis expected;
  };
  // Chunks at 10, 20, 30 ms: the last one leaves only the idle time; a reply whose last chunk
  // never comes is given up 30 ms after its latest chunk.
  for (const Case& c : {Case{"whole reply", 3, 45ms}, Case{"last chunk missing", 2, 50ms}}) {
    SCOPED_TRACE(c.what);
    // A second of silence between the cases keeps the timing of one from reaching into the next;
    // expected times are therefore relative to `base`.
    const Millis base = clock.now() + 1000ms;
    clock.advance(base - clock.now());
    send(kStateDump);
    auto next = send(kWrite);
    for (int i = 0; i < c.chunksArriving; ++i) {
      // With 3 chunks the last comes at 30 ms and the write follows at 30 + 15 = 45. With 2 the
      // latest comes at 20, the missing one is awaited for 30 ms, and the write goes at 50.
      receiveAt(base + Millis(10 * (i + 1)), frameOf({0x12, 0x41, std::uint8_t(i)}, 3, i));
    }
    clock.advance(base + 100ms - clock.now());
    EXPECT_EQ(next->at - base, c.expected);
    EXPECT_EQ(paced->replyWaitExpired(), 0);
    receive(frameOf({0x14, 0x08, 0x00}));  // the written frame's acknowledgement
  }
}

// The quiet time counts from the packet, not from the send: the write is queued 100 ms after the
// packet and goes at 300, not at 400. A first chunk that nobody asked for is held to the same 300
// ms, not to the 30 ms allowed between the chunks of an awaited reply.
TEST_F(PacedTransportTest, AnUnsolicitedPacketHoldsTheNextFrameForTheQuietTime) {
  struct Case {
    const char* what;
    std::string push;
  };
  for (const Case& c : {Case{"a push", frameOf({0x11, 0x4A, 0x02})},
                        Case{"the first chunk of an unasked reply", frameOf({0x12, 0x41, 0x00}, 3, 0)}}) {
    SCOPED_TRACE(c.what);
    const Millis base = clock.now() + 1000ms;
    receiveAt(base, c.push);
    clock.advance(100ms);
    auto frame = send(kWrite);
    clock.advance(300ms);
    EXPECT_EQ(frame->at - base, 300ms);
    receive(frameOf({0x14, 0x08, 0x00}));  // the write's acknowledgement
  }
}

// The reply wait runs out only for a frame that waits for the line: a slow answer that comes
// while nothing waits is still the answer to the last frame, and leaves only the idle time.
TEST_F(PacedTransportTest, ALateAnswerWhileNothingWaitsIsTheAnswerNotAPush) {
  struct Case {
    const char* what;
    Millis answerAfter;
  };
  // Both answers come later than the 250 ms reply wait, but no frame was waiting for the line when
  // it passed, so it is not counted as expired.
  for (const Case& c : {Case{"just after the reply wait", 260ms}, Case{"a second later", 1200ms}}) {
    SCOPED_TRACE(c.what);
    const Millis base = clock.now() + 1000ms;
    clock.advance(base - clock.now());
    send(kStateDump);
    receiveAt(base + c.answerAfter, frameOf({0x12, 0x41, 0x01}));
    auto next = send(kWrite);
    clock.advance(400ms);
    // For the answer at 260 ms this is 275. Taken as a push, the same packet would hold the write
    // until 560.
    EXPECT_EQ(next->at - base, c.answerAfter + 15ms);
    EXPECT_EQ(paced->replyWaitExpired(), 0);
    // Arrives 385 ms after the write went out, again with nothing waiting, so it counts as the
    // write's answer.
    receive(frameOf({0x14, 0x08, 0x00}));
    clock.advance(400ms);
  }
}

// A frame that waited out the reply wait ends it: the packet after that is a push.
TEST_F(PacedTransportTest, AnAnswerAfterTheReplyWaitRanOutForAWaitingFrameAnswersThatFrame) {
  // The write goes at 250 and starts a reply wait of its own. The packet at 260 ends that one, so
  // the third frame goes at 260 + 15 = 275; after a push it would still be waiting when the clock
  // stops at 360.
  send(kStateDump);
  auto second = send(kWrite);
  clock.advance(250ms);
  EXPECT_EQ(second->at, 250ms);
  EXPECT_EQ(paced->replyWaitExpired(), 1);
  receiveAt(260ms, frameOf({0x14, 0x08, 0x00}));  // the write's, since it went out
  auto third = send(kWrite);
  clock.advance(100ms);
  EXPECT_EQ(third->at, 275ms) << "the packet was the awaited answer, not a push";
}

TEST_F(PacedTransportTest, ATalkativePedalDelaysEachFrameByTheCapButNeverStopsTheLink) {
  Timer chatter(clock);
  // The timer first fires at 10 ms, so without this packet the frame queued at 5 ms would find a
  // quiet line and go at once.
  receive(frameOf({0x11, 0x4A, 0x00}));
  // 10 ms is less than the 15 ms idle time, so the line stays busy even if one of these packets is
  // taken for an answer.
  chatter.startPeriodic(10ms, [this] { receive(frameOf({0x11, 0x4A, 0x00})); });
  clock.advance(5ms);
  auto first = send(kStateDump);
  auto second = send(kWrite);
  clock.advance(3100ms);
  chatter.stop();
  EXPECT_EQ(first->at, 1505ms);
  // The second turn begins after the gap, at 1513, and is given up on at the cap, at 3013. The gap
  // is not booked as held time, so the total is exactly two caps.
  EXPECT_EQ(second->at, 1505ms + 8ms + 1500ms);
  EXPECT_EQ(paced->lineNeverQuiet(), 2);
  EXPECT_EQ(paced->framesHeld(), 2);
  EXPECT_EQ(paced->heldLongest(), 1500ms);
  EXPECT_EQ(paced->heldTotal(), 3000ms);
}

TEST_F(PacedTransportTest, PacketsThatAreNotSysExNeitherWakeNorHoldAFrameButReachListeners) {
  std::vector<Bytes> seen;
  Subscription sub = paced->rawPackets().listen([&seen](const Bytes& b) { seen.push_back(b); });
  midi->inject("e", {0xF8});
  auto first = send(kStateDump);
  EXPECT_EQ(first->at, 0ms) << "MIDI clock is no traffic";
  auto second = send(kWrite);
  clock.advance(100ms);
  // Arrives during the reply wait of the first frame. If it counted as the answer, the second
  // frame would go at 115 ms instead of 250.
  midi->inject("e", {0x90, 0x40, 0x7F});
  clock.advance(149ms);
  EXPECT_FALSE(second->done);
  clock.advance(1ms);
  EXPECT_EQ(second->at, 250ms);
  EXPECT_EQ(seen, (std::vector<Bytes>{{0xF8}, {0x90, 0x40, 0x7F}}));
}

// The chunk count matters as well as the command: 10 01 as one chunk of three is answered by an
// acknowledgement, while the same bytes as a whole message are unknown. A frame that cannot be
// parsed is unknown too and does not throw.
TEST(PedalReplyOf, ClassifiesFramesByWhatThePedalAnswers) {
  struct Case {
    std::string frame;
    PedalReply reply;
  };
  const Case cases[] = {
      {frameOf({0x12, 0x41}), PedalReply::data},
      {frameOf({0x12}), PedalReply::data},
      {frameOf({0x12, 0x28}), PedalReply::maybeNone},
      {frameOf({0x12, 0x29}), PedalReply::maybeNone},
      {frameOf({0x12, 0x2A}), PedalReply::maybeNone},
      {buildParameterWriteFrame(3, 12, 0.5), PedalReply::ack},
      {frameOf({0x10, 0x01}, 3, 1), PedalReply::ack},
      {frameOf({0x10, 0x01}), PedalReply::unknown},
      {frameOf({}), PedalReply::unknown},
      {"8080F0F7", PedalReply::unknown},
      {"not a frame", PedalReply::unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(pedalReplyOf(c.frame), c.reply) << c.frame;
}

// The three reported frames differ in their third byte but share the label "10 01", which is made
// of the first two, so one report is expected for them all.
TEST_F(PacedTransportTest, AFrameOfAnUnknownCommandIsReportedOncePerLabel) {
  std::vector<std::string> labels;
  Subscription heard = paced->missingCommands().listen([&labels](const std::string& l) { labels.push_back(l); });
  for (int i = 0; i < 3; ++i) {
    send(frameOf({0x10, 0x01, std::uint8_t(i)}));
    send(kStateDump);
    send("8080F0F7");  // does not parse: no label to report
  }
  // Enough for all nine frames even if each of the eight after the first waits a full 250 ms.
  clock.advance(5s);
  EXPECT_EQ(labels, std::vector<std::string>{"10 01"});
  EXPECT_EQ(midi->sent().size(), 9u) << "reported frames are still sent";
}

using Turn = PacedTransport::Turn;

// With no delay it never suspends, so the turn goes on at the same moment. The coroutine keeps its
// own copies of `delay` and `answer` and needs nothing captured by the admission lambda that
// called it; only the clock must outlive it.
QCoro::Task<Turn> admitAfter(Clock& clock, Millis delay, Turn answer) {
  if (delay > 0ms) co_await clock.sleep(delay);
  co_return answer;
}

// The co_return is never reached, but it makes this a coroutine: the exception is then kept in the
// task and thrown to whoever awaits it, not out of the call itself.
QCoro::Task<Turn> refuse(std::string frame) {
  throw std::runtime_error("refused " + frame.substr(0, 4));
  co_return Turn::go;
}

// The plain send carries a context that is not essential and the probe one that is, so the two
// flags show that each frame is admitted with its own context.
TEST_F(PacedTransportTest, AdmitRunsAtTheTurnWithTheSendersContext) {
  std::vector<std::pair<Millis, bool>> admitted;
  Subscription admission = paced->admitWith([this, &admitted](std::string, WorkContext context) -> QCoro::Task<Turn> {
    admitted.push_back({clock.now(), context.isEssential()});
    return admitAfter(clock, 0ms, Turn::go);
  });
  send(kStateDump);
  auto probe = run(paced->sendFrame(kWrite, WorkContext().essential()));
  clock.advance(300ms);
  EXPECT_EQ(admitted, (std::vector<std::pair<Millis, bool>>{{0ms, false}, {250ms, true}}))
      << "admission happens when the frame gets the line, not when it is queued";
  EXPECT_EQ(probe->at, 250ms);
}

// The admission gives the same answer whenever it is asked, so a transport that asked once more
// after the second wait would never send. The write going at 45 + 20 = 65 shows that one turn asks
// once.
TEST_F(PacedTransportTest, AnAdmitThatAsksAgainWaitsForTheLineOnceMore) {
  Subscription admission =
      paced->admitWith([this](std::string, WorkContext) { return admitAfter(clock, 20ms, Turn::lineAgain); });
  send(kStateDump);  // admitted at 20, sent then
  auto second = send(kWrite);
  receiveAt(30ms, frameOf({0x11, 0x4A, 0x00}));  // the reply to the first: idle until 45
  // The second frame's turn: line free at 45, admit until 65, then the line is free at once.
  clock.advance(100ms);
  EXPECT_EQ(second->at, 65ms);
}

// A frame whose sender gave up while it waited for the line is dropped at its turn, before
// `admit` books it as sent; the frames behind it keep their order.
TEST_F(PacedTransportTest, AFrameWithdrawnWhileQueuedIsNeitherAdmittedNorSent) {
  std::vector<std::string> admitted;
  Subscription admission = paced->admitWith([this, &admitted](std::string frame, WorkContext) {
    admitted.push_back(frame);
    return admitAfter(clock, 0ms, Turn::go);
  });
  send(kStateDump);  // the line then waits 250 ms for its reply
  LinkHoldTicket ticket;
  auto withdrawn = run(paced->sendFrame(kWrite, WorkContext(), ticket));
  const std::string after = frameOf({0x11, 0x49, 0x00});
  auto next = send(after);
  clock.advance(100ms);
  // At 100 ms the write is still waiting out the 250 ms reply wait of the first frame, so the
  // withdrawal comes before its admission.
  ticket.withdraw();
  clock.advance(1s);
  EXPECT_EQ(withdrawn->error, LinkSendWithdrawn().what());
  EXPECT_EQ(next->error, "");
  EXPECT_EQ(admitted, (std::vector<std::string>{kStateDump, after}));
  ASSERT_EQ(midi->sent().size(), 2u);
  EXPECT_EQ(midi->sent()[1].data, MidiFraming::toWire(after));
}

TEST_F(PacedTransportTest, ALaterAdmissionTakesThePlaceOfAnEarlierOneWhoseEndLeavesIt) {
  std::vector<int> admittedBy;
  auto by = [this, &admittedBy](int who) {
    // `who` is copied because this lambda runs after the call to `by` has returned; the list lives
    // in the test and is captured by reference.
    return [this, &admittedBy, who](std::string, WorkContext) {
      admittedBy.push_back(who);
      return admitAfter(clock, 0ms, Turn::go);
    };
  };
  Subscription first = paced->admitWith(by(1));
  Subscription second = paced->admitWith(by(2));
  // Ending the replaced admission must not remove the one that took its place, so the next frame
  // is still admitted by 2.
  first.cancel();
  send(kStateDump);
  clock.advance(1s);
  second.cancel();
  auto unadmitted = send(kWrite);
  clock.advance(1s);
  EXPECT_EQ(admittedBy, std::vector<int>{2});
  EXPECT_EQ(unadmitted->error, "");
  EXPECT_EQ(midi->sent().size(), 2u);

  // Ended after the transport is gone: there is nothing left to take back.
  Subscription late = paced->admitWith(by(3));
  paced.reset();
  late.cancel();
}

TEST_F(PacedTransportTest, AFrameSentBackAtItsTurnIsNotSentAndLeavesNoReplyWait) {
  Subscription admission = paced->admitWith([this](std::string frame, WorkContext) {
    return admitAfter(clock, 0ms, frame == kStateDump ? Turn::back : Turn::go);
  });
  // Sending with a context yields a bool, true for sent and false for sent back. The plain send
  // has no such result, so the same answer from the admission becomes an error there.
  auto back = run(paced->sendFrame(kStateDump, WorkContext()));
  auto plain = send(kStateDump);
  auto next = run(paced->sendFrame(kWrite, WorkContext()));
  clock.advance(1s);
  EXPECT_EQ(back->error, "");
  EXPECT_EQ(back->value, std::optional<bool>(false)) << "its sender queues it again";
  EXPECT_EQ(plain->error, "USB MIDI: frame sent back at its turn: not sent") << "a plain send has nobody to queue it";
  EXPECT_EQ(next->value, std::optional<bool>(true));
  // The turns begin at 0, 8 and 16 ms: a frame that was sent back still costs the gap, but owes no
  // reply.
  EXPECT_EQ(next->at, 16ms) << "two gaps, and no reply wait left behind";
  ASSERT_EQ(midi->sent().size(), 1u);
  EXPECT_EQ(midi->sent()[0].data, MidiFraming::toWire(kWrite));
}

// Covers two ways to fail, an admission that throws and a port that is closed. In both the error
// goes to the sender of that frame, and the next frame gets its turn.
TEST_F(PacedTransportTest, AFailedTurnReachesOnlyItsCallerAndTheQueueGoesOn) {
  Subscription admission = paced->admitWith([](std::string frame, WorkContext) { return refuse(std::move(frame)); });
  auto refused = send(kStateDump);
  EXPECT_EQ(refused->error, "refused 8080");
  admission.cancel();
  auto next = send(kWrite);
  clock.advance(8ms);
  EXPECT_EQ(next->at, 8ms) << "a refused frame leaves no reply wait behind";
  EXPECT_EQ(next->error, "");

  run(paced->disconnect());
  auto lost = send(kStateDump);
  auto after = send(kWrite);
  clock.advance(1s);
  EXPECT_EQ(lost->error, "USB MIDI: no device open (connection lost)");
  EXPECT_EQ(after->error, "USB MIDI: no device open (connection lost)");
  // Had the failed send been booked as owing a reply, the frame behind it would have waited the
  // whole 250 ms.
  EXPECT_LT(after->at - lost->at, 250ms) << "a failed send clears the reply wait";
  EXPECT_EQ(midi->sent().size(), 1u);
}

TEST_F(PacedTransportTest, AHangingTurnHoldsTheQueueForThreeSecondsAtMost) {
  Subscription admission = paced->admitWith([this](std::string frame, WorkContext) {
    // The line is quiet, so the hanging frame's turn begins when it is queued, at 1000 ms. The
    // limit ends that turn at 4000 and the gap ends at 4008, though this admission goes on until
    // 11000.
    return admitAfter(clock, frame == kStateDump ? 10s : 0ms, Turn::go);
  });
  clock.advance(1s);
  auto hanging = send(kStateDump);
  auto next = send(kWrite);
  clock.advance(3007ms);
  EXPECT_FALSE(next->done);
  clock.advance(1ms);
  EXPECT_EQ(next->at, 4008ms) << "3 s after the hanging frame was queued, plus the gap";
  EXPECT_FALSE(hanging->done);
  // The admission is not cut short: its sender hears of the failure only when it ends, and the
  // late "go" no longer sends anything.
  clock.advance(7s);
  EXPECT_EQ(hanging->at, 11s);
  EXPECT_EQ(hanging->error, "USB MIDI: frame held in the send queue past its limit: not sent")
      << "it would reach the pedal after the frame queued behind it";
  ASSERT_EQ(midi->sent().size(), 1u);
  EXPECT_EQ(midi->sent()[0].data, MidiFraming::toWire(kWrite));
}

// Frames queued behind a line that is never quiet each wait the cap in turn: the queue limit
// counts from the start of a frame's turn, so a long queue never lets turns overlap and a
// later frame never passes an earlier one.
TEST_F(PacedTransportTest, QueuedFramesGoOutInTheOrderTheyWereQueuedHoweverLongTheQueue) {
  const std::vector<std::string> frames = {frameOf({0x11, 0x01}, 4, 0), frameOf({0x11, 0x02}, 4, 1),
                                           frameOf({0x11, 0x03}, 4, 2), frameOf({0x11, 0x04}, 4, 3)};
  Subscription admission = paced->admitWith([this, &frames](std::string frame, WorkContext) {
    // If turns could overlap, these 100 ms would let the fourth frame, admitted without delay,
    // pass the third.
    return admitAfter(clock, frame == frames[2] ? 100ms : 0ms, Turn::go);  // the third one is slow to admit
  });
  Timer chatter(clock);
  receive(frameOf({0x12, 0x45, 0x01}));
  chatter.startPeriodic(10ms, [this] { receive(frameOf({0x12, 0x45, 0x01})); });
  clock.advance(5ms);
  std::vector<std::shared_ptr<Outcome>> sends;
  for (const auto& f : frames) sends.push_back(send(f));
  // Three caps of 1500 ms pass before the fourth frame's turn, more than the 3 s limit, so a limit
  // counted from queueing would break the order here.
  clock.advance(8s);
  chatter.stop();
  ASSERT_EQ(midi->sent().size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(midi->sent()[i].data, MidiFraming::toWire(frames[i])) << "frame " << i;
    EXPECT_EQ(sends[i]->error, "");
    if (i > 0) {
      EXPECT_GE(sends[i]->at - sends[i - 1]->at, 1500ms) << "frame " << i << " waited its own turn";
    }
  }
}

TEST_F(PacedTransportTest, ReopeningTheLinkResetsTheLineAlsoWhenItFails) {
  EXPECT_TRUE(paced->canReopenPorts());
  // The failing round comes first and puts the device back, so the second finds it present.
  for (bool deviceThere : {false, true}) {
    SCOPED_TRACE(deviceThere ? "reopened" : "reopen failed");
    const Millis base = clock.now() + 1000ms;
    receiveAt(base, frameOf({0x11, 0x4A, 0x02}));  // a push: the line wants 300 ms of quiet
    if (!deviceThere) midi->removeDevice("e");
    auto reopen = run(paced->reopenPorts(false, {}, 0ms));
    // Lets the reopen finish without moving the time, which the check against `base` below depends
    // on.
    clock.flush();
    ASSERT_TRUE(reopen->done);
    EXPECT_EQ(reopen->error, deviceThere ? "" : "No MIDI device matching \"Ember Crate\"");
    if (!deviceThere) {
      midi->addDevice("Ember Crate", "e");
      run(paced->connect());
    }
    auto frame = send(kWrite);
    EXPECT_EQ(frame->at, base) << "nothing from before the reopen holds the line";
    receive(frameOf({0x14, 0x08, 0x00}));
  }
}

// The write would otherwise wait until 250 ms. It goes at 100, during the call to resetLine, with
// no further advance of the clock.
TEST_F(PacedTransportTest, ResetLineWakesAWaitingFrame) {
  send(kStateDump);
  auto second = send(kWrite);
  clock.advance(100ms);
  EXPECT_FALSE(second->done);
  paced->resetLine();
  EXPECT_EQ(second->at, 100ms);
}

// The two writes are at different stages: the first began its turn after the gap and is waiting
// for the line, the second is still behind it. Both must end with an error instead of hanging.
TEST_F(PacedTransportTest, DroppingTheTransportFailsTheFramesStillQueued) {
  send(kStateDump);
  auto waiting = send(kWrite);
  auto queued = send(kWrite);
  clock.advance(100ms);
  paced.reset();
  clock.advance(5s);
  EXPECT_EQ(waiting->error, "USB MIDI: transport closed");
  EXPECT_EQ(queued->error, "USB MIDI: transport closed");
}

}  // namespace
}  // namespace zumbralo
