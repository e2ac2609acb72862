#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tests/device/device_service_fixture.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/protocol/qor_protocol.h"

namespace zumbralo::device_test {
namespace {

// An upload message of the given command (11 21: impulse response, 11 25: clone), 6 chunks long.
Bytes uploadMessage(std::uint8_t command) {
  Bytes message{0x11, command};
  for (int i = 0; message.size() < 100; ++i) message.push_back(static_cast<std::uint8_t>(i & 0x7F));
  return message;
}

const std::vector<std::string> irChunks = QorProtocol::frames(uploadMessage(0x21));
const std::vector<std::string> cloneChunks = QorProtocol::frames(uploadMessage(0x25));

const Bytes presetModified{0x12, 0x45, 0x01};

QCoro::Task<void> noteStart(Millis* at, Clock* clock) {
  *at = clock->now();
  co_return;
}

class DeviceServiceUploads : public DeviceServiceFixture {
 protected:
  std::shared_ptr<Outcome<IrWriteResult>> uploadIr(std::vector<std::string> frames) {
    return start(service->uploadIr(std::move(frames), [this](int done, int total) {
      progress.push_back({done, total});
      progressAt.push_back(clock.now());
      lastProgressAt = clock.now();
    }));
  }

  int chunkSends(int index) const { return pedal.receivedCount(irChunks[index]); }

  // Three reads that the silent pedal leaves unanswered: back-off at 300 ms over the bare link.
  // Reads draw no acknowledgement, so an upload has no earlier reply to wait for.
  void enterBackoffByReads() {
    pedal.silent = true;
    for (int i = 0; i < 3; ++i) send(DeviceService::globalSettingsFrame);
    clock.advance(300ms);
    ASSERT_EQ(service->health().phase(), LinkPhase::backoff);
  }

  // Runs `action` at `at` on the clock.
  void at(Millis when, std::function<void()> action) {
    timers.push_back(std::make_unique<Timer>(clock));
    timers.back()->start(when - clock.now(), std::move(action));
  }

  std::vector<std::pair<int, int>> progress;
  std::vector<Millis> progressAt;  // when each chunk was acknowledged
  Millis lastProgressAt{-1};
  std::vector<std::unique_ptr<Timer>> timers;
};

TEST_F(DeviceServiceUploads, EveryChunkAcknowledgedAndTheCommitNoticeGiveCommitted) {
  open();
  auto upload = uploadIr(irChunks);
  clock.flush();
  EXPECT_EQ(service->uploadDepth(), 1);
  clock.advance(2s);
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->error, "");
  EXPECT_EQ(upload->value, IrWriteResult::committed);
  EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 6}, {2, 6}, {3, 6}, {4, 6}, {5, 6}, {6, 6}}));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(chunkSends(i), 1) << "chunk " << i;
  EXPECT_EQ(service->uploadDepth(), 0);
}

struct Ending {
  const char* name;
  std::function<void(FakePedal&)> script;
  std::vector<std::string> frames;
  IrWriteResult result;
  std::vector<int> sends;        // sends of each chunk
  std::optional<Millis> endsAt;  // from the start of the upload
};

// The test list shows the ending's name, not its bytes (which hold pointers).
void PrintTo(const Ending& ending, std::ostream* os) { *os << ending.name; }

class DeviceServiceUploadEndings : public DeviceServiceUploads, public ::testing::WithParamInterface<Ending> {};

TEST_P(DeviceServiceUploadEndings, EndsAsThePedalAnswers) {
  const Ending& c = GetParam();
  open();
  c.script(pedal);
  auto upload = uploadIr(c.frames);
  clock.advance(30s);
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->error, "");
  EXPECT_EQ(upload->value, c.result);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(chunkSends(i), c.sends[i]) << "chunk " << i;
  if (c.endsAt) {
    EXPECT_EQ(upload->at, *c.endsAt);
  }
  if (c.result == IrWriteResult::notCommitted && !c.frames.empty()) {
    EXPECT_EQ(upload->at - lastProgressAt, 5s) << "the commit wait is 5 s";
  }
  EXPECT_EQ(service->uploadDepth(), 0);
  pedal.stopChatter();
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, DeviceServiceUploadEndings,
    ::testing::Values(
        // Other messages keep the link alive, so the silent-link rule never cuts the retries short.
        Ending{"IgnoredChunkIsSentTenTimes",
               [](FakePedal& p) {
                 p.ignoreChunk(2);
                 p.startChatter(presetModified, 500ms);
               },
               irChunks, IrWriteResult::noAck, {1, 1, 10, 0, 0, 0}, std::nullopt},
        // Two sends and one silent wait, each an ACK time-out of 1.2 s.
        Ending{"SilentPedalGetsTwoSendsAndOneWait", [](FakePedal& p) { p.silent = true; }, irChunks,
               IrWriteResult::noAck, {2, 0, 0, 0, 0, 0}, 3600ms},
        Ending{"CommitNoticeSixSecondsLate", [](FakePedal& p) { p.commitDelay = 6s; }, irChunks,
               IrWriteResult::notCommitted, {1, 1, 1, 1, 1, 1}, std::nullopt},
        Ending{"NoCommitNotice", [](FakePedal& p) { p.commitDelay.reset(); }, irChunks, IrWriteResult::notCommitted,
               {1, 1, 1, 1, 1, 1}, std::nullopt},
        Ending{"EmptyListSendsNothingAndWaitsFiveSeconds", [](FakePedal&) {}, {}, IrWriteResult::notCommitted,
               {0, 0, 0, 0, 0, 0}, 5s}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST_F(DeviceServiceUploads, AnAcknowledgementDuringTheSilentWaitCountsForTheChunk) {
  open();
  pedal.silent = true;
  auto upload = uploadIr(irChunks);
  clock.advance(2500ms);  // two sends unanswered; the silent wait runs from 2.4 s
  EXPECT_EQ(chunkSends(0), 2);
  pedal.silent = false;
  pedal.push({0x14, 0x08, 0x00});
  // The other send's acknowledgement may still come: the next chunk waits for it until 4 s
  // after that send (1.2 s).
  clock.advance(2699ms);
  EXPECT_EQ(chunkSends(1), 0);
  clock.advance(2s);
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->value, IrWriteResult::committed);
  EXPECT_EQ(chunkSends(0), 2);
  for (int i = 1; i < 6; ++i) EXPECT_EQ(chunkSends(i), 1) << "chunk " << i;
}

TEST_F(DeviceServiceUploads, AnEmptyListTakesACommitNoticeWithinFiveSeconds) {
  open();
  auto upload = uploadIr({});
  clock.advance(4s);
  pedal.push({0x12, 0x1B, 0x04});
  clock.flush();
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->value, IrWriteResult::committed);
  EXPECT_TRUE(pedal.received().empty());
}

TEST_F(DeviceServiceUploads, EachKindWaitsForItsOwnCommitNotice) {
  open();
  struct Case {
    const char* what;
    bool clone;
    std::vector<std::string> frames;  // the pedal commits 11 25 uploads as clones (12 1B 03)
    IrWriteResult result;
  };
  const Case cases[] = {
      {"clone upload, clone notice", true, cloneChunks, IrWriteResult::committed},
      {"impulse response, its notice", false, irChunks, IrWriteResult::committed},
      {"impulse response, a clone's notice", false, cloneChunks, IrWriteResult::notCommitted},
      {"clone upload, an impulse response's notice", true, irChunks, IrWriteResult::notCommitted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto upload = c.clone ? start(service->uploadClone(c.frames, 1000ms)) : uploadIr(c.frames);
    clock.advance(10s);
    ASSERT_TRUE(upload->done);
    EXPECT_EQ(upload->value, c.result);
  }
}

TEST_F(DeviceServiceUploads, AnUploadHoldsTheGateUntilItsCommitWaitEnds) {
  open();
  pedal.commitDelay.reset();
  auto upload = uploadIr(irChunks);
  auto settings = start(service->requestGlobalSettings());
  clock.advance(1s);
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 0);
  clock.advance(10s);
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->value, IrWriteResult::notCommitted);
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 1);
  ASSERT_TRUE(settings->done);
  EXPECT_TRUE(settings->value && *settings->value);
}

TEST_F(DeviceServiceUploads, AnUploadPastItsHoldLimitLetsTheNextHolderIn) {
  open();
  // Every send of the first chunk waits 20 s for an acknowledgement that never comes: ten sends
  // outlast the 180 s hold limit.
  pedal.ignoreChunk(0);
  pedal.startChatter(presetModified, 1s);
  auto upload = start(service->uploadClone(cloneChunks, 20s));
  auto settings = start(service->requestGlobalSettings());
  clock.advance(179'999ms);
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 0);
  clock.advance(1ms);
  EXPECT_EQ(gateLog, std::vector<std::string>{"upload held the IO gate for over 180 s: released"});
  clock.advance(1s);
  EXPECT_EQ(pedal.receivedCount(DeviceService::globalSettingsFrame), 1);
  EXPECT_FALSE(upload->done) << "the upload runs on";
  EXPECT_EQ(service->uploadDepth(), 1);
  clock.advance(30s);
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->value, IrWriteResult::noAck);
  EXPECT_EQ(pedal.receivedCount(cloneChunks[0]), 10);
  pedal.stopChatter();
}

TEST_F(DeviceServiceUploads, AFailedSendEndsTheUploadAndReleasesEverything) {
  struct Case {
    const char* what;
    bool vanish;  // else the link is lost
    std::string error;
  };
  const Case cases[] = {
      {"the pedal vanished", true, "MIDI device not open: id-Ember Crate"},
      {"the link is lost", false, "LinkBackoffException: the pedal is not answering (link lost): not sent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(Link::bare);
    if (c.vanish) {
      pedal.vanish();
    } else {
      enterBackoff();
      clock.advance(4s);  // lost at 3.8 s; the unanswered writes are given up at 4 s
    }
    auto upload = uploadIr(irChunks);
    clock.flush();
    ASSERT_TRUE(upload->done);
    EXPECT_EQ(upload->error, c.error);
    EXPECT_EQ(service->uploadDepth(), 0);
    Millis startedAt{-1};
    auto next = start(service->runExclusive([this, &startedAt] { return noteStart(&startedAt, &clock); }));
    clock.flush();
    EXPECT_EQ(startedAt, clock.now()) << "the gate is free";
    pedal.reappear();
    pedal.silent = false;
  }
}

// ---- held chunks ----

TEST_F(DeviceServiceUploads, AChunkHeldPastItsAckTimeOutIsNeverSentLater) {
  open(Link::bare);
  enterBackoffByReads();  // at 300 ms; the probe goes out at 2.3 s
  auto upload = uploadIr(irChunks);
  clock.advance(1200ms);  // the first send, held all along, has timed out
  EXPECT_EQ(chunkSends(0), 0);
  pedal.silent = false;  // the pedal answers the probe; the back-off ends
  clock.advance(5s);
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->value, IrWriteResult::committed);
  EXPECT_EQ(chunkSends(0), 1) << "only the send that was still awaited went out";
  EXPECT_EQ(service->stats().heldSends, 1);
}

TEST_F(DeviceServiceUploads, AnUploadThatEndedWhileHeldSendsNothingAfterwards) {
  LinkHealthSettings noProbe;
  noProbe.silence = 1h;
  open(Link::bare, noProbe);
  enterBackoffByReads();
  auto upload = uploadIr(irChunks);
  clock.advance(3600ms);  // two held sends and one silent wait
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->value, IrWriteResult::noAck);
  pedal.silent = false;
  pedal.push(presetModified);  // the back-off ends and held frames would go now
  clock.advance(1s);
  EXPECT_EQ(service->health().phase(), LinkPhase::healthy);
  EXPECT_EQ(chunkSends(0), 0) << "stale chunks must not reach the pedal after the upload";
  EXPECT_EQ(service->stats().heldSends, 2);
}

// ---- replies matched to chunks ----

// The acknowledgement names no chunk. Whenever the replies no longer add up to the chunks sent,
// the upload ends as a failure to retry, and stops sending, so the pedal commits nothing.
TEST_F(DeviceServiceUploads, RepliesThatCannotBeMatchedEndTheUploadWithoutAClaim) {
  struct Case {
    const char* what;
    Link link;
    std::function<void()> script;
  };
  const Case cases[] = {
      // A copy later than copies come cannot be told from the next chunk's reply.
      {"every acknowledgement twice, 40 ms apart", Link::paced,
       [this] {
         pedal.repeatAcks = true;
         pedal.repeatGap = 40ms;
       }},
      {"a commit notice before the last chunk", Link::paced,
       [this] { at(32ms, [this] { pedal.push({0x12, 0x1B, 0x04}); }); }},
      // Held in a back-off, the first chunk has not gone out when an acknowledgement comes.
      {"an acknowledgement before any chunk went out", Link::bare,
       [this] {
         enterBackoffByReads();
         pedal.silent = false;
         at(clock.now() + 500ms, [this] { pedal.push({0x14, 0x08, 0x00}); });
       }},
      // Its acknowledgement would pass for a chunk's.
      {"another write goes out meanwhile", Link::paced, [this] { at(12ms, [this] { send(write(1)); }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(c.link);
    c.script();
    auto upload = uploadIr(irChunks);
    clock.advance(10s);
    ASSERT_TRUE(upload->done);
    EXPECT_EQ(upload->error, UploadRepliesUnmatched().what());
    EXPECT_LT(progress.size(), irChunks.size());
    EXPECT_TRUE(pedal.commits().empty()) << "the last chunk was never sent";
    EXPECT_EQ(service->uploadDepth(), 0);
    pedal.repeatAcks = false;
    progress.clear();
  }
}

// A chunk sent again may still draw the reply of its first send. Until that reply has come, or
// 4 s have passed since that send, the next chunk would take it for its own: it waits.
TEST_F(DeviceServiceUploads, TheNextChunkWaitsForReplyStillOwed) {
  struct Case {
    const char* what;
    std::function<void()> fault;  // on the first send of chunk 0
    Millis nextChunkAcked;        // when chunk 1 is acknowledged
  };
  const Case cases[] = {
      {"the first reply lost on the way back",
       [this] {
         auto first = std::make_shared<bool>(true);
         pedal.faults.loseIncoming = [first](const Bytes&) { return std::exchange(*first, false); };
       },
       // Which send that acknowledgement answered is unknown: the reply still owed may be the
       // resend's, given up only once 4 s after it have passed.
       5206ms},
      {"the first reply 2 s late",
       [this] {
         auto first = std::make_shared<bool>(true);
         pedal.faults.answerLate = [first](const std::string&) { return std::exchange(*first, false) ? 2s : 0ms; };
       },
       // That reply came at 2005 ms, when the line no longer waited for one: the pacing keeps
       // its quiet time of 300 ms after it.
       2310ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open();
    c.fault();
    progressAt.clear();
    pedal.clearReceived();
    const std::size_t commits = pedal.commits().size();
    const Millis started = clock.now();
    auto upload = uploadIr(irChunks);
    clock.advance(10s);
    ASSERT_TRUE(upload->done);
    EXPECT_EQ(upload->value, IrWriteResult::committed);
    ASSERT_EQ(progressAt.size(), irChunks.size());
    EXPECT_EQ(progressAt[0] - started, 1205ms) << "the resend's acknowledgement";
    EXPECT_EQ(progressAt[1] - started, c.nextChunkAcked);
    EXPECT_EQ(chunkSends(0), 2);
    ASSERT_EQ(pedal.commits().size(), commits + 1);
    EXPECT_EQ(pedal.commits().back(), irChunks);
    pedal.faults = {};
  }
}

// Over the bare link, as over BLE (the paced link adds its own quiet time).
TEST_F(DeviceServiceUploads, AnUploadStartsOnceNothingHasComeInForTheSettleTime) {
  open(Link::bare);
  clock.advance(1s);
  pedal.push(presetModified);
  at(clock.now() + 60ms, [this] { pedal.push(presetModified); });
  auto upload = uploadIr(irChunks);
  clock.advance(159ms);
  EXPECT_EQ(chunkSends(0), 0);
  clock.advance(1ms);  // 100 ms after the second push
  EXPECT_EQ(chunkSends(0), 1);
  clock.advance(5s);
  EXPECT_EQ(upload->value, IrWriteResult::committed);
}

TEST_F(DeviceServiceUploads, APedalThatNeverFallsQuietGetsTheUploadAfterEightSeconds) {
  open(Link::bare);
  pedal.push(presetModified);
  pedal.startChatter(presetModified, 50ms);
  auto upload = uploadIr(irChunks);
  clock.advance(7999ms);
  EXPECT_EQ(chunkSends(0), 0);
  clock.advance(1ms);
  EXPECT_EQ(chunkSends(0), 1);
  clock.advance(30s);
  pedal.stopChatter();
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->value, IrWriteResult::committed);
  EXPECT_EQ(pedal.commits().back(), irChunks);
}

// Each chunk waits for a line that is never quiet longer than its ACK time-out: it still goes
// out once, and its acknowledgement counts when it comes after that.
TEST_F(DeviceServiceUploads, AChunkQueuedForTheLinePastItsAckTimeOutGoesOnceAndInOrder) {
  open();
  pedal.startChatter(presetModified, 10ms);
  auto upload = uploadIr(irChunks);
  clock.advance(30s);
  pedal.stopChatter();
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->value, IrWriteResult::committed);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(chunkSends(i), 1) << "chunk " << i;
  EXPECT_EQ(pedal.commits().back(), irChunks);
}

// Copies of one acknowledgement come together: they are that chunk's, and the next chunk waits
// until no further copy can come.
TEST_F(DeviceServiceUploads, APedalThatDoublesItsAcknowledgementsStillUploads) {
  open();
  pedal.repeatAcks = true;
  pedal.repeatGap = 3ms;
  auto upload = uploadIr(irChunks);
  clock.advance(5s);
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->error, "");
  EXPECT_EQ(upload->value, IrWriteResult::committed);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(chunkSends(i), 1) << "chunk " << i;
  EXPECT_EQ(pedal.commits().back(), irChunks);
}

// The first send of chunk 0 is answered late, the resend's acknowledgement comes twice, and the
// first send of chunk 1 is lost. Taking a copy for the reply of the first send, and then that
// late reply for chunk 1's, would commit the slot with chunk 1 missing.
TEST_F(DeviceServiceUploads, ALateReplyAndADoubledOneAreNotTakenForALostChunks) {
  Bytes message{0x11, 0x21};
  while (message.size() < 40) message.push_back(static_cast<std::uint8_t>(message.size()));
  const std::vector<std::string> chunks = QorProtocol::frames(message);
  ASSERT_EQ(chunks.size(), 3u);
  open();
  auto receipts = std::make_shared<std::map<std::string, int>>();
  auto nth = [receipts](const std::string& frame) { return ++(*receipts)[frame]; };
  pedal.faults.answerLate = [receipts, chunks](const std::string& frame) {
    return frame == chunks[0] && (*receipts)[frame] == 1 ? 2s : 0ms;
  };
  pedal.faults.doubleAck = [receipts, chunks](const std::string& frame) {
    return frame == chunks[0] && (*receipts)[frame] == 2;
  };
  pedal.faults.loseOutgoing = [nth, chunks](const std::string& frame) {
    return nth(frame) == 1 && frame == chunks[1];
  };
  auto upload = uploadIr(chunks);
  clock.advance(20s);
  ASSERT_TRUE(upload->done);
  EXPECT_EQ(upload->error, "");
  EXPECT_EQ(upload->value, IrWriteResult::committed);
  ASSERT_EQ(pedal.commits().size(), 1u);
  EXPECT_EQ(pedal.commits().back(), chunks) << "committed with a chunk missing";
  EXPECT_EQ((*receipts)[chunks[1]], 2) << "chunk 1 sent again after its loss";
}

// An upload that fails on a reply it cannot place leaves the replies of its last chunk owed; the
// user's retry starts once they have come or been waited out, and stores exactly its chunks.
TEST_F(DeviceServiceUploads, TheRetryAfterUnmatchedRepliesStartsOnceNothingOfTheFailedOneCanCome) {
  open();
  pedal.repeatAcks = true;
  pedal.repeatGap = 40ms;  // later than copies come: cannot be placed
  pedal.faults.answerLate = [](const std::string&) { return 2s; };
  auto failed = uploadIr(irChunks);
  clock.advance(10s);
  ASSERT_TRUE(failed->done);
  EXPECT_EQ(failed->error, UploadRepliesUnmatched().what());
  pedal.repeatAcks = false;
  pedal.faults = {};
  const std::size_t commits = pedal.commits().size();
  auto retry = uploadIr(irChunks);
  clock.advance(10s);
  ASSERT_TRUE(retry->done);
  EXPECT_EQ(retry->error, "");
  EXPECT_EQ(retry->value, IrWriteResult::committed);
  ASSERT_EQ(pedal.commits().size(), commits + 1);
  EXPECT_EQ(pedal.commits().back(), irChunks);
}

// An upload that failed may still have replies on their way, its commit notice among them:
// they must not complete the next upload.
TEST_F(DeviceServiceUploads, TheLateRepliesOfAFailedUploadDoNotCompleteTheNext) {
  open();
  pedal.silent = true;
  auto failed = uploadIr(irChunks);
  clock.advance(3600ms);  // two sends and one silent wait
  ASSERT_TRUE(failed->done);
  EXPECT_EQ(failed->value, IrWriteResult::noAck);

  // The next upload's frames are all lost; the first upload's replies come in late.
  pedal.faults.loseOutgoing = [](const std::string&) { return true; };
  auto next = uploadIr(irChunks);
  for (int i = 0; i < 6; ++i) at(clock.now() + 100ms + i * 30ms, [this] { pedal.push({0x14, 0x08, 0x00}); });
  at(clock.now() + 300ms, [this] { pedal.push({0x12, 0x1B, 0x04}); });
  clock.advance(30s);
  ASSERT_TRUE(next->done);
  EXPECT_EQ(next->value, IrWriteResult::noAck);
  EXPECT_TRUE(pedal.commits().empty());
}

}  // namespace
}  // namespace zumbralo::device_test
