/*
 * Checks the table of pedal settings and the messages built from it, on plain values without a
 * wire or clock. The table test pins ids, order and ranges. The write test passes in what is known
 * of the firmware, as an optional QorInfo, and expects either the finished message or a RangeError
 * that names the allowed range. Brightness has its own test, because some pedals take it in ten
 * steps and others as a percentage.
 */
#include "zumbralo/qor/qor_setting.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>

#include "tests/qor/qor_test_bytes.h"

namespace zumbralo {
namespace {

using testing::hexBytes;

// Returns an optional so that a case can hold it next to an empty one, which stands for firmware
// nothing is known about.
std::optional<QorInfo> infoWithCaps(std::uint32_t caps, std::string version = "Qor1.0", std::uint32_t caps2 = 0) {
  QorInfo info;
  info.version = std::move(version);
  info.caps = caps;
  info.caps2 = caps2;
  return info;
}

TEST(QorSettingTable, IdsAreUniqueAndLookedUpInMemberOrder) {
  std::set<int> ids;
  for (const QorSetting s : kQorSettings) {
    EXPECT_TRUE(ids.insert(id(s)).second) << name(s);
    EXPECT_EQ(qorSettingById(id(s)), s);
    EXPECT_LE(minValue(s), maxValue(s));
  }
  EXPECT_EQ(kQorSettings.size(), 29u);
  // An id without a setting must give nothing, not its nearest neighbour. Ids and positions
  // differ: tempoScope has id 22 but stands at position 12.
  for (const int gap : {0, 5, 7, 9, 14, 19, 20, 24, 36, 42, 126}) EXPECT_EQ(qorSettingById(gap), std::nullopt) << gap;
  EXPECT_EQ(qorSettingById(22), QorSetting::tempoScope);
  EXPECT_EQ(kQorSettings[11], QorSetting::midiMapOptions);
  EXPECT_EQ(kQorSettings[12], QorSetting::tempoScope);
  EXPECT_EQ(name(QorSetting::stompMode), "QorSetting.stompMode");
  EXPECT_EQ(label(QorSetting::abcKeys), "A / B / C keys");
  EXPECT_EQ(capsBit(QorSetting::pedalFsMode), 0x10000000u);
  EXPECT_EQ(minValue(QorSetting::fs2LedColor), 1);
}

// The upper limit follows the capability bits: stompMode 2 passes with 0x8000 but fails with 0x400
// or without an info, where the smaller range applies.
TEST(QorSettingWrite, TheFirmwareDecidesTheLargestValue) {
  struct Case {
    QorSetting setting;
    int value;
    std::optional<QorInfo> info;
    const char* error;  // empty: accepted
  };
  const std::optional<QorInfo> none;
  const Case cases[] = {
      {QorSetting::stompMode, 1, none, ""},
      {QorSetting::stompMode, 2, none, "STOMP mode: 2 is outside 0..1"},
      {QorSetting::stompMode, 2, infoWithCaps(0x400), "STOMP mode: 2 is outside 0..1"},
      {QorSetting::stompMode, 2, infoWithCaps(0x8000), ""},
      {QorSetting::tapDivision, 8, infoWithCaps(0x200), "Tap tempo subdivision: 8 is outside 0..3"},
      {QorSetting::tapDivision, 8, infoWithCaps(0x2000000), ""},
      {QorSetting::tapDivision, 9, infoWithCaps(0x2000000), "Tap tempo subdivision: 9 is outside 0..8"},
      {QorSetting::samePresetAgain, 2, infoWithCaps(0x10000000), ""},
      {QorSetting::samePresetAgain, 2, none, "Same preset again: 2 is outside 0..1"},
      // The NAM edition, by its engine bit or by its version text alone, has more themes.
      {QorSetting::theme, 7, infoWithCaps(0x8, "Qor1.0", 0x1000), ""},
      {QorSetting::theme, 7, infoWithCaps(0x8, "CV-NAM1.0"), ""},
      {QorSetting::theme, 8, infoWithCaps(0x8, "CV-NAM1.0"), "Style: 8 is outside 0..7"},
      {QorSetting::theme, 7, infoWithCaps(0x8), "Style: 7 is outside 0..5"},
      {QorSetting::theme, 6, none, "Style: 6 is outside 0..5"},
      {QorSetting::brightness, 5, none, "Brightness: 5 is outside 10..100"},
      {QorSetting::fs1LedColor, 0, none, "FS1 LED colour: 0 is outside 1..7"},
      {QorSetting::midiChannel, 16, none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.setting) + " = " + std::to_string(c.value));
    if (*c.error == '\0') {
      const Bytes expected{0x11, 0x2A, static_cast<std::uint8_t>(id(c.setting)), static_cast<std::uint8_t>(c.value)};
      EXPECT_EQ(qorSettingWrite(c.setting, c.value, c.info), expected);
      continue;
    }
    try {
      (void)qorSettingWrite(c.setting, c.value, c.info);
      ADD_FAILURE() << "accepted";
    } catch (const RangeError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
      EXPECT_EQ(e.name(), label(c.setting));
    }
  }
}

TEST(QorBrightness, TenStepPedalsRoundTenthsAndClampThePercent) {
  struct Case {
    int percent;
    bool steps;
    int device;
  };
  // With steps the percentage is rounded to tenths and kept within 1 to 10: 55 gives 6, 54 gives 5
  // and 3 gives 1. Without steps it is kept within 10 to 100, so 3 gives 10.
  const Case cases[] = {{55, true, 6}, {100, true, 10}, {3, false, 10}, {3, true, 1},   {54, true, 5},
                        {150, false, 100}, {150, true, 10}, {72, false, 72}, {-5, true, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(brightnessToDevice(c.percent, c.steps), c.device) << c.percent << (c.steps ? " with steps" : "");
  }
  // On the way back, a step value outside 0 to 10 ends at the nearer limit, so 12 reads as 100.
  // Without steps the value passes through unchanged, even 300.
  EXPECT_EQ(brightnessFromDevice(12, true), 100);
  EXPECT_EQ(brightnessFromDevice(-1, true), 0);
  EXPECT_EQ(brightnessFromDevice(7, true), 70);
  EXPECT_EQ(brightnessFromDevice(300, false), 300);
  EXPECT_EQ(brightnessTlvWrite(55, true), hexBytes("11 11 03 02 00 00 06 00 00 00"));
  EXPECT_EQ(brightnessTlvWrite(100, false), hexBytes("11 11 03 02 00 00 64 00 00 00"));
}

TEST(QorSettingListed, NeedsAnInfoThatListsTheId) {
  std::optional<QorInfo> info = infoWithCaps(0);
  EXPECT_FALSE(qorSettingListed(std::nullopt, QorSetting::brightness));
  EXPECT_FALSE(qorSettingListed(info, QorSetting::brightness));
  // Listing id 2 is what makes the difference; the info before it was present but did not list
  // brightness.
  info = info->withSetting(2, 50);
  EXPECT_TRUE(qorSettingListed(info, QorSetting::brightness));
}

}  // namespace
}  // namespace zumbralo
