/*
 * Checks, on a clock moved by hand, when a link that gets no replies is held back, probed,
 * declared lost or recovered. The fixture plays the service around LinkHealth: send() asks
 * admission and then counts the frame, ask() starts a coroutine that may stay suspended in
 * clearance(), and callbacks collect log lines, probes and losses. Tests reach a phase by arming,
 * sending and then advancing the clock, in that order. The expected texts carry frame counts and
 * durations, so they check the arithmetic as well as the phase.
 */
#include "zumbralo/device/link_health.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// What became of one send that asked for clearance.
struct Clearance {
  // Stays false while the coroutine is suspended in clearance(); it is set after a normal return
  // and after either caught exception.
  bool done = false;
  // Empty until clearance() returns, and empty for good if it throws. False means the send passed
  // at once, true that it was held first.
  std::optional<bool> waited;
  std::string error;
  // Tells a withdrawal from the other refusals, which leave only their text in `error`.
  bool withdrawn = false;
};

// Writes to `out` after a possible suspension, so the Clearance must keep its address until the
// coroutine ends. The ticket is taken by value and lives in the coroutine frame. Both exceptions
// end here, because the task is detached and nobody awaits it.
QCoro::Task<void> askClearance(LinkHealth& health, LinkSendKind kind, LinkHoldTicket ticket, Clearance& out) {
  try {
    out.waited = co_await health.clearance(kind, ticket);
  } catch (const LinkSendWithdrawn& e) {
    out.withdrawn = true;
    out.error = e.message();
  } catch (const LinkBackoffException& e) {
    out.error = e.message();
  }
  out.done = true;
}

// Stays pending until the test completes the completer; an error given to it comes out of the
// co_await and fails the send.
QCoro::Task<void> sendWhen(Completer<void> sent) { co_await sent; }

QCoro::Task<void> sendNow() { co_return; }

QCoro::Task<void> failToSend() {
  throw std::runtime_error("port closed");
  // Never reached, but it makes the function a coroutine: the throw then ends up in the returned
  // task instead of leaving the call itself.
  co_return;
}

// Link health as the device service drives it: every send asks admission and is counted; the
// probe and the log are recorded; lost events are collected.
class LinkHealthTest : public ::testing::Test {
 public:
  void SetUp() override { attach(*health); }

  // Some tests have disposed the same object before this point, so dispose() has to bear a second
  // call.
  void TearDown() override { health->dispose(); }

  // The callbacks belong to one LinkHealth, so a test that replaces `health` must attach again to
  // see its log and probes. `probe` is looked up at each call and can therefore be set after
  // attaching.
  void attach(LinkHealth& h) {
    h.setLog([this](const std::string& line) { log.push_back(line); });
    h.setProbe([this] {
      ++probesSent;
      return probe ? probe() : sendNow();
    });
    lostSub = h.lost().listen([this](const LinkLost& e) { lost.push_back(e.reason); });
  }

  // A frame sent the way the device service sends it once admitted.
  void send(LinkSendKind kind = LinkSendKind::read, bool neutral = false) {
    // ASSERT_TRUE leaves send() when admission returns false, so a frame that was not admitted is
    // not counted below.
    ASSERT_TRUE(health->admitNow(kind));
    // A true argument keeps the frame out of the unanswered count.
    health->noteSent(kind == LinkSendKind::essential || neutral);
  }

  // The returned reference stays valid over later calls, because emplace_back on a deque leaves
  // existing elements where they are. In a vector, growth would leave suspended coroutines writing
  // to freed memory.
  Clearance& ask(LinkSendKind kind, LinkHoldTicket ticket = LinkHoldTicket()) {
    Clearance& c = clearances.emplace_back();
    detach(askClearance(*health, kind, std::move(ticket), c));
    return c;
  }

  // Empty when admission returns at all, be it true or false, so a write that merely has to wait
  // does not show up as a refusal.
  std::string refusalOf(LinkSendKind kind) {
    try {
      health->admitNow(kind);
    } catch (const LinkBackoffException& e) {
      return e.message();
    }
    return "";
  }

  // Sends `n` frames `apart` from each other, starting now.
  void sendFrames(int n, Millis apart) {
    for (int i = 0; i < n; ++i) {
      // The clock moves between frames but not after the last: three frames 100 ms apart go out at
      // 0, 100 and 200, and the caller carries on at 200.
      if (i > 0) clock.advance(apart);
      send();
    }
  }

  // Declared ahead of `health`, which takes it in its initializer. Members are destroyed in
  // reverse order, so `health` also goes before `clearances`, whose elements the held sends write
  // to.
  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  std::deque<Clearance> clearances;
  std::unique_ptr<LinkHealth> health = std::make_unique<LinkHealth>(sharedClock);
  std::vector<std::string> log;
  std::vector<std::string> lost;
  std::function<QCoro::Task<void>()> probe;
  int probesSent = 0;
  Subscription lostSub;
};

// Three unanswered frames are enough, but not until 300 ms after the first. The back-off starts at
// 300, the probe follows 2000 ms later at 2300 and the loss 1500 ms after that at 3800; each limit
// is also checked 1 ms early.
TEST_F(LinkHealthTest, UsbBackoffProbeAndLossFollowTheirTimeline) {
  health->arm();
  sendFrames(3, 100ms);  // at 0, 100, 200
  clock.advance(99ms);
  EXPECT_EQ(health->phase(), LinkPhase::healthy) << "not at the third frame: minSilence has not passed";
  clock.advance(1ms);  // 300 ms after the first
  EXPECT_EQ(health->phase(), LinkPhase::backoff);
  EXPECT_EQ(health->backoffs(), 1);
  EXPECT_EQ(
      log.back(),
      "back-off: no reply from the pedal to 3 frames in a row: non-essential sends held (reads dropped, "
      "writes wait) for up to 2000 ms, then one probe");
  EXPECT_EQ(refusalOf(LinkSendKind::read),
            "back-off: 3 frames without a reply from the pedal, read not sent");
  // Unlike a read, a write does not throw here: false says it must wait, which clearance() does
  // for it.
  EXPECT_FALSE(health->admitNow(LinkSendKind::write));
  EXPECT_TRUE(health->admitNow(LinkSendKind::essential));

  clock.advance(1999ms);
  EXPECT_EQ(probesSent, 0);
  clock.advance(1ms);  // 2300
  EXPECT_EQ(health->phase(), LinkPhase::probing);
  EXPECT_EQ(probesSent, 1);
  EXPECT_EQ(health->probes(), 1);
  EXPECT_EQ(log.back(), "back-off: nothing from the pedal for 2000 ms: probe 12 30 (one read)");
  EXPECT_EQ(refusalOf(LinkSendKind::read),
            "back-off: 3 frames without a reply from the pedal, read not sent");

  clock.advance(1499ms);
  EXPECT_TRUE(lost.empty());
  clock.advance(1ms);  // 3800
  EXPECT_EQ(health->phase(), LinkPhase::lost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(
      lost[0],
      "no reply from the pedal to 3 requests in a row, then held back for 2000 ms and no reply to a probe "
      "12 30 within 1500 ms either (3800 ms in total)");

  // Lost until armed again: every frame but an essential one is refused, inbound changes nothing.
  EXPECT_EQ(refusalOf(LinkSendKind::write), "the pedal is not answering (link lost): not sent");
  EXPECT_EQ(refusalOf(LinkSendKind::read), "the pedal is not answering (link lost): not sent");
  EXPECT_TRUE(health->admitNow(LinkSendKind::essential));
  health->noteReceived();
  EXPECT_EQ(health->phase(), LinkPhase::lost);
  EXPECT_EQ(health->recoveries(), 0);
  health->arm();
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  EXPECT_TRUE(health->admitNow(LinkSendKind::read));
}

// The third frame goes out at 500, when the 300 ms since the first are long over, so the phase
// changes inside the send and no timer has to run.
TEST_F(LinkHealthTest, TheLastFrameAfterMinSilenceStartsTheBackoffAtOnce) {
  health->arm();
  send();
  clock.advance(400ms);
  send();
  clock.advance(100ms);
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  send();
  EXPECT_EQ(health->phase(), LinkPhase::backoff);
  EXPECT_EQ(clock.now(), 500ms);
}

// Two frames stay below the limit of three, so only the silence rule can act: 2000 ms after the
// second frame, at 2100. That silence already served as the holding time, and the probe goes out
// in the same step.
TEST_F(LinkHealthTest, TwoFramesFollowedBySilenceStartABackoffWithAnImmediateProbe) {
  health->arm();
  sendFrames(2, 100ms);
  clock.advance(1999ms);
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  clock.advance(1ms);  // silence after the second frame
  EXPECT_EQ(health->phase(), LinkPhase::probing);
  EXPECT_EQ(probesSent, 1);
  // Back-off and probe are logged in one advance, so the back-off line is the last but one.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(
      log[log.size() - 2],
      "back-off: no reply from the pedal to 2 frames in a row: non-essential sends held (reads dropped, "
      "writes wait) for up to 2000 ms, then one probe");

  // The total counts from the first frame: 100 + 2000 + 1500 = 3600 ms.
  clock.advance(1500ms);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(
      lost[0],
      "no reply from the pedal to 2 requests in a row, then held back for 2000 ms and no reply to a probe "
      "12 30 within 1500 ms either (3600 ms in total)");
}

// The second case lands 100 ms after the probe, which goes out at 2000, and well inside its 1500
// ms time-out; the log line then credits the probe.
TEST_F(LinkHealthTest, AnyInboundMessageEndsTheBackoffAndReleasesHeldWrites) {
  struct Case {
    Millis after;
    LinkPhase phase;
    std::string line;
  };
  const std::vector<Case> cases = {
      {500ms, LinkPhase::backoff, "back-off ended: the pedal sent something after 500 ms; sending again"},
      {2100ms, LinkPhase::probing,
       "back-off ended: the pedal sent something after 2100 ms (answer to the probe); sending again"},
  };
  // Both cases run on the same LinkHealth, armed anew each time. Its recovery counter carries on,
  // which is why the check compares with the value read just before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    health->arm();
    sendFrames(3, 100ms);
    clock.advance(100ms);
    ASSERT_EQ(health->phase(), LinkPhase::backoff);
    Clearance& first = ask(LinkSendKind::write);
    Clearance& second = ask(LinkSendKind::write);
    clock.advance(c.after);
    EXPECT_EQ(health->phase(), c.phase);
    EXPECT_FALSE(first.done);
    EXPECT_EQ(health->heldCount(), 2);

    const int recoveries = health->recoveries();
    health->noteReceived();
    EXPECT_EQ(log.back(), c.line);
    EXPECT_EQ(health->phase(), LinkPhase::healthy);
    EXPECT_EQ(health->recoveries(), recoveries + 1);
    EXPECT_EQ(health->unanswered(), 0);
    EXPECT_EQ(first.waited, true);
    EXPECT_EQ(second.waited, true);
    EXPECT_EQ(health->heldCount(), 0);
    // Longer than silence, probe and time-out together. The released writes were cleared but never
    // passed to noteSent(), so no new count can start meanwhile.
    clock.advance(10s);
    EXPECT_TRUE(lost.empty()) << "the probe time-out was cancelled";
  }
}

// Arming and disarming let a held write go, with `waited` true; loss, recovery of the USB link and
// disposal make it throw. In the loss case the 4 s exceed the 3500 ms that lie between back-off
// and loss.
TEST_F(LinkHealthTest, HeldWritesFailWithTheReasonTheyAreReleasedWith) {
  struct Case {
    std::string name;
    std::function<void(LinkHealthTest&)> release;
    std::optional<std::string> error;  // none: released to be sent
  };
  const std::vector<Case> cases = {
      {"arm", [](LinkHealthTest& t) { t.health->arm(); }, std::nullopt},
      {"disarm", [](LinkHealthTest& t) { t.health->disarm(); }, std::nullopt},
      {"lost", [](LinkHealthTest& t) { t.clock.advance(4s); },
       "the pedal is not answering (link lost): not sent"},
      {"recovery", [](LinkHealthTest& t) { t.health->holdForRecovery(); },
       "the USB link is being recovered: not sent"},
      {"dispose", [](LinkHealthTest& t) { t.health->dispose(); }, "closed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object per case, since a lost or disposed one would not start the next case from the
    // same state.
    health = std::make_unique<LinkHealth>(sharedClock);
    attach(*health);
    health->arm();
    sendFrames(3, 100ms);
    clock.advance(100ms);
    Clearance& held = ask(LinkSendKind::write);
    ASSERT_FALSE(held.done);
    c.release(*this);
    // Checked straight after the release with no event loop in between: the held coroutine must be
    // resumed within the releasing call or the clock step.
    ASSERT_TRUE(held.done);
    if (c.error) {
      EXPECT_EQ(held.error, *c.error);
      EXPECT_FALSE(held.waited);
    } else {
      EXPECT_EQ(held.waited, true);
      EXPECT_EQ(held.error, "");
    }
    health->dispose();
  }
}

// An idle link admits even a read. In a back-off the read throws instead of being held, while the
// essential frame passes with `waited` false.
TEST_F(LinkHealthTest, ClearanceIsImmediateWhenAdmittedAndRefusesLikeAdmission) {
  Clearance& idle = ask(LinkSendKind::read);
  EXPECT_EQ(idle.waited, false);
  health->arm();
  sendFrames(3, 100ms);
  clock.advance(100ms);
  Clearance& read = ask(LinkSendKind::read);
  EXPECT_EQ(read.error, "back-off: 3 frames without a reply from the pedal, read not sent");
  Clearance& essential = ask(LinkSendKind::essential);
  EXPECT_EQ(essential.waited, false);
}

TEST_F(LinkHealthTest, FramesHeldOrRefusedInABackoffAreCountedForGood) {
  health->arm();
  sendFrames(3, 100ms);
  clock.advance(100ms);
  EXPECT_EQ(health->backoffHeldOrRefused(), 0);
  ask(LinkSendKind::read);
  ask(LinkSendKind::write);
  ask(LinkSendKind::essential);
  // The read was refused and the write held, which makes 2; the essential frame passed and adds
  // nothing.
  EXPECT_EQ(health->backoffHeldOrRefused(), 2);
  health->noteReceived();
  EXPECT_EQ(health->heldCount(), 0);
  EXPECT_EQ(health->backoffHeldOrRefused(), 2) << "the recovery keeps the count";
  ask(LinkSendKind::read);
  EXPECT_EQ(health->backoffHeldOrRefused(), 2) << "nothing counts while the pedal answers";
}

// `ask` takes the ticket by value, yet `awaited` reports the hold afterwards: copies of a ticket
// share one state, so the caller can withdraw through its own copy.
TEST_F(LinkHealthTest, AHeldFrameCanBeWithdrawnAlone) {
  health->arm();
  sendFrames(3, 100ms);
  clock.advance(100ms);
  LinkHoldTicket awaited;
  Clearance& withdrawn = ask(LinkSendKind::write, awaited);
  Clearance& kept = ask(LinkSendKind::write);
  EXPECT_TRUE(awaited.isHeld());

  EXPECT_TRUE(awaited.withdraw());
  EXPECT_TRUE(withdrawn.done) << "the withdrawn send fails inside withdraw()";
  EXPECT_TRUE(withdrawn.withdrawn);
  EXPECT_FALSE(awaited.isHeld());
  EXPECT_EQ(health->heldCount(), 1);
  EXPECT_FALSE(awaited.withdraw()) << "no longer held";

  // A withdrawn ticket is never held again; the other held frame still goes out.
  Clearance& again = ask(LinkSendKind::write, awaited);
  EXPECT_TRUE(again.withdrawn);
  health->noteReceived();
  EXPECT_EQ(kept.waited, true);
  EXPECT_FALSE(withdrawn.waited);

  // Withdrawing never stops a frame that passes without being held.
  Clearance& admitted = ask(LinkSendKind::write, awaited);
  EXPECT_EQ(admitted.waited, false);
}

// Taking the middle one out must not disturb its neighbours: the first and third are still held
// and get the loss as their error, while the second keeps its withdrawal.
TEST_F(LinkHealthTest, WithdrawingBeforeTheReleaseLeavesTheOthersInOrder) {
  health->arm();
  sendFrames(3, 100ms);
  clock.advance(100ms);
  std::vector<LinkHoldTicket> tickets(3);
  std::vector<Clearance*> held;
  // Pointers into the deque stay valid while further holds are added.
  for (auto& t : tickets) held.push_back(&ask(LinkSendKind::write, t));
  tickets[1].withdraw();
  clock.advance(4s);  // lost: the rest fail with the loss
  EXPECT_EQ(held[0]->error, "the pedal is not answering (link lost): not sent");
  EXPECT_TRUE(held[1]->withdrawn);
  EXPECT_EQ(held[2]->error, "the pedal is not answering (link lost): not sent");
}

// Forty frames in 2 s, then 10 s of silence, would trip both the count and the silence rule if
// even a few of them counted.
TEST_F(LinkHealthTest, NeutralAndEssentialFramesNeverCount) {
  health->arm();
  for (int i = 0; i < 20; ++i) {
    send(LinkSendKind::read, /*neutral=*/true);
    send(LinkSendKind::essential);
    clock.advance(100ms);
  }
  clock.advance(10s);
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  EXPECT_EQ(health->unanswered(), 0);
  EXPECT_EQ(health->backoffs(), 0);
}

// The link was never armed, so noteSent() leaves the count at 0 and no timer leads out of idle.
TEST_F(LinkHealthTest, NothingIsCountedWhileIdle) {
  sendFrames(10, 100ms);
  clock.advance(10s);
  EXPECT_EQ(health->phase(), LinkPhase::idle);
  EXPECT_EQ(health->unanswered(), 0);
}

// Without the reset, the first frame of the second pair would be the third unanswered one. Instead
// the new series needs three frames of its own, and its third, 500 ms after its first, starts the
// back-off at once.
TEST_F(LinkHealthTest, AnInboundMessageWhileHealthyStartsTheCountAfresh) {
  health->arm();
  sendFrames(2, 100ms);
  health->noteReceived();
  EXPECT_EQ(health->unanswered(), 0);
  clock.advance(5s);
  EXPECT_EQ(health->phase(), LinkPhase::healthy) << "the silence rule was stopped";
  sendFrames(2, 100ms);
  clock.advance(400ms);
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  send();
  EXPECT_EQ(health->phase(), LinkPhase::backoff);
  EXPECT_EQ(health->recoveries(), 0) << "only a back-off ended by the pedal is a recovery";
}

// A failed frame is reported twice, by noteSent() and by noteSendFailed(), so it counts as one of
// the 3 requests and again among the 2 refused.
TEST_F(LinkHealthTest, TransportFailuresAreNamedInTheReason) {
  health->arm();
  send();
  health->noteSendFailed();
  clock.advance(100ms);
  send();
  health->noteSendFailed();
  clock.advance(100ms);
  send();
  clock.advance(100ms);
  // The back-off began at 300; 2000 ms of holding and 1500 ms of probe time-out end at 3800.
  clock.advance(3500ms);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(
      lost[0],
      "no reply from the pedal to 3 requests in a row (2 refused by the browser / OS), then held back for "
      "2000 ms and no reply to a probe 12 30 within 1500 ms either (3800 ms in total)");
}

// A failing probe skips the 1500 ms time-out: the loss comes with the error itself, either in the
// step that sends the probe or 500 ms later.
TEST_F(LinkHealthTest, AProbeThatCannotBeSentDeclaresTheLinkLostAtOnce) {
  struct Case {
    std::string name;
    bool failLater;
  };
  for (const Case& c : {Case{"at once", false}, Case{"later", true}}) {
    SCOPED_TRACE(c.name);
    health = std::make_unique<LinkHealth>(sharedClock);
    attach(*health);
    lost.clear();
    Completer<void> sending;
    // The lambda holds a copy of the completer, and completing the test's own one still fails the
    // send, because both share a state.
    probe = c.failLater ? std::function<QCoro::Task<void>()>([sending] { return sendWhen(sending); })
                        : std::function<QCoro::Task<void>()>(failToSend);
    health->arm();
    sendFrames(3, 100ms);
    clock.advance(2100ms);  // 2300: the probe
    if (c.failLater) {
      EXPECT_EQ(health->phase(), LinkPhase::probing);
      clock.advance(500ms);
      sending.completeError(std::runtime_error("port closed"));
    }
    EXPECT_EQ(health->phase(), LinkPhase::lost);
    EXPECT_EQ(log.back(), "back-off: the probe could not be sent: port closed");
    ASSERT_EQ(lost.size(), 1u);
    // The test reports no failed send itself; the 1 is the probe, which LinkHealth adds to the
    // refusals.
    EXPECT_NE(lost[0].find(" (1 refused by the browser / OS), then held back for 2000 ms"), std::string::npos)
        << lost[0];
    clock.advance(5s);
    EXPECT_EQ(lost.size(), 1u) << "the probe time-out was stopped";
    health->dispose();
  }
}

// Only the loss is listened to here, so no probe is set. With nothing to send there is no time-out
// to wait for, and the loss comes at 300 + 2000 = 2300 ms.
TEST_F(LinkHealthTest, WithoutAProbeTheBackoffEndsInLossAfterTheSilence) {
  health = std::make_unique<LinkHealth>(sharedClock);
  lostSub = health->lost().listen([this](const LinkLost& e) { lost.push_back(e.reason); });
  health->arm();
  sendFrames(3, 100ms);
  clock.advance(100ms);
  clock.advance(2000ms);
  EXPECT_EQ(health->phase(), LinkPhase::lost);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0],
            "no reply from the pedal to 3 requests in a row, then nothing for 2000 ms (2300 ms in total)");
}

// Disposal in the middle of a back-off must stop its timers too, or the 10 s would bring a probe
// and a loss.
TEST_F(LinkHealthTest, DisposedHealthHoldsNothingAndReportsNoLoss) {
  health->arm();
  sendFrames(3, 100ms);
  clock.advance(100ms);
  health->dispose();
  Clearance& late = ask(LinkSendKind::write);
  EXPECT_EQ(late.error, "closed") << "a hold after disposal would never be released";
  clock.advance(10s);
  EXPECT_TRUE(lost.empty());
}

TEST(LinkBackoffException, TextFormCarriesItsMessage) {
  const LinkBackoffException e("closed");
  EXPECT_STREQ(e.what(), "LinkBackoffException: closed");
  EXPECT_EQ(e.message(), "closed");
  EXPECT_EQ(name(LinkPhase::probing), "LinkPhase.probing");
}

// ---- the BLE link: frames are aged within a reply window ----

class BleLinkHealthTest : public LinkHealthTest {
 protected:
  // Replaces the base set-up and arms right away, so times in these tests count from 0 without a
  // call to arm().
  void SetUp() override {
    health = LinkHealth::ble(sharedClock);
    attach(*health);
    health->arm();
  }
};

// The other BLE tests derive their times from these values: five frames instead of three, and a
// frame only bears on the phase once it is older than the 1800 ms reply window.
TEST_F(BleLinkHealthTest, UsesTheBleSettings) {
  EXPECT_EQ(health->maxUnanswered(), 5);
  EXPECT_EQ(health->silence(), 3000ms);
  EXPECT_EQ(health->probeTimeout(), 2500ms);
  EXPECT_EQ(health->minSilence(), 1800ms);
  EXPECT_EQ(health->replyWindow(), 1800ms);
}

// unanswered() counts frames as soon as they are sent, the back-off only aged ones. At 1800 the
// five are not yet older than the window, at 1801 they are, so the loss comes at 1801 + 3000 +
// 2500 = 7301 ms.
TEST_F(BleLinkHealthTest, ABurstOfFiveUnansweredFramesStartsABackoffOnceTheyAreAged) {
  sendFrames(5, 0ms);
  EXPECT_EQ(health->unanswered(), 5);
  clock.advance(1800ms);
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  clock.advance(1ms);
  EXPECT_EQ(health->phase(), LinkPhase::backoff);
  EXPECT_EQ(refusalOf(LinkSendKind::read),
            "back-off: 5 frames without a reply from the pedal, read not sent");
  clock.advance(3000ms);
  EXPECT_EQ(health->phase(), LinkPhase::probing);
  clock.advance(2500ms);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(
      lost[0],
      "no reply from the pedal to 5 requests in a row, then held back for 3000 ms and no reply to a probe "
      "12 30 within 2500 ms either (7301 ms in total)");
}

// Each reply arrives at 1700, 100 ms before the frames would age, and clears them; 25 frames over
// five rounds therefore leave no trace.
TEST_F(BleLinkHealthTest, FramesAnsweredWithinTheWindowNeverCount) {
  for (int round = 0; round < 5; ++round) {
    sendFrames(5, 0ms);
    clock.advance(1700ms);
    health->noteReceived();
    clock.advance(300ms);
  }
  clock.advance(10s);
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  EXPECT_EQ(health->backoffs(), 0);
}

// The frames sent at 1000 need an ageing check of their own, at 2801. That makes five aged frames
// long before the silence rule would act at 4801, so this back-off starts by count and sends no
// probe yet.
TEST_F(BleLinkHealthTest, LaterFramesAreCheckedWhenTheyAgeToo) {
  sendFrames(2, 0ms);
  clock.advance(1000ms);
  sendFrames(3, 0ms);
  clock.advance(801ms);  // 1801: two aged, the silence rule starts
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  clock.advance(999ms);
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  clock.advance(1ms);  // 2801: all five aged
  EXPECT_EQ(health->phase(), LinkPhase::backoff);
  EXPECT_EQ(health->unanswered(), 5);
  EXPECT_EQ(probesSent, 0);
}

// The silence of 3000 ms runs from the moment the frames age, not from sending: 1801 + 3000 =
// 4801. As over USB, this way into the back-off probes at once.
TEST_F(BleLinkHealthTest, TwoAgedFramesAndSilenceStartABackoffWithAnImmediateProbe) {
  sendFrames(2, 0ms);
  clock.advance(1801ms);
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  clock.advance(2999ms);
  EXPECT_EQ(health->phase(), LinkPhase::healthy);
  clock.advance(1ms);  // 4801
  EXPECT_EQ(health->phase(), LinkPhase::probing);
  EXPECT_EQ(health->unanswered(), 2);
  EXPECT_EQ(probesSent, 1);
}

}  // namespace
}  // namespace zumbralo
