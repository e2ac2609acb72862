// Setting, brightness and tempo writes that read the pedal's value back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/qor/qor_ops_environment.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::hexBytes;
using Lines = std::vector<std::string>;
using Times = std::vector<Millis>;

// The id of the STOMP setting, both in the info's settings and as the third byte of the write
// message.
constexpr int kStompMode = 6;

class QorVerifiedWritesTest : public testing::QorOpsEnvironment {
 protected:
  QorVerifiedWritesTest() {
    // 0x420 sets bits 5 and 10, and bit 5 is the one that lets a Direct Monitor write through.
    // Setting 2, the brightness, is left out so that a test can begin with a pedal that does not
    // report it.
    pedal.info = QorInfo{1, "Qor1.0", 0x420, 30, {{3, 0}, {kStompMode, 0}}, 0};
    QorTapInfo tap;
    tap.bpm = 100;
    // One beat at 100 BPM: 60000 / 100 = 600 ms.
    tap.delayMs = 600;
    pedal.tap = tap;
  }
};

TEST_F(QorVerifiedWritesTest, SettingStatusWords) {
  EXPECT_EQ(QorSettingStatus::describe(0), "ok");
  EXPECT_EQ(QorSettingStatus::describe(1), "unknown id");
  EXPECT_EQ(QorSettingStatus::describe(2), "value out of range");
  // A status without words of its own falls back to its number.
  EXPECT_EQ(QorSettingStatus::describe(6), "status 6");
}

TEST_F(QorVerifiedWritesTest, ASettingIsVerifiedByTheInfoReadBack) {
  auto ops = makeOps();
  const QorVerified<QorInfo> done = run(ops->writeSetting(QorSetting::stompMode, 1, pedal.info));
  EXPECT_EQ(done.result, (QorOpResult{true, "STOMP mode = 1 (verified)", std::nullopt, QorOpCode::done}));
  ASSERT_TRUE(done.readBack);
  EXPECT_EQ(done.readBack->setting(kStompMode), 1);
  // The write carries the id 06 and the value 01; the read that follows asks for the whole info,
  // from which the setting is picked.
  EXPECT_EQ(pedal.received, (std::vector<Bytes>{hexBytes("11 2A 06 01"), hexBytes("12 2A")}));
  EXPECT_EQ(log, (Lines{"11 2A STOMP mode = 1: acked"}));
}

TEST_F(QorVerifiedWritesTest, DirectMonitorIsNotSentToFirmwareWithoutIt) {
  auto ops = makeOps();
  // The flags are 0, so bit 5 is clear and the write stops before the wire. The result has its own
  // code, which lets a caller tell this from a refusal by the pedal.
  const QorInfo without{1, "Qor0.9", 0, 30, {}, 0};
  const QorVerified<QorInfo> skipped = run(ops->writeSetting(QorSetting::directMonitor, 1, without));
  EXPECT_EQ(skipped.result, (QorOpResult{false, "Direct Monitor: not on this firmware",
      std::nullopt, QorOpCode::notOnFirmware}));
  EXPECT_FALSE(skipped.readBack);
  EXPECT_TRUE(wire->sent.empty());
  EXPECT_EQ(log, (Lines{"11 2A Direct Monitor = 1: not sent (capability bit 5 clear)"}));

  // An absent info is not taken as a missing feature: the write goes out and the read-back
  // decides.
  const QorVerified<QorInfo> unknown = run(ops->writeSetting(QorSetting::directMonitor, 1, std::nullopt));
  EXPECT_EQ(unknown.result.message, "Direct Monitor = 1 (verified)") << "without a known info the write goes out";
  EXPECT_EQ(pedal.messages(0x11, 0x2A), (std::vector<Bytes>{hexBytes("11 2A 03 01")}));
}

TEST_F(QorVerifiedWritesTest, ARefusedSettingSaysWhy) {
  auto ops = makeOps();
  pedal.nakFor[0x2A] = 2;
  EXPECT_EQ(run(ops->writeSetting(QorSetting::stompMode, 1, pedal.info)).result,
            (QorOpResult{false, "STOMP mode: refused (value out of range)", std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(log.back(), "11 2A STOMP mode = 1: nak:2");
  // Status 9 has no words, so the number is shown, where status 2 above became "value out of
  // range".
  pedal.nakFor[0x2A] = 9;
  EXPECT_EQ(run(ops->writeSetting(QorSetting::stompMode, 1, pedal.info)).result.message,
            "STOMP mode: refused (status 9)");
  pedal.nakFor.clear();
  pedal.silent = true;
  EXPECT_EQ(run(ops->writeSetting(QorSetting::stompMode, 1, pedal.info)).result.message, "STOMP mode: refused (noAck)");
  // None of the three writes was accepted, so there was nothing to verify and no info was
  // requested.
  EXPECT_TRUE(pedal.messages(0x12, 0x2A).empty());
}

TEST_F(QorVerifiedWritesTest, ALaggingReadBackIsReadOnceMoreHalfASecondLater) {
  // The first info after the write still shows the old value 0. Without a second read, a write
  // that worked would be reported as failed.
  pedal.readBackLag = 1;
  auto ops = makeOps();
  const QorVerified<QorInfo> done = run(ops->writeSetting(QorSetting::stompMode, 1, pedal.info));
  EXPECT_EQ(done.result.message, "STOMP mode = 1 (verified)");
  EXPECT_EQ(done.readBack->setting(kStompMode), 1) << "the second info";
  const Times reads = sentAt(hexBytes("12 2A"));
  ASSERT_EQ(reads.size(), 2u);
  // 20 ms for the first reply, then the pause of 500 ms.
  EXPECT_EQ(reads[1] - reads[0], 20ms + 500ms);
}

TEST_F(QorVerifiedWritesTest, ASettingThePedalDoesNotHoldIsAFailureWithWhatItHolds) {
  auto ops = makeOps();
  pedal.afterMessage = [this](const Bytes& m) {
    // The hook undoes the write as soon as it arrives, so both reads find 0 and the failure names
    // the value the pedal really holds.
    if (m[0] == 0x11) pedal.info = pedal.info->withSetting(kStompMode, 0);
  };
  const QorVerified<QorInfo> other = run(ops->writeSetting(QorSetting::stompMode, 1, pedal.info));
  EXPECT_EQ(other.result, (QorOpResult{false, "STOMP mode: pedal reports 0, expected 1",
      std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(other.readBack, pedal.info);
  // The mismatch is reported only after the second read has confirmed it.
  EXPECT_EQ(sentAt(hexBytes("12 2A")).size(), 2u);

  pedal.afterMessage = [this](const Bytes& m) {
    // This info answers but lacks the STOMP setting, which is reported as null and kept apart from
    // a stored 0.
    if (m[0] == 0x11) pedal.info = QorInfo{1, "Qor1.0", 0x420, 30, {}, 0};
  };
  EXPECT_EQ(run(ops->writeSetting(QorSetting::stompMode, 1, pedal.info)).result.message,
            "STOMP mode: pedal reports null, expected 1");

  pedal.afterMessage = [this](const Bytes& m) {
    if (m[0] == 0x11) pedal.info.reset();
  };
  // The write goes out with an empty info too, unlike Direct Monitor with its bit clear. It is
  // acknowledged, but no info comes back, and for a setting that counts as a failure.
  const QorVerified<QorInfo> none = run(ops->writeSetting(QorSetting::stompMode, 1, QorInfo{}));
  EXPECT_EQ(none.result, (QorOpResult{false, "read-back 12 2A: no reply", std::nullopt, QorOpCode::failed}));
  EXPECT_FALSE(none.readBack);
}

TEST_F(QorVerifiedWritesTest, ASettingOutOfRangeIsRefusedBeforeItIsSent) {
  auto ops = makeOps();
  // The value is checked before sending, and a bad one throws instead of giving a result.
  EXPECT_THROW(run(ops->writeSetting(QorSetting::stompMode, 3, pedal.info)), std::runtime_error);
  EXPECT_TRUE(wire->sent.empty());
}

TEST_F(QorVerifiedWritesTest, BrightnessIsVerifiedWhereThePedalReportsIt) {
  auto ops = makeOps();
  const QorVerified<QorInfo> sent = run(ops->writeBrightness(60, false));
  // The info came back without a brightness value, so there is nothing to compare. The
  // acknowledged write counts as done, but the text says "sent" and not "verified".
  EXPECT_EQ(sent.result, (QorOpResult{true, "Brightness 60 % (sent)", std::nullopt, QorOpCode::done}));
  EXPECT_EQ(sent.readBack, pedal.info);
  // 03 02 is the tag 0x0203 with its low byte first, and 3C is 60.
  EXPECT_EQ(pedal.received.front(), hexBytes("11 11 03 02 00 00 3C 00 00 00"));
  EXPECT_EQ(log, (Lines{"11 11 TLV 0x0203 brightness = 60: acked"}));

  // Adding setting 2 makes the pedal report its brightness. The starting value of 100 differs from
  // 60, so the check can pass only if the write changed it.
  pedal.info = pedal.info->withSetting(2, 100);
  EXPECT_EQ(run(ops->writeBrightness(60, false)).result.message, "Brightness 60 % (verified)");

  pedal.readBackLag = 1;
  EXPECT_EQ(run(ops->writeBrightness(80, false)).result.message, "Brightness 80 % (verified)");
  // The lag has to end here, or the next read-back would show an older value than the one the hook
  // sets.
  pedal.readBackLag = 0;

  pedal.afterMessage = [this](const Bytes& m) {
    if (m[0] == 0x11) pedal.info = pedal.info->withSetting(2, 50);
  };
  const QorVerified<QorInfo> other = run(ops->writeBrightness(70, false));
  EXPECT_EQ(other.result, (QorOpResult{false, "Brightness: pedal reports 50 %, expected 70 %",
      std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(other.readBack->setting(2), 50);

  pedal.afterMessage = [this](const Bytes& m) {
    if (m[0] == 0x11) pedal.info.reset();
  };
  // A missing info does not fail a brightness write, whereas it fails a setting write. Only a
  // missing acknowledgement does, as the next step shows.
  EXPECT_EQ(run(ops->writeBrightness(40, false)).result.message, "Brightness 40 % (sent)");
  pedal.silent = true;
  EXPECT_EQ(run(ops->writeBrightness(40, false)).result,
            (QorOpResult{false, "Brightness: write noAck", std::nullopt, QorOpCode::failed}));
}

TEST_F(QorVerifiedWritesTest, ATempoIsReadBackWithItsDelay) {
  auto ops = makeOps();
  const QorVerified<QorTapInfo> done = run(ops->writeTempo(120));
  EXPECT_EQ(done.result, (QorOpResult{true, "Tempo 120 BPM, delay 500 ms", std::nullopt, QorOpCode::done}));
  EXPECT_EQ(done.readBack->bpm, 120);
  // 120 is 0x78, sent as two bytes with the low one first. The delay in the message is 60000 / 120
  // = 500 ms.
  EXPECT_EQ(pedal.received.front(), hexBytes("11 2C 78 00"));
  EXPECT_TRUE(log.empty());

  // Without tap info the pedal leaves 12 2C unanswered; the acknowledged write still counts as
  // done.
  pedal.tap.reset();
  EXPECT_EQ(run(ops->writeTempo(90)).result, (QorOpResult{true, "Tempo 90 BPM (sent, no 12 2C read-back)",
      std::nullopt, QorOpCode::done}));
}

TEST_F(QorVerifiedWritesTest, ATempoReadBackThatDiffersIsReadAgainAfter40Ms) {
  // The pedal stores one BPM less than it was sent, so both reads give 119 and the second confirms
  // the failure.
  pedal.bpmError = -1;
  auto ops = makeOps();
  const QorVerified<QorTapInfo> off = run(ops->writeTempo(120));
  EXPECT_EQ(off.result, (QorOpResult{false, "Tempo: pedal reports 119 BPM, expected 120",
      std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(off.readBack->bpm, 119);
  const Times reads = sentAt(hexBytes("12 2C"));
  ASSERT_EQ(reads.size(), 2u);
  // 20 ms for the first reply and a pause of 40 ms, much shorter than the 500 ms used for
  // settings.
  EXPECT_EQ(reads[1] - reads[0], 20ms + 40ms);

  pedal.bpmError = 0;
  pedal.readBackLag = 1;
  // The first read is stale and the second gives 130. 60000 / 130 is about 461.5, and the fraction
  // is dropped, not rounded up.
  EXPECT_EQ(run(ops->writeTempo(130)).result.message, "Tempo 130 BPM, delay 461 ms");
}

TEST_F(QorVerifiedWritesTest, ARefusedTempoGivesThePedalsReason) {
  auto ops = makeOps();
  // 200 is inside the allowed range, so it passes the local check and reaches the pedal. Status 2
  // is put into words with the range, while status 4 is shown as a bare code.
  pedal.nakFor[0x2C] = 2;
  EXPECT_EQ(run(ops->writeTempo(200)).result,
            (QorOpResult{false, "Tempo 200 BPM refused (outside 40\u2013260 BPM)", std::nullopt, QorOpCode::failed}));
  EXPECT_EQ(opsLines(), (Lines{"11 2C 200 BPM: nak:2"}));
  pedal.nakFor[0x2C] = 4;
  EXPECT_EQ(run(ops->writeTempo(200)).result.message, "Tempo 200 BPM refused (nak:4)");
}

TEST_F(QorVerifiedWritesTest, ATempoOutsideTheRangeIsNeverSent) {
  auto ops = makeOps();
  // 39 and 261 lie one step outside the two limits, so a limit moved by one would show here.
  for (const int bpm : {300, 39, 261}) {
    try {
      run(ops->writeTempo(bpm));
      ADD_FAILURE() << bpm << " was sent";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), "bpm: " + std::to_string(bpm) + " is outside 40..260");
    }
  }
  EXPECT_TRUE(wire->sent.empty());
}

}  // namespace
}  // namespace zumbralo
