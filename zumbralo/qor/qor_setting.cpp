/*
 * Holds what the application knows of the pedal's settings in one constant table and answers
 * lookups from it, by enum position or by wire id. The firmware's info decides whether a setting
 * is listed and how far its range reaches. The setting write checks its value against that range
 * before it builds the message, so a caller gets an exception instead of bytes. Brightness has
 * helpers of its own, which turn a percent into the pedal's scale and back.
 */
#include "zumbralo/qor/qor_setting.h"

#include <algorithm>

#include "zumbralo/model/nam_edition.h"

namespace zumbralo {
namespace {

struct SettingRow {
  QorSetting member;
  int id;
  int min;
  int max;
  std::uint32_t capsBit;
  const char* label;
  const char* name;
};

constexpr std::uint32_t kCapsScenes = 0x8000;
constexpr std::uint32_t kCapsTempoV2 = 0x2000000;

using S = QorSetting;
// Rows stand in the order of the enum, not of the ids, because row() uses the enum value as the
// index: a new setting goes to the same position in both.
constexpr SettingRow kRows[] = {
    {S::theme, 1, 0, 5, 0x8, "Style", "theme"},
    {S::brightness, 2, 10, 100, 0x10, "Brightness", "brightness"},
    {S::directMonitor, 3, 0, 1, 0x20, "Direct Monitor", "directMonitor"},
    {S::usbRec, 4, 0, 2, 0x40, "USB Rec", "usbRec"},
    {S::stompMode, 6, 0, 2, 0x400, "STOMP mode", "stompMode"},
    {S::tapDivision, 8, 0, 3, 0x200, "Tap tempo subdivision", "tapDivision"},
    {S::sceneKeep, 15, 0, 1, 0x8000, "Keep scene", "sceneKeep"},
    {S::activeScene, 16, 0, 2, 0x8000, "Scene", "activeScene"},
    {S::samePresetAgain, 17, 0, 1, 0x8000, "Same preset again", "samePresetAgain"},
    {S::midiChannel, 18, 0, 16, 0x8, "MIDI channel", "midiChannel"},
    {S::midiMap, 21, 0, 3, 0x1000000, "MIDI map", "midiMap"},
    {S::midiMapOptions, 23, 0, 3, 0x1000000, "MIDI map options", "midiMapOptions"},
    {S::tempoScope, 22, 0, 1, 0x2000000, "Tempo scope", "tempoScope"},
    {S::pedalFsMode, 25, 0, 1, 0x10000000, "Pedal footswitches", "pedalFsMode"},
    {S::fs1ClickFn, 26, 0, 25, 0x10000000, "FS1 Click", "fs1ClickFn"},
    {S::fs1ClickArg, 27, 0, 99, 0x10000000, "FS1 Click option", "fs1ClickArg"},
    {S::fs1HoldFn, 28, 0, 25, 0x10000000, "FS1 Hold", "fs1HoldFn"},
    {S::fs1HoldArg, 29, 0, 99, 0x10000000, "FS1 Hold option", "fs1HoldArg"},
    {S::fs2ClickFn, 30, 0, 25, 0x10000000, "FS2 Click", "fs2ClickFn"},
    {S::fs2ClickArg, 31, 0, 99, 0x10000000, "FS2 Click option", "fs2ClickArg"},
    {S::fs2HoldFn, 32, 0, 25, 0x10000000, "FS2 Hold", "fs2HoldFn"},
    {S::fs2HoldArg, 33, 0, 99, 0x10000000, "FS2 Hold option", "fs2HoldArg"},
    {S::fs1LedColor, 34, 1, 7, 0x10000000, "FS1 LED colour", "fs1LedColor"},
    {S::fs2LedColor, 35, 1, 7, 0x10000000, "FS2 LED colour", "fs2LedColor"},
    {S::expJack, 37, 0, 1, 0x1000000, "EXP jack", "expJack"},
    {S::abcKeys, 38, 0, 1, 0x1, "A / B / C keys", "abcKeys"},
    {S::drumSync, 39, 0, 1, 0x200, "Drum Sync", "drumSync"},
    {S::homeLayout, 40, 0, 1, 0x8, "Home layout", "homeLayout"},
    {S::btLatency, 41, 0, 1, 0x8, "Bluetooth MIDI latency", "btLatency"},
};

// Expects a real member of the enum, as the index is not checked; a number from the wire has to go
// through qorSettingById first.
const SettingRow& row(QorSetting setting) { return kRows[static_cast<std::size_t>(setting)]; }

bool hasCaps(const std::optional<QorInfo>& info, std::uint32_t bit) { return info && (info->caps & bit) != 0; }

}  // namespace

const std::array<QorSetting, 29> kQorSettings = [] {
  std::array<QorSetting, 29> all{};
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = kRows[i].member;
  return all;
}();

int id(QorSetting setting) { return row(setting).id; }
int minValue(QorSetting setting) { return row(setting).min; }
int maxValue(QorSetting setting) { return row(setting).max; }
std::uint32_t capsBit(QorSetting setting) { return row(setting).capsBit; }
std::string label(QorSetting setting) { return row(setting).label; }
std::string name(QorSetting setting) { return std::string("QorSetting.") + row(setting).name; }

std::optional<QorSetting> qorSettingById(int wireId) {
  for (const SettingRow& r : kRows) {
    if (r.id == wireId) return r.member;
  }
  return std::nullopt;
}

bool qorSettingListed(const std::optional<QorInfo>& info, QorSetting setting) {
  return info && info->setting(id(setting)).has_value();
}

int qorSettingMax(QorSetting setting, const std::optional<QorInfo>& info) {
  switch (setting) {
    // This case narrows: the table's maximum of 2 needs the scenes bit, and without it, or without
    // any info, 1 is the limit. The other cases widen, tapDivision for instance from 3 to 8.
    case S::stompMode: return hasCaps(info, kCapsScenes) ? maxValue(setting) : 1;
    case S::tapDivision:
      if (hasCaps(info, kCapsTempoV2)) return 8;
      break;
    case S::samePresetAgain:
      if (qorSupportsMidiMaps(info)) return 2;
      break;
    case S::theme:
      if (namEngineOf(info)) return 7;
      break;
    default: break;
  }
  return maxValue(setting);
}

Bytes qorSettingWrite(QorSetting setting, int value, const std::optional<QorInfo>& info) {
  const int highest = qorSettingMax(setting, info);
  // The check comes before the casts to a byte, which would wrap 256 to 0. Brightness 50 passes
  // and gives 11 2A 02 32.
  if (value < minValue(setting) || value > highest) throw RangeError::range(label(setting), value, minValue(setting), highest);
  return {0x11, 0x2A, static_cast<std::uint8_t>(id(setting)), static_cast<std::uint8_t>(value)};
}

int brightnessToDevice(int percent, bool steps) {
  const int clamped = std::clamp(percent, 10, 100);
  if (!steps) return clamped;
  // Adding 5 before the integer division rounds half up: 44 gives 49 / 10 = 4, 45 gives 50 / 10 =
  // 5.
  return std::clamp((clamped + 5) / 10, 1, 10);
}

int brightnessFromDevice(int value, bool steps) { return steps ? std::clamp(value, 0, 10) * 10 : value; }

// A reported 0 on the ten-step scale is 0 percent, below the knob's range, and is shown as 10.
int shownStockBrightness(int value, bool steps) { return std::clamp(brightnessFromDevice(value, steps), 10, 100); }

Bytes brightnessTlvWrite(int percent, bool steps) {
  // The value is at most 100, so the high byte comes out as 0: 70 percent in steps sends 07 00.
  const int device = brightnessToDevice(percent, steps);
  return {0x11, 0x11, 0x03, 0x02, 0x00, 0x00, static_cast<std::uint8_t>(device & 0xFF),
          static_cast<std::uint8_t>((device >> 8) & 0xFF), 0x00, 0x00};
}

}  // namespace zumbralo
