/*
 * Checks the bytes and the decisions behind the pedal's readouts: battery, DSP load, stomp groups,
 * tap tempo and the feature gates. The codec tests build a reply from a filled struct, compare it
 * with literal hex, then parse it back, so builder and parser are held to fixed bytes and not just
 * to each other. Bad input shows in three ways: reply parsers throw FormatError, write builders
 * throw RangeError, and push parsers return no value. The later tests feed readings and capability
 * bits into the functions that choose looks, warnings and modes.
 */
#include "zumbralo/qor/qor_readouts.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/qor/qor_test_bytes.h"

namespace zumbralo {
namespace {

using testing::hexBytes;
using testing::spacedHex;

// Turns the outcome into text, so one table column can hold refusals and "(parsed)" alike. Just
// FormatError is caught; another exception type escapes to the test.
template <typename Parse>
std::string formatErrorOf(Parse parse, const Bytes& reply) {
  try {
    (void)parse(reply);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "(parsed)";
}

// Returns an optional because the feature functions take one, with no value meaning that no info
// was read. The version is plain Qor text, so a NAM case has to set caps2 or the version itself.
// Settings are pairs of id and value, such as {6, 1}.
std::optional<QorInfo> infoWith(std::uint32_t caps, std::vector<std::pair<int, int>> settings = {}) {
  QorInfo info;
  info.version = "Qor1.0";
  info.caps = caps;
  info.settings = std::move(settings);
  return info;
}

// ---- refusals of every reply ----

TEST(QorReadoutReplies, RefusalsNameTheReply) {
  struct Case {
    // The void signature drops the result, which lets parsers with different return types share
    // the table.
    std::function<void(const Bytes&)> parse;
    const char* reply;
    const char* error;
  };
  // A reply that is one byte short and a wrong head give the same "not a ..." text, while the
  // version has its own. The battery parser differs from the others: it refuses version 0 but
  // reads version 7, where the other three accept 1 alone.
  const Case cases[] = {
      {parseQorBattery, "12 2D 01 01 74 0E 00 FF 00 00 D4", "not a 12 2D reply"},
      {parseQorBattery, "12 2E 01 01 74 0E 00 FF 00 00 D4 0D", "not a 12 2D reply"},
      {parseQorBattery, "12 2D 00 01 74 0E 00 FF 00 00 D4 0D", "12 2D protocol version 0 not supported"},
      {parseQorBattery, "12 2D 07 01 74 0E 00 FF 00 00 D4 0D", "(parsed)"},
      {parseQorDspLoad, "12 2B 01 03 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00", "not a 12 2B reply"},
      {parseQorDspLoad, "12 2B 02 03 32 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       "12 2B protocol version 2 not supported (this app knows 1)"},
      {parseQorStompInfo, "12 2E 01 01 00 50 51 09 04 00 80", "not a 12 2E reply"},
      {parseQorStompInfo, "12 2E 00 01 00 50 51 09 04 00 80 00",
       "12 2E protocol version 0 not supported (this app knows 1)"},
      {parseQorTapInfo, "12 2C 01 00 78 00 F4 01 1A 00 00 00 00", "not a 12 2C reply"},
      {parseQorTapInfo, "11 2C 01 00 78 00 F4 01 1A 00 00 00 00 00", "not a 12 2C reply"},
      {parseQorTapInfo, "12 2C 03 00 78 00 F4 01 1A 00 00 00 00 00",
       "12 2C protocol version 3 not supported (this app knows 1)"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatErrorOf(c.parse, hexBytes(c.reply)), c.error) << c.reply;
}

// ---- battery ----

QorBattery batteryOf(int flags, int mv, QorCharge charge, int level, int bars, int emptyMv = 3540) {
  QorBattery battery;
  battery.flags = flags;
  battery.millivolts = mv;
  battery.charge = charge;
  battery.level = level;
  // Keeps the pair consistent: without a level the maximum is 0 too, which is what the "level
  // 255/0" text further down shows.
  battery.levelMax = level == QorBattery::kNoLevel ? 0 : 4;
  battery.bars = bars;
  battery.emptyMillivolts = emptyMv;
  return battery;
}

TEST(QorBatteryCodec, RoundTripsAndHasTheDocumentedLayout) {
  const QorBattery battery = batteryOf(0x09, 3700, QorCharge::full, 3, 3, 3540);
  // After the version come flags 09, the millivolts low byte first (74 0E is 0x0E74 = 3700),
  // charge, level, level maximum, bars, and the empty voltage (D4 0D is 3540).
  EXPECT_EQ(spacedHex(buildQorBatteryReply(battery)), "12 2D 01 09 74 0E 02 03 04 03 D4 0D");
  // These readings take the 16-bit voltages to 0 and 65535 and include a charge of unknown, which
  // has to survive the trip as well.
  for (const QorBattery& b : {battery, batteryOf(1, 4200, QorCharge::charging, 255, 0),
                              batteryOf(0xF5, 0, QorCharge::none, 0, 9, 0), batteryOf(0, 65535, QorCharge::unknown, 1, 1)}) {
    EXPECT_EQ(parseQorBattery(buildQorBatteryReply(b)), b) << b.toString();
  }
  // Charge byte 07 has no meaning to the parser and becomes unknown. The raw 07 is not kept, so
  // building again writes FF. The thirteenth byte, 99, is ignored, so longer replies still parse.
  const QorBattery unknown = parseQorBattery(hexBytes("12 2D 01 01 74 0E 07 FF 00 00 D4 0D 99"));
  EXPECT_EQ(unknown.charge, QorCharge::unknown);
  EXPECT_EQ(unknown.look(), QorBatteryLook::charging);
  EXPECT_EQ(buildQorBatteryReply(unknown)[6], 0xFF);
  EXPECT_EQ(unknown.toString(), "QorBattery(3700 mV, QorCharge.unknown, level 255/0, bars 0, flags 1)");
}

TEST(QorBatteryLooks, BarsComeFromTheLevelOrTheVoltage) {
  EXPECT_EQ(batteryOf(1, 3700, QorCharge::none, 255, 0).shownBars(), 2);
  // By voltage 3000 mV would be 0 bars. Because a level is present the voltage is not asked, and a
  // bars field of 7 shows as 4, the top of the scale.
  EXPECT_EQ(batteryOf(1, 3000, QorCharge::none, 3, 7).shownBars(), 4);
  // Each limit belongs to the higher step: 3539 mV gives 0 bars and 3540 gives 1, 3899 gives 3 and
  // 3900 gives 4.
  for (const auto& [mv, bars] : std::vector<std::pair<int, int>>{{3539, 0}, {3540, 1}, {3620, 2}, {3899, 3}, {3900, 4}}) {
    EXPECT_EQ(qorBatteryBarsFromMv(mv), bars) << mv;
  }
  struct Case {
    QorBattery battery;
    QorBatteryLook look;
    const char* tooltip;
  };
  // The rows fix which rule wins. Flags without bit 0 hide the battery whatever the voltage.
  // Charging at 3000 mV is shown as charging, not low. A reported level also beats the empty
  // limit: 3000 mV with level 2 stays at bars. Bit 3 adds the "Batt Only" text to the bars look,
  // but not to a full battery on USB.
  const Case cases[] = {
      {batteryOf(0, 3700, QorCharge::none, 255, 0), QorBatteryLook::hidden, ""},
      {batteryOf(1, 3400, QorCharge::none, 255, 0, 3540), QorBatteryLook::low,
       "Battery empty (below 3.54 V): charge the pedal"},
      {batteryOf(5, 3800, QorCharge::none, 255, 0, 3505), QorBatteryLook::low,
       "Battery empty (below 3.50 V): charge the pedal"},  // 3.505 lies below the tie
      {batteryOf(1, 3600, QorCharge::none, 255, 0), QorBatteryLook::bars, "Battery low: 1 of 4 \xC2\xB7 3.60 V"},
      {batteryOf(9, 3950, QorCharge::none, 255, 0), QorBatteryLook::bars,
       "Battery: 4 of 4 \xC2\xB7 3.95 V \xC2\xB7 Batt Only: not charging from USB"},
      {batteryOf(9, 3000, QorCharge::none, 2, 2), QorBatteryLook::bars,
       "Battery: 2 of 4 \xC2\xB7 3.00 V \xC2\xB7 Batt Only: not charging from USB"},
      {batteryOf(1, 3000, QorCharge::charging, 255, 0), QorBatteryLook::charging, "Charging (USB power)"},
      {batteryOf(9, 4100, QorCharge::full, 255, 0), QorBatteryLook::full, "Charged (on USB power)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.battery.toString());
    EXPECT_EQ(c.battery.look(), c.look) << name(c.battery.look());
    EXPECT_EQ(c.battery.tooltip(), c.tooltip);
  }
  // Rounding works on the double, not on the whole millivolts: 3705 goes up here while 3505 in the
  // table goes down to 3.50. Half-up on the integer would turn the latter into 3.51.
  EXPECT_EQ(batteryOf(1, 3705, QorCharge::none, 255, 0).volts(), "3.71 V");
}

// ---- DSP load ----

TEST(QorDspLoadCodec, RoundTripsWithItsFloatsAndAMissingPercent) {
  QorDspLoad load;
  load.flags = 0x07;
  load.percent = 91;
  load.counter = 0xA1B2C3D4;
  // These four loads are exact in single precision, so the parsed struct can be compared with ==.
  // A value like 0.1 would come back changed.
  load.m4 = 0.5;
  load.cop = 0.25;
  load.m4Max = 1.0;
  load.copMax = 0.75;
  const Bytes reply = buildQorDspLoadReply(load);
  // Byte 3 holds the flags and byte 4 the percent (5B is 91). The counter follows from byte 6, low
  // byte first, then four floats in the order m4, cop, m4Max, copMax.
  EXPECT_EQ(spacedHex(reply),
            "12 2B 01 07 5B 00 D4 C3 B2 A1 00 00 00 3F 00 00 80 3E 00 00 80 3F 00 00 40 3F");
  EXPECT_EQ(parseQorDspLoad(reply), load);
  // A missing percent travels as FF and reads back as no value, which keeps it apart from a true 0
  // percent.
  load.percent.reset();
  EXPECT_EQ(buildQorDspLoadReply(load)[4], 0xFF);
  EXPECT_EQ(parseQorDspLoad(buildQorDspLoadReply(load)), load);

  // The percentages are scaled by 250000 / 278639, so a load of 0.278639 comes out as exactly a
  // quarter. The cop load of 0.25 gets the same factor and lands near 22.4.
  load.m4 = 0.278639;
  EXPECT_NEAR(load.m4Percent(), 25.0, 1e-9);
  EXPECT_NEAR(load.copPercent(), 0.25 * 250000 / 278639 * 100, 1e-9);
}

TEST(QorDspWarning, TurnsOnAbove86AndStaysOnAbove84WhileTheReadingIsValidAndLive) {
  QorDspLoad load;
  load.flags = 0x03;
  bool on = false;
  std::vector<bool> seen;
  // Each answer is fed into the next call, so the order of the readings matters: 86 does not start
  // the warning, 87 does, 85 holds it because it was already on, and 84 ends it.
  for (const int percent : {86, 87, 85, 84}) {
    load.percent = percent;
    on = qorDspWarnNext(on, load);
    seen.push_back(on);
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, false}));

  load.percent = 99;
  // A reading that cannot be judged keeps the previous answer, in either direction. With 99
  // percent a stale reading neither starts the warning nor ends one. Judging takes bit 0 (valid),
  // a live mark in bit 1 or bit 3, and a percent that is present.
  QorDspLoad stale = load;
  stale.flags = 0x01;  // valid but not live
  EXPECT_FALSE(qorDspWarnNext(false, stale));
  EXPECT_TRUE(qorDspWarnNext(true, stale));
  QorDspLoad invalid = load;
  invalid.flags = 0x0A;  // live, percent not valid
  EXPECT_FALSE(qorDspWarnNext(false, invalid));
  QorDspLoad missing = load;
  missing.percent.reset();
  EXPECT_TRUE(qorDspWarnNext(true, missing));
  QorDspLoad bit3 = load;
  bit3.flags = 0x09;
  EXPECT_TRUE(qorDspWarnNext(false, bit3)) << "bit 3 also marks a live reading";
}

// ---- stomp ----

TEST(QorStompCodec, RoundTripsAndTellsTheGroups) {
  QorStompInfo info;
  info.mode = 2;
  info.status = 0x06;
  info.byte5 = 80;
  info.byte6 = 81;
  info.capacity = 3;
  info.fs1Mask = 0x0104;
  info.fs2Mask = 0x0080;
  const Bytes reply = buildQorStompInfoReply(info);
  // Both masks are 16 bits, low byte first: 04 01 is 0x0104 and 80 00 is 0x0080. The capacity, 03,
  // stands just before them.
  EXPECT_EQ(spacedHex(reply), "12 2E 01 02 06 50 51 03 04 01 80 00");
  EXPECT_EQ(parseQorStompInfo(reply), info);
  EXPECT_FALSE(info.groupOn(0));
  EXPECT_TRUE(info.groupOn(1));
  EXPECT_TRUE(info.groupOn(5)) << "any footswitch but the first is FS2";
}

TEST(QorStompMasks, NamesValidityAndTheDefaults) {
  EXPECT_EQ(qorStompMaskNames(0), "-");
  // Bit 0 is NR and bit 2 is DRV, so 5 names both. Names are joined in bit order, and nine modules
  // fill the mask up to 0x1FF.
  EXPECT_EQ(qorStompMaskNames(5), "NR+DRV");
  EXPECT_EQ(qorStompMaskNames(0x1FF), "NR+FX1+DRV+AMP+IR+EQ+FX2+DLY+RVB");
  // An invalid mask becomes 0 and is never trimmed to fit. The second argument limits how many
  // modules a group may hold: 0b10101 has three bits, so it fails at 2 and passes unchanged at 3.
  EXPECT_EQ(qorStompMaskValid(512, 9), 0);
  EXPECT_EQ(qorStompMaskValid(-1, 9), 0);
  EXPECT_EQ(qorStompMaskValid(0b10101, 2), 0);
  EXPECT_EQ(qorStompMaskValid(0b10101, 3), 0b10101);
  // The defaults are 4 (DRV) for the first switch and 128 (DLY) for the second. They step in just
  // when both masks come out as 0 and the last argument permits them. One usable group is enough
  // to keep the other empty, as the 512 and 3 case shows.
  EXPECT_EQ(qorStompEffective(0, 0, 9), (QorStompMasks{4, 128, true}));
  EXPECT_EQ(qorStompEffective(0, 0, 9, false), (QorStompMasks{0, 0, false}));
  EXPECT_EQ(qorStompEffective(512, 7, 2), (QorStompMasks{4, 128, true})) << "both invalid: the defaults";
  EXPECT_EQ(qorStompEffective(512, 3, 2), (QorStompMasks{0, 3, false}));
}

TEST(QorStompWrites, RangesAreCheckedBeforeAnythingIsBuilt) {
  EXPECT_EQ(qorStompFsWrite(1, 8, true), hexBytes("11 4D 01 08 01"));
  EXPECT_EQ(qorStompFsWrite(0, 0, false), hexBytes("11 4D 00 00 00"));
  // Each builder is wrapped in a call, because the exception has to be thrown inside the try below
  // and not while the table is being filled.
  const std::pair<std::function<Bytes()>, const char*> refused[] = {
      {[] { return qorStompFsWrite(2, 0, true); }, "fs: 2 is outside 0..1"},
      {[] { return qorStompFsWrite(-1, 0, true); }, "fs: -1 is outside 0..1"},
      {[] { return qorStompFsWrite(0, 9, true); }, "module: 9 is outside 0..8"},
      {[] { return qorTapSetBpmWrite(39); }, "bpm: 39 is outside 40..260"},
      {[] { return qorTapSetBpmWrite(261); }, "bpm: 261 is outside 40..260"},
  };
  for (const auto& [build, error] : refused) {
    try {
      (void)build();
      ADD_FAILURE() << "built: " << error;
    } catch (const RangeError& e) {
      EXPECT_EQ(std::string(e.what()), error);
    }
  }
  // The tempo is sent low byte first: 260 is 0x0104, hence 04 01.
  EXPECT_EQ(qorTapSetBpmWrite(260), hexBytes("11 2C 04 01"));
  EXPECT_EQ(qorTapWrite(), hexBytes("11 2D"));
}

TEST(QorPushes, OnlyTheirOwnMessagesParse) {
  // A state byte of 02 reads as on, so on is not limited to 01, and the extra FF is ignored. A
  // push that is too short or has another head gives no value instead of an exception.
  EXPECT_EQ(parseQorStompFsPush(hexBytes("12 4D 01 07 02 FF")), (QorStompFsPush{1, 7, true}));
  EXPECT_EQ(parseQorStompFsPush(buildQorStompFsPush(0, 3)), (QorStompFsPush{0, 3, false}));
  EXPECT_EQ(parseQorStompFsPush(hexBytes("12 4D 01 07")), std::nullopt);
  EXPECT_EQ(parseQorStompFsPush(hexBytes("12 48 01 07 01")), std::nullopt);

  // The builder takes an index and a value and fills in 7 as the first field itself. Both integers
  // take four bytes, low byte first, and the float closes the fourteen bytes.
  const Bytes push = buildParamNotify(3, 0.5);
  EXPECT_EQ(spacedHex(push), "12 48 07 00 00 00 03 00 00 00 00 00 00 3F");
  EXPECT_EQ(parseParamNotify(push), (QorParamNotify{7, 3, 0.5}));
  EXPECT_EQ(parseParamNotify(hexBytes("12 48 02 00 00 00 01 00 00 00 00 00 80 BF 00")), (QorParamNotify{2, 1, -1.0}));
  EXPECT_EQ(parseParamNotify(Bytes(push.begin(), push.end() - 1)), std::nullopt);
  EXPECT_EQ(parseParamNotify(hexBytes("12 4D 07 00 00 00 03 00 00 00 00 00 00 3F")), std::nullopt);
}

// ---- tap tempo ----

TEST(QorTapInfoCodec, TheReplyLengthTellsWhichFieldsArePresent) {
  const QorTapInfo short14 = parseQorTapInfo(hexBytes("12 2C 01 01 78 00 F4 01 1A 03 05 00 00 00"));
  EXPECT_EQ(short14.bpm, 120);
  EXPECT_EQ(short14.delayMs, 500);
  EXPECT_EQ(short14.lastTapIntervals, 3);
  EXPECT_EQ(short14.changeCount, 5u);
  // The || chain tests whether the optionals are present, not what they hold, so a field wrongly
  // read as 0 would fail here too.
  EXPECT_FALSE(short14.scope || short14.division || short14.byte16 || short14.presetBpm || short14.syncNote ||
               short14.syncFlags);

  // Twenty bytes: the fields up to the preset tempo (64 00 is 100) are read, but the two sync
  // fields need 21, so the trailing AA must not end up in syncNote. FF in byte 16 means no value.
  const QorTapInfo v2 = parseQorTapInfo(hexBytes("12 2C 01 00 78 00 F4 01 1A 00 00 00 00 00 01 05 FF 64 00 AA"));
  EXPECT_EQ(v2.scope, 1);
  EXPECT_EQ(v2.division, 5);
  EXPECT_EQ(v2.byte16, std::nullopt);
  EXPECT_EQ(v2.presetBpm, 100);
  EXPECT_FALSE(v2.syncNote || v2.syncFlags) << "20 bytes carry no sync fields";

  const QorTapInfo v3 = parseQorTapInfo(hexBytes("12 2C 01 00 78 00 F4 01 1A 00 00 00 00 00 00 02 FF 78 00 07 02"));
  EXPECT_EQ(v3.syncNote, 7);
  EXPECT_EQ(v3.syncFlags, 2);
  EXPECT_EQ(v3.dlySyncedNote(), 7);
}

TEST(QorTapInfoCodec, TheBuilderWritesTheFormOfItsFieldsAndTheSyncedNotesDivision) {
  QorTapInfo base;
  base.flags = 3;
  base.bpm = 120;
  base.delayMs = 500;
  base.byte8 = 26;
  base.changeCount = 9;
  EXPECT_EQ(spacedHex(buildQorTapInfoReply(base)), "12 2C 01 03 78 00 F4 01 1A 00 09 00 00 00");

  QorTapInfo v2 = base;
  // Setting these fields is enough to make the builder choose the 19-byte form instead of the
  // 14-byte one.
  v2.scope = 1;
  v2.division = 3;
  EXPECT_EQ(spacedHex(buildQorTapInfoReply(v2)), "12 2C 01 03 78 00 F4 01 1A 00 09 00 00 00 01 03 FF 78 00")
      << "no preset tempo: the tempo; no byte 16: nothing";

  struct Case {
    std::optional<int> note;
    int flags;
    const char* tail;
  };
  // The division comes from the note just when bit 1 of the sync flags is set, so flags 2 and 3
  // follow the tempo and 1 does not. A note without a division, or none at all, yields FF. The
  // division of 6 set below must not show in any row.
  const Case cases[] = {
      {7, 2, "00 02 FF 78 00 07 02"},         // 1/8 followed: division 2
      {1, 3, "00 03 FF 78 00 01 03"},         // 1/2: division 3
      {0, 2, "00 FF FF 78 00 00 02"},         // 1/1 has no division
      {7, 1, "00 FF FF 78 00 07 01"},         // not following the tempo
      {std::nullopt, 2, "00 FF FF 78 00 FF 02"},
      {11, 2, "00 FF FF 78 00 0B 02"},
  };
  for (const Case& c : cases) {
    QorTapInfo v3 = base;
    v3.division = 6;  // replaced by the synced note's division
    v3.syncNote = c.note;
    v3.syncFlags = c.flags;
    EXPECT_EQ(spacedHex(buildQorTapInfoReply(v3)), std::string("12 2C 01 03 78 00 F4 01 1A 00 09 00 00 00 ") + c.tail);
  }
}

TEST(QorTapInfoCodec, ConsistentValuesRoundTrip) {
  QorTapInfo base;
  base.bpm = 260;
  base.delayMs = 2000;
  base.lastTapIntervals = 4;
  base.changeCount = 0xFFFFFFFF;
  // Each gap the builder would fill has to be filled here, or the comparison fails: a missing
  // scope is written as 0 and a missing preset tempo as the current one.
  QorTapInfo v2 = base;
  v2.scope = 0;
  v2.division = 8;
  v2.byte16 = 4;
  v2.presetBpm = 40;
  QorTapInfo v3 = v2;
  // Has to be the division the builder derives from note 10 with following on (flags 7 include bit
  // 1). Another number would be replaced and break the round trip.
  v3.division = 4;
  v3.byte16.reset();
  v3.syncNote = 10;
  v3.syncFlags = 7;
  for (const QorTapInfo& info : {base, v2, v3}) {
    EXPECT_EQ(parseQorTapInfo(buildQorTapInfoReply(info)), info) << spacedHex(buildQorTapInfoReply(info));
  }
}

// ---- features ----

TEST(QorReadoutFeatures, EachReadsItsBit) {
  const std::optional<QorInfo> none;
  EXPECT_FALSE(qorSupportsDspLoad(none));
  EXPECT_FALSE(qorSupportsStomp(none));
  EXPECT_FALSE(qorSupportsTapTempo(none));
  EXPECT_FALSE(qorStompModeOn(none));
  EXPECT_TRUE(qorStompHasDefaults(none)) << "without an info the groups are the firmware's defaults";

  EXPECT_TRUE(qorSupportsDspLoad(infoWith(0x100)));
  EXPECT_TRUE(qorSupportsTapTempo(infoWith(0x200)));
  std::optional<QorInfo> nam = infoWith(0x200);
  nam->caps2 = 0x1000;
  EXPECT_FALSE(qorSupportsTapTempo(nam)) << "the NAM edition has no tap tempo";
  nam->caps2 = 0;
  nam->version = "CV-NAM1.0";
  EXPECT_FALSE(qorSupportsTapTempo(nam)) << "a NAM build known by its version text alone";
  // STOMP mode needs both the capability bit 0x400 and setting 6 at value 1. Value 2, a setting
  // that is not listed, or a missing bit each turn it off.
  EXPECT_TRUE(qorStompModeOn(infoWith(0x400, {{6, 1}})));
  EXPECT_FALSE(qorStompModeOn(infoWith(0x400, {{6, 2}})));
  EXPECT_FALSE(qorStompModeOn(infoWith(0x400)));
  EXPECT_FALSE(qorStompModeOn(infoWith(0, {{6, 1}})));
  EXPECT_TRUE(qorStompHasDefaults(infoWith(0x400)));
  EXPECT_FALSE(qorStompHasDefaults(infoWith(0x8000)));
}

TEST(QorReadoutModes, SceneModeAndTheTempoScope) {
  EXPECT_TRUE(qorSceneModeOn(true, infoWith(0x400, {{6, 2}})));
  EXPECT_FALSE(qorSceneModeOn(true, infoWith(0x400, {{6, 1}}))) << "STOMP is not SCENE";
  EXPECT_FALSE(qorSceneModeOn(false, infoWith(0x400, {{6, 2}}))) << "no scenes on this firmware";
  EXPECT_FALSE(qorSceneModeOn(true, std::nullopt));

  // The tempo scope is setting 22.
  struct Case {
    const char* what;
    bool tempoV2;
    std::optional<QorInfo> info;
    std::optional<int> scope;
  };
  // No scope and scope 0 are different answers: a listed setting other than 1 means per preset,
  // while an unlisted one means that nothing is known.
  for (const Case& c : {
           Case{"global", true, infoWith(0, {{22, 1}}), 1},
           Case{"per preset", true, infoWith(0, {{22, 0}}), 0},
           Case{"any other value counts as per preset", true, infoWith(0, {{22, 7}}), 0},
           Case{"the info does not list it", true, infoWith(0), std::nullopt},
           Case{"no tempo-v2 feature", false, infoWith(0, {{22, 1}}), std::nullopt},
           Case{"no info", true, std::nullopt, std::nullopt},
       }) {
    EXPECT_EQ(qorTempoScopeOf(c.tempoV2, c.info), c.scope) << c.what;
  }

  // The setting acts as a gate first: without it the answer is false even if the reading says
  // global. Once it is present, the reading's scope overrules it both ways, and the setting's own
  // value counts just when the reading has none.
  QorTapInfo reportsGlobal;
  reportsGlobal.scope = 1;
  QorTapInfo reportsPreset;
  reportsPreset.scope = 0;
  const QorTapInfo reportsNothing;
  EXPECT_FALSE(qorTempoGlobalOf(std::nullopt, reportsGlobal)) << "without the setting the tempo is never global";
  EXPECT_TRUE(qorTempoGlobalOf(1, std::nullopt)) << "the setting, before any reading";
  EXPECT_TRUE(qorTempoGlobalOf(1, reportsNothing)) << "the setting, when the reading has no scope";
  EXPECT_FALSE(qorTempoGlobalOf(1, reportsPreset)) << "the reading's scope wins";
  EXPECT_TRUE(qorTempoGlobalOf(0, reportsGlobal));
}

}  // namespace
}  // namespace zumbralo
