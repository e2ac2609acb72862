// Sessions against the virtual pedal in virtual time: what the application's side of the link
// sees of uploads, refusals, multi-frame writes, reads and a reorder.
#include <gtest/gtest.h>

#include <vector>

#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/qor/scripted_qor_wire.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/qor/qor_session.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::Heard;
using testing::hexBytes;
using testing::PedalHarness;
using testing::slotRename;
using testing::slotUpload;
using testing::start;
using Hearing = std::vector<Heard>;

// Drives a session, the application's end of the link, against a virtual pedal and checks both
// ends: the result and finish time the session reports, and what the pedal holds afterwards. The
// fixture owns the harness with the pedal and its clock, and the sessions it makes add their log
// lines to a list it keeps. A test starts an operation, advances the virtual clock far enough for
// it to finish and then reads the outcome, so the expected times are exact. The upload and rename
// helpers count slots from 1, the pedal's accessors from 0.
class MockPedalSession : public ::testing::Test {
 protected:
  // TEST_F builds the fixture without arguments, so its tests run on the default variant.
  explicit MockPedalSession(QorMockVariant variant = QorMockVariant::qor15) : h(variant) {}

  QorSession session() {
    // The logger keeps a pointer to the fixture, so a session must not outlive it.
    return QorSession::forLink(h.pedal, h.clock, QorLinkTiming::usb(),
                               [this](const std::string& line) { log.push_back(line); });
  }

  // The domain is the third byte of the commit message that ends the write: with 4, the IR upload
  // finishes on 12 1B 04 00.
  QorWriteOptions commitIn(std::uint8_t domain) {
    QorWriteOptions options;
    options.commitDomain = domain;
    return options;
  }

  // Runs when the test body has already destroyed its sessions. One listener is expected to remain
  // on the pedal; a second one means that a session did not unsubscribe.
  void TearDown() override { EXPECT_EQ(h.pedal->messages().listenerCount(), 1u) << "a session left its inbox"; }

  PedalHarness h;
  std::vector<std::string> log;
};

// Counts down from 255 and starts again after 256 bytes, so 20 bytes run from 255 to 236 and a
// slot can be compared byte for byte.
Bytes dataOf(std::size_t size) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(255 - i % 256);
  return data;
}

TEST_F(MockPedalSession, AnIrUploadToSlot3IsCommittedOnTheFirmwaresClock) {
  QorSession s = session();
  const Bytes upload = slotUpload(QorKind::ir, 3, "Cathedral", dataOf(20));
  ASSERT_EQ(QorProtocol::frames(upload).size(), 5u);
  auto out = start(h.clock, s.write(upload, commitIn(4)));
  h.clock->advance(1s);
  ASSERT_TRUE(out->done);
  EXPECT_EQ(out->value, (QorWriteResult{QorWriteStatus::committed, std::nullopt}));
  // Each frame goes out when the one before it is acknowledged, 4 ms after it was taken in.
  EXPECT_EQ(h.heard, (Hearing{{4ms, hexBytes("14 08 00")},
                              {8ms, hexBytes("14 08 00")},
                              {12ms, hexBytes("14 08 00")},
                              {16ms, hexBytes("14 08 00")},
                              {20ms, hexBytes("14 08 00")},
                              {46ms, hexBytes("12 42 01 02")},
                              {76ms, hexBytes("12 1B 04 00")}}));
  // The last of the five frames goes in at 16 ms, 12 42 01 02 follows 30 ms later and the commit
  // another 30 ms after that: 16 + 30 + 30 = 76.
  EXPECT_EQ(out->at, 76ms);
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 2), "Cathedral");
  EXPECT_EQ(h.pedal->slotData(QorKind::ir, 2), dataOf(20));
  EXPECT_TRUE(log.empty());
}

TEST_F(MockPedalSession, ADisturbedUploadLooksCommittedButTheSlotKeepsItsOldContents) {
  // A count of 1 disturbs just the next upload; the retry at the end of the test gets through.
  h.pedal->setUploadFaults(1);
  QorSession s = session();
  auto disturbed = start(h.clock, s.write(slotUpload(QorKind::clone, 2, "Lost Amp", dataOf(20)), commitIn(3)));
  h.clock->advance(1s);
  // The result is the same as for a good upload. Only the later time, 16 + 120 = 136 ms, and the
  // absence of 12 42 01 02 tell the two apart.
  EXPECT_EQ(disturbed->value, (QorWriteResult{QorWriteStatus::committed, std::nullopt}));
  EXPECT_EQ(disturbed->at, 136ms) << "the commit comes 120 ms after the last frame";
  for (const Heard& heard : h.heard) EXPECT_NE(heard.message, hexBytes("12 42 01 02"));
  EXPECT_EQ(h.pedal->slotName(QorKind::clone, 1), "Mock Clone 2");
  EXPECT_EQ(h.pedal->slotData(QorKind::clone, 1), std::nullopt);

  // The read-back that a verifying upload makes finds the old name; the retry is stored.
  QorSession again = session();
  auto names = start(h.clock, again.request(hexBytes("12 29"), hexBytes("12 29")));
  h.clock->advance(10ms);
  ASSERT_TRUE(names->done);
  const Bytes reply = names->value.value().value();
  // Entries are 32 bytes apart behind a 4-byte head, and a name starts one byte into its entry.
  // Slot 2 is the second entry, so its 12 characters start at 4 + 32 + 1 = 37.
  EXPECT_EQ(std::string(reply.begin() + 4 + 32 + 1, reply.begin() + 4 + 32 + 13), "Mock Clone 2");
  auto retry = start(h.clock, again.write(slotUpload(QorKind::clone, 2, "Kept Amp", dataOf(20)), commitIn(3)));
  h.clock->advance(1s);
  EXPECT_EQ(retry->value, (QorWriteResult{QorWriteStatus::committed, std::nullopt}));
  EXPECT_EQ(h.pedal->slotName(QorKind::clone, 1), "Kept Amp");
}

TEST_F(MockPedalSession, AThreeFrameWriteIsAnsweredWithTheWritesStatusOnItsLastFrame) {
  QorSession s = session();
  Bytes accepted = slotRename(QorKind::clone, 6, std::string(30, 'A'), true);
  // Fixing the length at 45 bytes makes the message take three frames; the stored name checked
  // below is still just the 30 letters.
  accepted.resize(45, 0);
  ASSERT_EQ(QorProtocol::frames(accepted).size(), 3u);
  int progress = 0;
  QorWriteOptions options = commitIn(3);
  options.onProgress = [&progress](int done, int) { progress = done; };
  auto ok = start(h.clock, s.write(accepted, options));
  h.clock->advance(1s);
  EXPECT_EQ(ok->value, (QorWriteResult{QorWriteStatus::committed, std::nullopt}));
  // The third frame goes in at 8 ms, and the commit follows 60 ms later, as it does after an
  // upload.
  EXPECT_EQ(ok->at, 68ms);
  EXPECT_EQ(progress, 3);
  EXPECT_EQ(h.pedal->slotName(QorKind::clone, 5), std::string(30, 'A'));

  // One letter more than the name accepted above, at the same message length, so the name alone
  // causes the refusal.
  Bytes refused = slotRename(QorKind::clone, 6, std::string(31, 'B'), true);
  refused.resize(45, 0);
  auto nak = start(h.clock, s.write(refused, commitIn(3)));
  h.clock->advance(1s);
  EXPECT_EQ(nak->value, QorWriteResult::nak(1));
  // This is the only line in the log, so the accepted write before it logged nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"  frame 3/3: device answered status 1"}));
  EXPECT_EQ(h.pedal->slotName(QorKind::clone, 5), std::string(30, 'A'));
}

TEST_F(MockPedalSession, ReadsAnswerWithTheReplyBuilders) {
  QorSession s = session();
  // Both reads are handed to the session before the clock moves, so it has to give each of them
  // the reply that belongs to it.
  auto info = start(h.clock, s.request(qorInfoRequest(), qorInfoRequest()));
  auto order = start(h.clock, s.request(qorPresetOrderRequest(), qorPresetOrderRequest()));
  h.clock->advance(10ms);
  EXPECT_EQ(info->at, 4ms);
  EXPECT_EQ(parseQorInfo(info->value.value().value()), *h.pedal->info());
  EXPECT_EQ(parseQorPresetOrder(order->value.value().value()).order, qorOrderIdentity());

  // A read the firmware does not answer runs into the session's time-out.
  auto unknown = start(h.clock, s.request(hexBytes("12 77"), hexBytes("12 77")));
  h.clock->advance(2s);
  // There are two layers of optional: the outer one says that the request has finished, the inner
  // one is empty because no reply came.
  ASSERT_TRUE(unknown->value);
  EXPECT_FALSE(*unknown->value);
  // The request started at 10 ms, which puts the time-out at 1500 ms.
  EXPECT_EQ(unknown->at, 1510ms);
}

TEST(MockQorPedalGeqSlots, TheSlotTableIsAnsweredFromQor104On) {
  for (const QorMockVariant variant : {QorMockVariant::qor104, QorMockVariant::qor15, QorMockVariant::emberCrateQor104,
                                       QorMockVariant::torvane2Qor104}) {
    // A new pedal for each firmware, addressed through the harness without a session; the trace
    // names the version when a check fails.
    PedalHarness h(variant);
    SCOPED_TRACE(h.pedal->info()->version);
    const std::optional<Bytes> table = h.reply(hexBytes("12 18 00"));
    ASSERT_TRUE(table);
    EXPECT_EQ(parseQorGeqSlotsInfo(*table),
              (QorGeqSlotsInfo{.format = 1, .n = 4, .nameMax = 10, .active = 0, .flags = 0}));
    const QorGeqSlotReply first = parseQorGeqSlotReply(h.reply(hexBytes("12 18 01 00")).value());
    EXPECT_EQ(first.value, (QorGeqSlot{hexBytes("00 00 00 00 00 00 00 32 00 64"), "EQ 1"}));
    // Slots are counted from 0 here, so 03 is the fourth and last one and 04 below is the first
    // out of range.
    EXPECT_EQ(parseQorGeqSlotReply(h.reply(hexBytes("12 18 01 03")).value()).value.name, "EQ 4");
    // A slot past the fourth, a short slot read and any other sub-op are refused with status 2.
    EXPECT_EQ(h.reply(hexBytes("12 18 01 04")), hexBytes("14 08 02"));
    EXPECT_EQ(h.reply(hexBytes("12 18 01")), hexBytes("14 08 02"));
    EXPECT_EQ(h.reply(hexBytes("12 18 07")), hexBytes("14 08 02"));
    EXPECT_EQ(h.reply(hexBytes("12 18")), std::nullopt) << "too short";
  }
  // Before 1.0.4 the read is not answered at all.
  PedalHarness old(QorMockVariant::qor102);
  EXPECT_EQ(old.reply(hexBytes("12 18 00")), std::nullopt);
}

TEST_F(MockPedalSession, AReorderMovesTheStoredScenesAndTheCurrentPreset) {
  // Scenes stored with P01 by a slot write.
  QorSceneBlock dly;
  // The two scenes hold different values, so losing or mixing up either of them would show when
  // the block is compared after the move.
  dly.slot = 7;
  dly.enabled = true;
  dly.effectId = 705;
  dly.s1 = {{0, 0.5}, {1, 300}};
  dly.s2 = {{1, 600}};
  Bytes write{0x11, 0x34, 0x00, 0x00, 0x00, 0x01};
  // The six bytes above are the header: slot 0 as two bytes, flags 0 and family 1. The 490 record
  // bytes, four unassigned pedal entries of 6 bytes and the scene blob must follow in this order.
  write.resize(6 + 490, 0x10);
  const Bytes noPedals = hexBytes("FF 00 00 00 00 00 FF 00 00 00 00 00 FF 00 00 00 00 00 FF 00 00 00 00 00");
  write.insert(write.end(), noPedals.begin(), noPedals.end());
  const QorSceneBlock blocks[] = {dly};
  const Bytes blob = buildQorSceneBlob(blocks);
  write.insert(write.end(), blob.begin(), blob.end());

  QorSession s = session();
  auto stored = start(h.clock, s.write(write));
  h.clock->advance(1s);
  // No commit domain was given, so the write ends as acked and not as committed.
  ASSERT_EQ(stored->value, (QorWriteResult{QorWriteStatus::acked, std::nullopt}));

  auto before = start(h.clock, s.request(qorPresetOrderRequest(), qorPresetOrderRequest()));
  h.clock->advance(10ms);
  // The reorder has to carry the token of the order the pedal holds now, so that order is read
  // first.
  const QorPresetOrder current = parseQorPresetOrder(before->value.value().value());
  // Position 2 is counted with P01 still in its place, so P01 ends at index 1 and P02 at index 0.
  const std::vector<int> next = qorOrderInsert(0, 2);  // P01 moves behind P02
  auto reorder = start(h.clock, s.write(qorOrderWrite(current.token(), next)));
  h.clock->advance(100ms);
  EXPECT_EQ(reorder->value, (QorWriteResult{QorWriteStatus::acked, std::nullopt}));
  EXPECT_EQ(h.pedal->currentPreset(), 1);

  auto moved = start(h.clock, s.request(hexBytes("12 34 01"), hexBytes("12 34 01")));
  auto left = start(h.clock, s.request(hexBytes("12 34 00"), hexBytes("12 34 00")));
  auto after = start(h.clock, s.request(qorPresetOrderRequest(), qorPresetOrderRequest()));
  h.clock->advance(10ms);
  // Held in a variable because the spans below only refer to the bytes. They skip the three bytes
  // in front of the scene blob.
  const Bytes movedReply = moved->value.value().value();
  EXPECT_EQ(qorSceneBlocksOf(std::span(movedReply).subspan(3)).size(), 1u);
  EXPECT_EQ(*qorSceneBlocksOf(std::span(movedReply).subspan(3)).find(7), dly);
  const Bytes leftReply = left->value.value().value();
  EXPECT_TRUE(qorSceneBlocksOf(std::span(leftReply).subspan(3)).empty());
  const QorPresetOrder now = parseQorPresetOrder(after->value.value().value());
  EXPECT_EQ(now.order, next);
  EXPECT_FALSE(now.flag);

  // The old token no longer fits.
  auto stale = start(h.clock, s.write(qorOrderWrite(current.token(), qorOrderIdentity())));
  h.clock->advance(100ms);
  EXPECT_EQ(stale->value, QorWriteResult::nak(4));
}

}  // namespace
}  // namespace zumbralo
