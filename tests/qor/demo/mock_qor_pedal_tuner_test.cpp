// The virtual pedal's tuner, battery and Global EQ slots through the operations batch in virtual
// time: the played strings, the sequence and age of the readings, the A4 and output writes, the
// state push, the battery's drain and charge, the demo's battery choice and the slot writes.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "tests/qor/demo/mock_pedal_ops.h"
#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/qor/qor_tuner.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::hexBytes;
using testing::OpsOnMockPedal;
using V = QorMockVariant;

// Takes one feature away and leaves the rest of the variant alone, so a difference in behaviour
// can be put down to that bit. Passed as the setup step of a batch, it takes effect before the
// first operation.
void withoutCaps2(MockQorPedal& pedal, std::uint32_t bit) {
  pedal.setInfo(pedal.info()->withCaps2(pedal.info()->caps2 & ~bit));
}

// Works on a copy of the info and hands it back through setInfo, so the pedal never holds a
// half-changed one.
void withoutCaps(MockQorPedal& pedal, std::uint32_t bit) {
  QorInfo info = *pedal.info();
  info.caps &= ~bit;
  pedal.setInfo(info);
}

QorWriteResult nak(int code) { return QorWriteResult::nak(code); }

// A tuner opened through the batch, and readings at chosen times after the opening.
struct Tuner : OpsOnMockPedal {
  using OpsOnMockPedal::OpsOnMockPedal;

  // The time of the opening: the write reaches the pedal the moment it is sent.
  Millis open() {
    // Taken before the write runs, so any time runNow spends waiting for the acknowledgement is
    // not lost from the times counted from the opening.
    const Millis sent{h.pedal->clock()};
    EXPECT_TRUE(runNow(ops->writeTunerOp(1)).ok());
    return sent;
  }

  // The clock only moves forward: if the target has already passed, the reading is taken at the
  // present time. Several readings from one opening must therefore be asked for in rising order.
  QorTunerReading readAt(Millis openedAt, Millis after) {
    const Millis target = openedAt + after;
    if (Millis{h.pedal->clock()} < target) h.clock->advance(target - Millis{h.pedal->clock()});
    // The pedal answers at once: the reading is taken when the read arrives.
    return runNow(ops->readTuner()).value();
  }
};

TEST(MockQorPedalTuner, TheScriptedStringsAsTheReadingsShowThem) {
  Tuner t(V::qor098);
  const Millis opened = t.open();

  const QorTunerReading e2 = t.readAt(opened, 1s);
  // Bit 0x02 tells that a note was recognised: it is set here and missing from the 0x05 of the
  // pause below, while bit 0x01 says that the tuner is on.
  EXPECT_EQ(e2.flags, 0x07);
  EXPECT_EQ(e2.note, 7);
  EXPECT_EQ(e2.octave, 2);
  EXPECT_NEAR(e2.hz, 82.41, 1.0);
  EXPECT_LE(std::abs(e2.cents), 14);

  const QorTunerReading pause = t.readAt(opened, 10s);
  EXPECT_EQ(pause.flags, 0x05) << "on, no note";
  EXPECT_FALSE(pause.note);
  EXPECT_EQ(pause.cents, 0);
  // Between strings the frequency is a pseudo-random value that depends on nothing but the
  // sequence number, so the test can recompute it from the reading itself. Subtracting the floor
  // leaves a fraction from 0 up to 1, for negative products too: -3.25 gives 0.75, and 0.75 * 900
  // + 180 is 855 Hz.
  const double noise = std::sin((pause.seq + 1) * 12.9898) * 43758.5453;
  EXPECT_NEAR(pause.hz, (noise - std::floor(noise)) * 900 + 180, 0.01);

  const QorTunerReading e1 = t.readAt(opened, 23s);
  EXPECT_EQ(e1.note, 7) << "the bass feature names the low E";
  EXPECT_EQ(e1.octave, 1);
  EXPECT_EQ(e1.flags, 0x07);

  Tuner noBass(V::qor098, [](MockQorPedal& p) { withoutCaps2(p, 0x4); });
  // The frequency is still reported without the bass feature; what goes missing is the note and
  // its flag. A reader must check the note before using it, even when the frequency looks
  // plausible.
  const QorTunerReading raw = noBass.readAt(noBass.open(), 23s);
  EXPECT_FALSE(raw.note) << "without the bass feature the low E is left to the app";
  EXPECT_EQ(raw.flags, 0x05);
  EXPECT_NEAR(raw.hz, 41.2, 1.5);
}

// A new reading starts every 21ms after the opening and its age counts in steps of 10ms. At 2120ms
// the sequence is 2120 / 21 = 100, which began at 2100ms, so the age is 20 / 10 = 2. One
// millisecond later reading 101 begins and the age is 0 again.
TEST(MockQorPedalTuner, SequenceAndAgeFollowTheClock) {
  Tuner t(V::qor098);
  // Before any opening the reading has no age.
  EXPECT_EQ(t.runNow(t.ops->readTuner())->age, 255);
  const Millis opened = t.open();
  // Raw reads, taken the moment they are sent.
  for (const auto& [after, seq, age] : std::vector<std::tuple<Millis, int, int>>{
           {2100ms, 100, 0}, {2110ms, 100, 1}, {2120ms, 100, 2}, {2121ms, 101, 0}, {2142ms, 102, 0}}) {
    t.h.clock->advance(opened + after - Millis{t.h.pedal->clock()});
    const QorTunerReading r = parseQorTunerReply(t.h.reply(hexBytes("12 3F")).value());
    EXPECT_EQ(r.seq, seq) << after.count();
    EXPECT_EQ(r.age, age) << after.count();
    EXPECT_EQ(r.flags & 0x05, 0x05) << "on";
  }
  ASSERT_TRUE(t.runNow(t.ops->writeTunerOp(0)).ok());
  const Millis closed = Millis{t.h.pedal->clock()};
  const QorTunerReading late = t.readAt(closed, 1s);
  // After closing no new readings start and the age keeps growing: 1000ms are 100 steps. After 10s
  // it would be 1000, so it stops at 255, the same value that a tuner never opened reports.
  EXPECT_EQ(late.age, 100);
  EXPECT_EQ(late.flags & 0x01, 0) << "off";
  EXPECT_EQ(t.readAt(closed, 10s).age, 255) << "clamped";
}

TEST(MockQorPedalTuner, TheA4ReferenceAndItsRange) {
  struct Case {
    V variant;
    int a4;
    bool open;
    QorWriteResult result;
  };
  // The limits belong to the variant: qor098 refuses 429 and 451, emberCrateQor15 already refuses
  // 434 and 446. Code 2 stands for a value out of range and code 4 for a tuner that is not open,
  // which comes even for the otherwise valid 440.
  const Case cases[] = {
      {V::qor098, 436, true, {QorWriteStatus::acked, std::nullopt}},
      {V::qor098, 451, true, nak(2)},
      {V::qor098, 429, true, nak(2)},
      {V::qor098, 440, false, nak(4)},
      {V::emberCrateQor15, 436, true, {QorWriteStatus::acked, std::nullopt}},
      {V::emberCrateQor15, 434, true, nak(2)},
      {V::emberCrateQor15, 446, true, nak(2)},
  };
  for (const Case& c : cases) {
    Tuner t(c.variant);
    SCOPED_TRACE(t.h.pedal->info()->version + " A4 " + std::to_string(c.a4));
    if (c.open) t.open();
    const QorWriteResult result = t.runNow(t.ops->writeTunerOp(2, c.a4));
    EXPECT_EQ(result.status, c.result.status);
    EXPECT_EQ(result.nakCode, c.result.nakCode);
    // A refused write must leave the reference at 440. Flag 0x08 marks a reference other than 440,
    // so it is set for an accepted 436 and clear after a refused 451.
    const int kept = result.ok() ? c.a4 : 440;
    const QorTunerReading reading = t.runNow(t.ops->readTuner()).value();
    EXPECT_EQ(reading.a4, kept);
    EXPECT_EQ((reading.flags & 0x08) != 0, kept != 440);
  }
}

// A saved reference outlives the tuner session, so 442 is still there after closing; on qor098 it
// falls back to 440. The reference has to be changed while the tuner is open, hence the order of
// the three writes.
TEST(MockQorPedalTuner, ClosingResetsTheA4OnlyWhereThePedalDoesNotSaveIt) {
  for (const auto& [variant, kept] : {std::pair{V::qor098, false}, std::pair{V::emberCrateQor15, true},
                                      std::pair{V::torvane2Qor15, true}}) {
    Tuner t(variant);
    SCOPED_TRACE(t.h.pedal->info()->version);
    t.open();
    ASSERT_TRUE(t.runNow(t.ops->writeTunerOp(2, 442)).ok());
    ASSERT_TRUE(t.runNow(t.ops->writeTunerOp(0)).ok());
    EXPECT_EQ(t.h.pedal->tunerA4(), kept ? 442 : 440);
  }
}

TEST(MockQorPedalTuner, TheOutputWriteNeedsTheOutputFeature) {
  Tuner t(V::qor098);
  // Unlike the A4 write, this one is accepted although the tuner was never opened.
  ASSERT_TRUE(t.runNow(t.ops->writeTunerOp(4, 1)).ok());
  EXPECT_EQ(t.runNow(t.ops->readTuner())->flags & 0x10, 0x10) << "bypass";
  EXPECT_EQ(t.runNow(t.ops->writeTunerOp(4, 2)), nak(2));
  ASSERT_TRUE(t.runNow(t.ops->writeTunerOp(4, 0)).ok());
  EXPECT_EQ(t.runNow(t.ops->readTuner())->flags & 0x10, 0) << "mute";
  EXPECT_EQ(t.runNow(t.ops->writeTunerOp(9)), nak(1)) << "an unknown op";

  Tuner plain(V::qor098, [](MockQorPedal& p) { withoutCaps2(p, 0x2); });
  // Without the feature bit the output write is answered with code 1, exactly like the unknown op
  // 9 above, and not with code 2, which is for a known op with a bad value.
  EXPECT_EQ(plain.runNow(plain.ops->writeTunerOp(4, 1)), nak(1));
  EXPECT_EQ(plain.runNow(plain.ops->readTuner())->flags & 0x10, 0);
}

TEST(MockQorPedalTuner, TheStatePushOnlyWithTheStatePushBit) {
  const Bytes pushOpen = hexBytes("12 3E 01 01");
  const Bytes pushClosed = hexBytes("12 3E 01 00");
  // Filters by length and by the first two bytes, so the acknowledgement that comes with each
  // write is not counted as a push. The last byte is left free: 01 for opened, 00 for closed.
  auto pushes = [](testing::PedalHarness& h, const char* write) {
    std::vector<Bytes> found;
    for (const testing::Heard& heard : h.exchange(hexBytes(write))) {
      if (heard.message.size() == 4 && heard.message[0] == 0x12 && heard.message[1] == 0x3E) {
        found.push_back(heard.message);
      }
    }
    return found;
  };
  Tuner t(V::qor098);
  // The four writes run in this order on one pedal because a push reports a change of state:
  // repeating an open or a close is accepted but announces nothing.
  EXPECT_EQ(pushes(t.h, "11 3E 01"), std::vector<Bytes>{pushOpen});
  EXPECT_EQ(pushes(t.h, "11 3E 01"), std::vector<Bytes>{}) << "already open";
  EXPECT_EQ(pushes(t.h, "11 3E 00"), std::vector<Bytes>{pushClosed});
  EXPECT_EQ(pushes(t.h, "11 3E 00"), std::vector<Bytes>{}) << "already closed";

  Tuner quiet(V::qor098, [](MockQorPedal& p) { withoutCaps(p, 0x4000000); });
  EXPECT_EQ(pushes(quiet.h, "11 3E 01"), std::vector<Bytes>{});
  EXPECT_TRUE(quiet.h.pedal->tunerOpen());

  // A preset select on the pedal leaves the tuner, and says so.
  Tuner demo(V::qor15);
  demo.open();
  // Lets whatever the opening still has on its way arrive before the hearing is cleared; otherwise
  // the push for the opening could be counted with the one for the preset select.
  demo.h.clock->advance(20ms);
  demo.h.heard.clear();
  demo.h.pedal->tunerPresetSelected();
  demo.h.clock->advance(10ms);
  EXPECT_FALSE(demo.h.pedal->tunerOpen());
  ASSERT_EQ(demo.h.heard.size(), 1u);
  EXPECT_EQ(demo.h.heard[0].message, pushClosed);
  demo.h.heard.clear();
  demo.h.pedal->tunerPresetSelected();
  demo.h.clock->advance(10ms);
  EXPECT_TRUE(demo.h.heard.empty()) << "a closed tuner stays quiet";
}

// ---- battery ----

TEST(MockQorPedalBattery, TheStandardModelDrainsToItsFloor) {
  OpsOnMockPedal b(V::qor0991);
  QorBattery last;
  // The voltage falls before it is reported, so the first read gives 3849 and the 249th 3850 - 249
  // = 3601. Reading is what drains the battery here, not the passing of time. Ten more reads would
  // lead to 3591 without the floor.
  for (int i = 0; i < 249; ++i) last = b.runNow(b.ops->readBattery()).value();
  EXPECT_EQ(last.millivolts, 3601);
  EXPECT_EQ(last.level, 1);
  for (int i = 0; i < 10; ++i) last = b.runNow(b.ops->readBattery()).value();
  EXPECT_EQ(last.millivolts, 3600) << "one millivolt a read from 3850, no further than 3600";
  EXPECT_EQ(last.level, 1);
  EXPECT_EQ(last.bars, 1);
  EXPECT_EQ(last.levelMax, 5);
  EXPECT_EQ(last.charge, QorCharge::none);
}

TEST(MockQorPedalBattery, AChargingEmberCrateIsFullAtItsTenthRead) {
  OpsOnMockPedal b(V::emberCrateQor15);
  std::vector<int> mv;
  std::vector<QorCharge> charge;
  for (int i = 0; i < 12; ++i) {
    const QorBattery r = b.runNow(b.ops->readBattery()).value();
    mv.push_back(r.millivolts);
    charge.push_back(r.charge);
  }
  // Each read adds 5 millivolts to a start of 4010, so the tenth gives 4010 + 10 * 5 = 4060, where
  // it stops. The charge turns to full in that same read: index 8, at 4055, is still charging.
  EXPECT_EQ(mv, (std::vector<int>{4015, 4020, 4025, 4030, 4035, 4040, 4045, 4050, 4055, 4060, 4060, 4060}));
  EXPECT_EQ(charge[8], QorCharge::charging);
  EXPECT_EQ(charge[9], QorCharge::full);
}

TEST(MockQorPedalBattery, TheDemoChoicePinsTheBattery) {
  struct Case {
    const char* text;
    int mv;
    QorCharge charge;
    int level;
  };
  const Case cases[] = {
      {"2", 3630, QorCharge::none, 2},         {"4", 3910, QorCharge::none, 4},
      {"1", 3550, QorCharge::none, 1},         {"LOW", 3520, QorCharge::none, 0},
      {"charging", 4010, QorCharge::charging, 3}, {"Full", 4150, QorCharge::full, 5},
  };
  for (const Case& c : cases) {
    OpsOnMockPedal b(V::qor0991);
    SCOPED_TRACE(c.text);
    b.h.pedal->setBatteryDemo(c.text);
    // Twenty reads would lower an unpinned battery by 20 millivolts, and a charging one would
    // climb, so equal values throughout show that the choice suspends both. The spellings are
    // deliberately mixed in upper and lower case.
    for (int i = 0; i < 20; ++i) {
      const QorBattery r = b.runNow(b.ops->readBattery()).value();
      ASSERT_EQ(r.millivolts, c.mv) << "read " << i;
      ASSERT_EQ(r.charge, c.charge);
      ASSERT_EQ(r.level, c.level);
    }
  }
  OpsOnMockPedal none(V::qor0991);
  none.h.pedal->setBatteryDemo("none");
  EXPECT_FALSE(none.h.pedal->battery());
  // With this choice the request is left without any answer, so a caller has to cope with silence
  // and not with an empty battery.
  EXPECT_FALSE(none.h.reply(hexBytes("12 2D"))) << "no battery reported";

  OpsOnMockPedal other(V::qor0991);
  other.h.pedal->setBatteryDemo("half");
  // 3849 is the normal first read, one below the start of 3850, so the battery still drains as if
  // no choice had been made.
  EXPECT_EQ(other.runNow(other.ops->readBattery())->millivolts, 3849) << "an unknown text changes nothing";
  OpsOnMockPedal early(V::qor098);
  early.h.pedal->setBatteryDemo("2");
  EXPECT_EQ(early.h.pedal->batteryMv(), 3850) << "a pedal without the battery ignores it";
}

TEST(MockQorPedalBattery, LevelVoltagesOfEachModel) {
  for (const QorBatteryModel& model :
       {QorBatteryModel::standard(), QorBatteryModel::torvane2(), QorBatteryModel::emberCrate()}) {
    EXPECT_EQ(model.mvForLevel(0), model.emptyMv - 20);
    for (int level = 1; level <= static_cast<int>(model.levels.size()); ++level) {
      // A round trip: the voltage chosen for a level must be read back as that level. This holds
      // from level 1 to the length of the list; level 0 lies below the empty voltage and is
      // checked apart.
      EXPECT_EQ(model.levelOf(model.mvForLevel(level), false), level);
    }
    EXPECT_EQ(model.mvForLevel(9), model.levels.back() + 10) << "clamped to the list";
  }
}

// ---- Global EQ slots ----

Bytes nameWrite(int slot, const Bytes& name) {
  Bytes message{0x11, 0x18, 0x02, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(name.size())};
  message.insert(message.end(), name.begin(), name.end());
  return message;
}

TEST(MockQorPedalGeqSlotWrites, NamesAreCheckedByteByByte) {
  OpsOnMockPedal g(V::qor104);
  // This name has exactly ten characters, the longest accepted, since eleven are refused below. It
  // also serves as the value that each refused write must leave unchanged.
  EXPECT_TRUE(g.runNow(g.ops->renameGeqSlot(1, "Stage Hall")).ok());
  EXPECT_EQ(g.runNow(g.ops->readGeqSlot(1))->name, "Stage Hall");
  const Bytes refused = hexBytes("14 08 02");
  EXPECT_EQ(g.h.reply(nameWrite(1, Bytes(11, 'A'))), refused) << "11 characters";
  EXPECT_EQ(g.h.reply(nameWrite(1, hexBytes("41 7F 42"))), refused) << "a byte 7F";
  EXPECT_EQ(g.h.reply(nameWrite(1, {})), refused) << "empty";
  EXPECT_EQ(g.h.reply(hexBytes("11 18 02 01 05 41 42")), refused) << "fewer bytes than the length";
  EXPECT_EQ(g.h.reply(hexBytes("11 18 03 04")), refused) << "a fifth slot";
  EXPECT_EQ(g.h.reply(hexBytes("11 18 09 00")), refused) << "an unknown sub-op";
  EXPECT_EQ(g.runNow(g.ops->readGeqSlot(1))->name, "Stage Hall");
}

TEST(MockQorPedalGeqSlotWrites, ARecallKeepsTheLiveEqInTheSlotLeft) {
  OpsOnMockPedal g(V::qor104);
  const Bytes live = hexBytes("01 00 01 02 03 04 05 06 07 08");
  const Bytes stored = hexBytes("01 00 0A 0A 0A 0A 0A 0A 0A 0A");
  // The live EQ is edited while slot 0 is active; slot 2 holds a stored one.
  Bytes write{0x11, 0x3A};
  write.insert(write.end(), live.begin(), live.end());
  ASSERT_EQ(g.h.reply(write), hexBytes("14 08 00"));
  ASSERT_TRUE(g.runNow(g.ops->writeGeqSlot(2, stored)).ok());
  EXPECT_EQ(g.h.pedal->geqPayload(), live) << "storing another slot leaves the live EQ";

  // The recall does two things in order: the live EQ goes into slot 0, which is being left, and
  // then slot 2 becomes the live one. Without the first step the edits made by the 11 3A write
  // would be lost.
  ASSERT_TRUE(g.runNow(g.ops->recallGeqSlot(2)).ok());
  EXPECT_EQ(g.h.pedal->geqPayload(), stored);
  EXPECT_EQ(g.runNow(g.ops->readGeqSlotsInfo())->active, 2);
  EXPECT_EQ(g.runNow(g.ops->readGeqSlot(0))->raw, live);

  // A store into the active slot is the live EQ itself.
  ASSERT_TRUE(g.runNow(g.ops->writeGeqSlot(2, live)).ok());
  EXPECT_EQ(g.h.pedal->geqPayload(), live);
  // The payload has its full ten bytes after the slot number, so the refusal comes from its
  // content, the model byte 63, and not from its length.
  EXPECT_EQ(g.h.reply(hexBytes("11 18 01 01 01 63 00 00 00 00 00 00 00 00")), hexBytes("14 08 02"))
      << "an invalid payload";
}

TEST(MockQorPedalGeqSlotWrites, ARecallOnThePedalItself) {
  OpsOnMockPedal g(V::qor104);
  g.h.heard.clear();
  // Slots run from 0 to 3, so these two lie just outside at either end. Both are ignored silently,
  // with neither a change of slot nor a message.
  g.h.pedal->pedalRecallGeqSlot(4);
  g.h.pedal->pedalRecallGeqSlot(-1);
  g.h.clock->advance(10ms);
  EXPECT_TRUE(g.h.heard.empty());
  EXPECT_EQ(g.h.pedal->geqActiveSlot(), 0) << "index 4 is no slot";
  g.h.pedal->pedalRecallGeqSlot(3);
  g.h.clock->advance(10ms);
  EXPECT_EQ(g.h.pedal->geqActiveSlot(), 3);
  ASSERT_EQ(g.h.heard.size(), 1u) << "the slot table is pushed";
  EXPECT_EQ(parseQorGeqSlotsInfo(g.h.heard[0].message).active, 3);

  OpsOnMockPedal quiet(V::qor104, [](MockQorPedal& p) { withoutCaps(p, 0x4000000); });
  // The state push bit governs the message alone: the recall itself still takes place. An app
  // connected to such a pedal has to read the slot table to notice the change.
  quiet.h.pedal->pedalRecallGeqSlot(1);
  quiet.h.clock->advance(10ms);
  EXPECT_EQ(quiet.h.pedal->geqActiveSlot(), 1);
  EXPECT_TRUE(quiet.h.heard.empty()) << "no push without state pushes";

  OpsOnMockPedal old(V::qor102);
  // A variant without Global EQ slots ignores the recall even though 2 is a valid slot number
  // elsewhere, so the active slot stays at 0.
  old.h.pedal->pedalRecallGeqSlot(2);
  EXPECT_EQ(old.h.pedal->geqActiveSlot(), 0) << "without the slots";
}

}  // namespace
}  // namespace zumbralo
