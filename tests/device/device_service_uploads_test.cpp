#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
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
      lastProgressAt = clock.now();
    }));
  }

  int chunkSends(int index) const { return pedal.receivedCount(irChunks[index]); }

  std::vector<std::pair<int, int>> progress;
  Millis lastProgressAt{-1};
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
               {0, 0, 0, 0, 0, 0}, 5s},
        // Acknowledgements twice over: each chunk still goes once and the upload commits.
        Ending{"RepeatedAcknowledgements", [](FakePedal& p) { p.repeatAcks = true; }, irChunks,
               IrWriteResult::committed, {1, 1, 1, 1, 1, 1}, std::nullopt}),
    [](const ::testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST_F(DeviceServiceUploads, AnAcknowledgementDuringTheSilentWaitCountsForTheChunk) {
  open();
  pedal.silent = true;
  auto upload = uploadIr(irChunks);
  clock.advance(2500ms);  // two sends unanswered; the silent wait runs from 2.4 s
  EXPECT_EQ(chunkSends(0), 2);
  pedal.silent = false;
  pedal.push({0x14, 0x08, 0x00});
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
      clock.advance(3500ms);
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
  enterBackoff();  // at 300 ms; the probe goes out at 2.3 s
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
  enterBackoff();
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

}  // namespace
}  // namespace zumbralo::device_test
