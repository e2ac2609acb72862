// Which reads the virtual pedal answers on which firmware, and what it puts into the replies.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/qor/demo/mock_pedal_harness.h"
#include "zumbralo/protocol/crc.h"
#include "zumbralo/qor/qor_backup_replies.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/qor_preset_order.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using testing::hexBytes;
using testing::PedalHarness;
using testing::slotRename;
using testing::slotUpload;
using testing::spacedHex;

// Listens for 50 ms and counts whatever comes back as an answer, a refusal such as 14 08 02
// included. False therefore means silence: the pedal ignored the read and did not even turn it
// down.
bool answers(PedalHarness& h, const char* read) { return !h.exchange(hexBytes(read), 50ms).empty(); }

TEST(MockQorPedalReads, TheStockPedalAnswersOnlyTheStockReads) {
  PedalHarness h(QorMockVariant::stock);
  for (const char* read : {"12 20", "12 24", "12 30"}) EXPECT_TRUE(answers(h, read)) << read;
  // Reads that take arguments are sent with them, since a cut one can go unanswered elsewhere too
  // (12 38 01 00 is silent on qor15) and its silence would prove nothing here.
  for (const char* read : {"12 2A", "12 28", "12 29", "12 2B", "12 2E", "12 32", "12 33", "12 37", "12 3A", "12 2D",
                           "12 3F", "12 2C", "12 39", "12 3C", "12 3D", "12 38 01 00 00", "12 34 00", "12 18 00",
                           "12 25 00 00 00 00", "12 77"}) {
    EXPECT_FALSE(answers(h, read)) << read;
  }
  EXPECT_EQ(h.reply(hexBytes("12 30")), hexBytes("12 30 00 00 00 00"));
}

TEST(MockQorPedalReads, StockNamesCarryFiveSlotsCutToFifteenCharacters) {
  PedalHarness h(QorMockVariant::qor15);
  // The setters count slots from 0: the long name goes to slot 1, and slot 2 becomes unused.
  h.pedal->setSlotName(QorKind::ir, 0, "Twenty characters!!!");
  h.pedal->setSlotUsed(QorKind::ir, 1, false);
  const Bytes reply = h.reply(hexBytes("12 20")).value();
  // Two bytes of code, five slot flags and five names of 16 bytes: 2 + 5 + 5 * 16 = 87.
  ASSERT_EQ(reply.size(), 87u);
  // The flags are the inverse of use: 01 stands for the slot just marked unused, 00 for the other
  // four.
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 7), hexBytes("12 20 00 01 00 00 00"));
  const std::string first(reply.begin() + 7, reply.begin() + 23);
  EXPECT_EQ(first, std::string("Twenty characte") + '\0');
  const std::vector<QorStockName> names = QorProtocol::parseStockNames(reply, 0x20);
  EXPECT_EQ(names[4].name, "Mock IR 5");
}

TEST(MockQorPedalReads, LongNamesCarryAllTenSlotsAndTheSeededNames) {
  PedalHarness h(QorMockVariant::qor15);
  const Bytes ir = h.reply(hexBytes("12 28")).value();
  // Four header bytes, then ten entries of 32 bytes, 324 in all. The last header byte, 0A, equals
  // the number of entries.
  ASSERT_EQ(ir.size(), 4u + 10 * 32);
  EXPECT_EQ(Bytes(ir.begin(), ir.begin() + 4), hexBytes("12 28 01 0A"));
  // Slots count from 1 here, so slot 7 starts at 4 + 32 * 6 = 196. The first byte of an entry is a
  // number of its own and the other 31 hold the name, which ends at the first zero. A name without
  // a zero among them would make find return npos and resize throw.
  const auto entry = [&](const Bytes& reply, int slot) {
    const auto at = reply.begin() + 4 + 32 * (slot - 1);
    std::string name(at + 1, at + 32);
    name.resize(name.find('\0'));
    return std::pair<int, std::string>{*at, name};
  };
  EXPECT_EQ(entry(ir, 7), (std::pair<int, std::string>{1, "Granite Quad 4x12 Bright Room"}));
  EXPECT_EQ(entry(ir, 10), (std::pair<int, std::string>{0, "Mock IR 10"}));
  const Bytes clone = h.reply(hexBytes("12 29")).value();
  EXPECT_EQ(entry(clone, 4), (std::pair<int, std::string>{1, "Copper Crown Stack Hot Room 4"}));
  // At 29 characters the seeded names are too long for the fifteen of the short form but fit the
  // 31 name bytes of the long one. slotName counts from 0, so 6 is slot 7.
  EXPECT_EQ(h.pedal->slotName(QorKind::ir, 6).size(), 29u);
  EXPECT_EQ(h.pedal->slotName(QorKind::clone, 3).size(), 29u);

  const Bytes stock = h.reply(hexBytes("12 24")).value();
  // Slot 4 lies behind seven header bytes and three names of 16 bytes, at bytes 55 to 70.
  const std::string stockNames(stock.begin() + 7 + 3 * 16, stock.begin() + 7 + 4 * 16);
  EXPECT_EQ(stockNames, std::string("Copper Crown St") + '\0') << "a short-name read cuts the seeded name";
}

TEST(MockQorPedalReads, TheInfoShowsTheBrightnessAndTheActiveScene) {
  PedalHarness h(QorMockVariant::qor15);
  Bytes brightness = hexBytes("11 11 03 02 00 00");
  const Bytes value = QorProtocol::u32(40);
  brightness.insert(brightness.end(), value.begin(), value.end());
  h.exchange(brightness);
  const QorInfo shown = parseQorInfo(h.reply(hexBytes("12 2A")).value());
  EXPECT_EQ(shown.setting(2), 40);
  // No scene has been selected on this pedal, so the setting that carries the active scene shows
  // 0, the base.
  EXPECT_EQ(shown.setting(16), 0);
  // The write shows in the reply alone: the pedal's own info still holds 100. Putting 100 back
  // into what was read must give that info again, which also proves that no other setting differs.
  EXPECT_EQ(shown.withSetting(2, 100), *h.pedal->info());
}

TEST(MockQorPedalReads, SceneReadsAnswerOnTheFamilysOwnCodes) {
  struct Case {
    QorMockVariant variant;
    std::vector<const char*> answered;
    std::vector<const char*> silent;
  };
  // The scene reads come in two sets of codes, 12 36 with 12 35 and 12 33 with 12 34, while 12 32
  // is common to the three pedals. Each pedal must stay silent on the other set.
  const Case cases[] = {
      {QorMockVariant::torvane2Qor15, {"12 36", "12 35 00", "12 32"}, {"12 33", "12 34 00"}},
      {QorMockVariant::qor15, {"12 33", "12 34 00", "12 32"}, {"12 36", "12 35 00"}},
      {QorMockVariant::emberCrateQor15, {"12 33", "12 34 00", "12 32"}, {"12 36", "12 35 00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.variant));
    PedalHarness h(c.variant);
    for (const char* read : c.answered) EXPECT_TRUE(answers(h, read)) << read;
    for (const char* read : c.silent) EXPECT_FALSE(answers(h, read)) << read;
  }
  PedalHarness h(QorMockVariant::qor15);
  EXPECT_EQ(h.reply(hexBytes("12 34 00")), hexBytes("12 34 00 53 43 01 00 08 00 FF FF"));
  // 0x64 is 100, one past the last preset, 99. This read is refused with status 2, whereas a
  // preset record read (12 4F) for the same number gets no reply.
  EXPECT_EQ(h.reply(hexBytes("12 34 64")), hexBytes("14 08 02"));
  const QorSceneState state = parseQorSceneState(h.reply(hexBytes("12 32")).value());
  EXPECT_EQ(state.active, 0);
  EXPECT_EQ(state.blockCount, 0);
  // 0x1BD is 1 1011 1101 in binary, one bit per block from block 0 up. Bits 1 and 6 are clear, so
  // those two blocks are off, and 0, 2 to 5, 7 and 8 are on.
  EXPECT_EQ(state.base, 0x1BD) << "scene on/off reports the base block states";
}

TEST(MockQorPedalReads, ThePresetOrderFlagTellsTheIdentity) {
  PedalHarness h(QorMockVariant::qor15);
  const Bytes fresh = h.reply(hexBytes("12 37")).value();
  // Byte 3 is 02 while the presets stand in identity order and 00 once two are swapped. Byte 4 is
  // a CRC-8 over the order itself.
  EXPECT_EQ(Bytes(fresh.begin(), fresh.begin() + 4), hexBytes("12 37 01 02"));
  EXPECT_EQ(fresh[4], qorCrc8(qorOrderIdentity()));
  std::vector<int> next = qorOrderIdentity();
  std::swap(next[10], next[20]);
  // The write carries the CRC of the order it replaces next to the new order, so the current order
  // has to be read first.
  h.exchange(qorOrderWrite(fresh[4], next));
  const Bytes after = h.reply(hexBytes("12 37")).value();
  EXPECT_EQ(after[3], 0x00);
  EXPECT_EQ(parseQorPresetOrder(after).order, next);
}

TEST(MockQorPedalReads, PresetRecordReadsWithinTheHundredPresets) {
  PedalHarness h(QorMockVariant::qor15);
  Bytes write{0x11, 0x4F, 0x02, 0x00, 0x00, 0x00};
  write.resize(496, 0x33);
  h.exchange(write);
  const std::optional<Bytes> read = h.reply(hexBytes("12 4F 02 00 00 00"));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->size(), 2u + 494);
  // The record comes back with FF in the four bytes where the write had its preset index; the
  // filler starts right behind them.
  EXPECT_EQ(Bytes(read->begin(), read->begin() + 7), hexBytes("12 4F FF FF FF FF 33"));
  // Each request fails in its own way: preset 100 is past the last, the second is one byte short,
  // preset 3 is in range but was not written here, and the last has its 1 in the highest index
  // byte, which makes 16777216.
  for (const char* silent : {"12 4F 64 00 00 00", "12 4F 02 00 00", "12 4F 03 00 00 00", "12 4F 00 00 00 01"}) {
    EXPECT_FALSE(answers(h, silent)) << silent;
  }
}

TEST(MockQorPedalReads, SlotReadBackInChunks) {
  PedalHarness h(QorMockVariant::qor15);
  Bytes ir(2048);
  // The bytes count up and wrap at 256, so neighbouring chunks start on different values, chunk 3
  // (byte 1380) with 0x64 and chunk 4 (byte 1840) with 0x30. Data from the wrong offset would
  // show.
  for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = static_cast<std::uint8_t>(i);
  h.exchange(slotUpload(QorKind::ir, 1, "Read Back", ir));
  // The request names kind 1 (IR), slot 0 and chunk 4. It counts slots from 0, so the upload's
  // slot 1 is slot 0 here.
  const Bytes chunk4 = h.reply(hexBytes("12 38 01 00 04")).value();
  // A chunk holds 460 bytes, so chunk 4 starts at 4 * 460 = 1840 and has 2048 - 1840 = 208 bytes
  // left. After the repeated request come status 00 and the length D0 00, which is 208 with the
  // low byte first.
  EXPECT_EQ(Bytes(chunk4.begin(), chunk4.begin() + 8), hexBytes("12 38 01 00 04 00 D0 00"));
  EXPECT_EQ(Bytes(chunk4.begin() + 8, chunk4.end()), Bytes(ir.begin() + 1840, ir.end()));
  // Chunk 5 would start at 2300, past the end: status 04 and length 0. A slot without data, the
  // kind 2 and the slot index 10 give status 02 instead.
  EXPECT_EQ(h.reply(hexBytes("12 38 01 00 05")), hexBytes("12 38 01 00 05 04 00 00"));
  EXPECT_EQ(h.reply(hexBytes("12 38 00 00 00")), hexBytes("12 38 00 00 00 02 00 00")) << "no data in clone slot 1";
  EXPECT_EQ(h.reply(hexBytes("12 38 02 00 00")), hexBytes("12 38 02 00 00 02 00 00"));
  EXPECT_EQ(h.reply(hexBytes("12 38 01 0A 03")), hexBytes("12 38 01 0A 03 02 00 00"));
  EXPECT_FALSE(answers(h, "12 38 01 00"));
}

TEST(MockQorPedalReads, TheEmberCrateAnswersSoundSnareReads) {
  PedalHarness h(QorMockVariant::emberCrateQor);
  h.pedal->setSlotUsed(QorKind::clone, 3, false);
  const Bytes empty = h.reply(hexBytes("12 25 03 00 00 00")).value();
  ASSERT_EQ(empty.size(), 2770u);
  EXPECT_EQ(Bytes(empty.begin() + 6, empty.begin() + 10), hexBytes("03 00 00 0F"));
  EXPECT_EQ(std::string(empty.begin() + 10, empty.begin() + 15), "Empty");
  // An unused slot brings data of its own from byte 74 on. A used slot with no fitting clone has
  // FF from there to the end, 2770 - 74 = 2696 bytes.
  EXPECT_EQ(Bytes(empty.begin() + 74, empty.begin() + 82), hexBytes("F0 32 00 20 5D 0E 00 00"));
  const Bytes used = h.reply(hexBytes("12 25 00 00 00 00")).value();
  EXPECT_EQ(std::string(used.begin() + 10, used.begin() + 22), "Mock Clone 1");
  EXPECT_EQ(Bytes(used.begin() + 74, used.end()), Bytes(2696, 0xFF)) << "a slot without a clone of its size";
  // Slot indices run from 0 to 9, so 0A is past the last one and gets no reply.
  EXPECT_FALSE(answers(h, "12 25 0A 00 00 00"));
  PedalHarness other(QorMockVariant::qor15);
  EXPECT_FALSE(answers(other, "12 25 00 00 00 00"));
}

TEST(MockQorPedalReads, DspLoadFollowsItsCurveAndTheExtraLoad) {
  PedalHarness h(QorMockVariant::qor15);
  std::vector<QorDspLoad> loads;
  for (int i = 0; i < 12; ++i) loads.push_back(parseQorDspLoad(h.reply(hexBytes("12 2B")).value()));
  EXPECT_NEAR(loads[0].m4, 0.7081, 1e-4);
  EXPECT_NEAR(loads[0].cop, 0.3657, 1e-4);
  EXPECT_EQ(loads[0].percent, 64);
  EXPECT_EQ(loads[0].flags, 3);
  EXPECT_EQ(loads[0].counter, 1u);
  EXPECT_LT(loads[4].percent, 85);
  EXPECT_EQ(loads[5].percent, 85);
  // The flags gain bit 0x04 by the time the load reaches 85 percent: 3 at 64 percent, 7 here.
  EXPECT_EQ(loads[5].flags, 7);
  EXPECT_EQ(loads[8].percent, 90);
  EXPECT_EQ(loads[9].percent, 90);
  // Stops at index 8 because the load has levelled off there: replies 8 and 9 both give 90, and a
  // strict rise would fail.
  for (int i = 1; i < 9; ++i) EXPECT_GT(loads[i].percent, loads[i - 1].percent) << i;

  // A fresh pedal is needed, since the first has already moved along its curve and its next reply
  // would not compare with loads[0]. The extra 20 lifts m4 from 0.7081 to 0.8916 and the
  // percentage from 64 to 80, so it is not simply added to the percentage.
  PedalHarness extra(QorMockVariant::qor15);
  extra.pedal->setExtraLoad([] { return 20.0; });
  const QorDspLoad first = parseQorDspLoad(extra.reply(hexBytes("12 2B")).value());
  EXPECT_NEAR(first.m4, 0.8916, 1e-4);
  EXPECT_EQ(first.percent, 80);
}

TEST(MockQorPedalReads, StompInfoReportsTheGroupsAndWhetherTheyAreTheDefaults) {
  PedalHarness withScenes(QorMockVariant::qor15);
  const QorStompInfo own = parseQorStompInfo(withScenes.reply(hexBytes("12 2E")).value());
  // The two pedals differ in the third, seventh and eighth fields: 0, 0 and 0 here, 7, 0x04 and
  // 0x80 on the early firmware.
  EXPECT_EQ(own, (QorStompInfo{1, 0, 0, 80, 81, 9, 0, 0}));
  PedalHarness early(QorMockVariant::qor06);
  const QorStompInfo defaults = parseQorStompInfo(early.reply(hexBytes("12 2E")).value());
  EXPECT_EQ(defaults, (QorStompInfo{1, 0, 7, 80, 81, 9, 0x04, 0x80}));
}

TEST(MockQorPedalReads, TapInfoTakesTheFormOfTheFirmwaresTempoVersion) {
  struct Case {
    QorMockVariant variant;
    std::size_t length;
  };
  for (const Case& c : {Case{QorMockVariant::qor06, 14}, Case{QorMockVariant::qor092, 19},
                        Case{QorMockVariant::qor15, 21}}) {
    SCOPED_TRACE(name(c.variant));
    PedalHarness h(c.variant);
    const Bytes reply = h.reply(hexBytes("12 2C")).value();
    EXPECT_EQ(reply.size(), c.length);
    const QorTapInfo tap = parseQorTapInfo(reply);
    EXPECT_EQ(tap.bpm, 120);
    // One beat at 120 bpm lasts 60000 / 120 = 500 ms. The three reply forms must parse to the same
    // tempo despite their different lengths.
    EXPECT_EQ(tap.delayMs, 500);
    EXPECT_EQ(tap.byte8, 26);
    EXPECT_EQ(tap.flags, 0);
  }
  PedalHarness nam(QorMockVariant::namQor100);
  EXPECT_FALSE(answers(nam, "12 2C")) << "the NAM edition has no tap tempo";
}

TEST(MockQorPedalReads, TunerBatteryAndGlobalEqStartWhereTheFirmwareStarts) {
  PedalHarness cv(QorMockVariant::qor0991);
  const QorTunerReading tuner = parseQorTunerReply(cv.reply(hexBytes("12 3F")).value());
  EXPECT_EQ(tuner.flags, 0);
  EXPECT_EQ(tuner.age, 255);
  EXPECT_EQ(tuner.a4, 440);
  EXPECT_FALSE(tuner.note);
  // Every battery read drains one millivolt.
  const QorBattery battery = parseQorBattery(cv.reply(hexBytes("12 2D")).value());
  // The pedal starts at 3850 and this read has already cost its millivolt. The checks share one
  // reply because a second read would give 3848.
  EXPECT_EQ(battery.millivolts, 3849);
  EXPECT_EQ(battery.level, 3);
  EXPECT_EQ(battery.levelMax, 5);
  EXPECT_EQ(battery.bars, 3);
  EXPECT_EQ(battery.flags, 3);
  EXPECT_EQ(cv.reply(hexBytes("12 3A")), hexBytes("12 3A 00 00 00 00 00 00 00 32 00 64"));

  PedalHarness ec(QorMockVariant::emberCrateQor15);
  EXPECT_EQ(parseQorTunerReply(ec.reply(hexBytes("12 3F")).value()).flags, 0x20) << "the A4 reference is kept";
  const QorBattery charging = parseQorBattery(ec.reply(hexBytes("12 2D")).value());
  EXPECT_EQ(charging.charge, QorCharge::charging);
  EXPECT_EQ(charging.millivolts, 4015) << "charging gains five millivolts a read";

  PedalHarness early(QorMockVariant::qor098);
  EXPECT_FALSE(answers(early, "12 2D")) << "no battery before 0.9.9.1";
}

TEST(MockQorPedalReads, PedalAssignmentsOfStoredPresets) {
  PedalHarness h(QorMockVariant::qor15);
  // 0x3C is preset 60. The fourth byte has bit 0x80 set in the replies about a stored preset and
  // clear in the reply to the bare 12 3D, which names none. Behind it stand four groups of six
  // bytes, each starting with FF.
  EXPECT_EQ(h.reply(hexBytes("12 3D 3C")),
            hexBytes("12 3D 01 85 FF 00 00 00 00 00 FF 00 00 00 00 00 FF 00 00 00 00 00 FF 00 00 00 00 00"));
  EXPECT_EQ(h.reply(hexBytes("12 3D 00")),
            hexBytes("12 3D 01 81 FF 00 00 00 00 00 FF 00 00 00 00 00 FF 00 00 00 00 00 FF 00 00 00 00 00"));
  EXPECT_EQ(h.reply(hexBytes("12 3D 64")), hexBytes("14 08 02"));
  EXPECT_EQ(h.reply(hexBytes("12 3D")),
            hexBytes("12 3D 01 01 FF 00 00 00 00 00 FF 00 00 00 00 00 FF 00 00 00 00 00 FF 00 00 00 00 00"));
}

TEST(MockQorPedalReads, MidiMapReadsAnswerTheEmptyCustomMap) {
  PedalHarness h(QorMockVariant::qor15);
  EXPECT_EQ(h.reply(hexBytes("12 3C 01 00")), hexBytes("12 3C 01 00 00 00 00"));
  EXPECT_EQ(h.reply(hexBytes("12 3C 05 00")), hexBytes("12 3C 05 00 00 00 00"));
  EXPECT_EQ(h.reply(hexBytes("12 39 01 00")), hexBytes("12 39 01 00 00"));
  const Bytes state = h.reply(hexBytes("12 39 00")).value();
  ASSERT_EQ(state.size(), 15u);
  EXPECT_EQ(Bytes(state.begin(), state.begin() + 13), hexBytes("12 39 00 01 00 80 00 40 00 00 00 00 00"));
  // The last two bytes of the state are a CRC-16 over an eight-byte head that is not itself in the
  // reply: the letters CVMM and four more bytes, with no entries behind them. The CRC is sent low
  // byte first.
  const Bytes head = hexBytes("43 56 4D 4D 01 00 00 00");
  const std::uint16_t crc = Crc16Modbus::ofBytes(head);
  EXPECT_EQ(Bytes(state.begin() + 13, state.end()),
            (Bytes{static_cast<std::uint8_t>(crc), static_cast<std::uint8_t>(crc >> 8)}));
  EXPECT_EQ(h.reply(hexBytes("12 3B")), hexBytes("12 3B 01 00 00 00 00 00"));
  PedalHarness early(QorMockVariant::qor09);
  EXPECT_FALSE(answers(early, "12 3C 01 00")) << "no MIDI maps before 0.9.2";
}

}  // namespace
}  // namespace zumbralo
