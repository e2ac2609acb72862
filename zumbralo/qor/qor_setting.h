// The pedal settings the application changes on a custom-firmware pedal (the setting write
// 11 2A), each with its wire id, its range, the capability bit that announces it and its label;
// the limits that depend on the firmware; and the backlight conversions with the stock backlight
// write used for brightness.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {

enum class QorSetting {
  theme,
  brightness,
  directMonitor,
  usbRec,
  stompMode,
  tapDivision,
  sceneKeep,
  activeScene,
  samePresetAgain,
  midiChannel,
  midiMap,
  midiMapOptions,
  tempoScope,
  pedalFsMode,
  fs1ClickFn,
  fs1ClickArg,
  fs1HoldFn,
  fs1HoldArg,
  fs2ClickFn,
  fs2ClickArg,
  fs2HoldFn,
  fs2HoldArg,
  fs1LedColor,
  fs2LedColor,
  expJack,
  abcKeys,
  drumSync,
  homeLayout,
  btLatency,
};

// Every member, in member order (which differs from id order at midiMapOptions and tempoScope).
extern const std::array<QorSetting, 29> kQorSettings;

// The wire id (decimal, not contiguous).
int id(QorSetting setting);
int minValue(QorSetting setting);
// The member's own largest value, before the firmware's rules (qorSettingMax).
int maxValue(QorSetting setting);
// The caps bit that announces the setting.
std::uint32_t capsBit(QorSetting setting);
// "STOMP mode"
std::string label(QorSetting setting);
// "QorSetting.stompMode"
std::string name(QorSetting setting);

// The first member, in member order, with this wire id; none for ids that are not settings.
std::optional<QorSetting> qorSettingById(int id);

// True when an info is given and lists the setting.
bool qorSettingListed(const std::optional<QorInfo>& info, QorSetting setting);

// The largest value this firmware accepts for the setting (the NAM edition has more screen
// themes).
int qorSettingMax(QorSetting setting, const std::optional<QorInfo>& info);

// [11 2A id value]. Throws RangeError "<label>: <value> is outside <min>..<max>" for a value
// this firmware does not accept; nothing is sent then.
Bytes qorSettingWrite(QorSetting setting, int value, const std::optional<QorInfo>& info);

// The backlight value the pedal takes for a percent (clamped to 10..100): the percent itself, or
// with `steps` (a pedal that counts ten steps) tenths rounded half up, 1..10.
int brightnessToDevice(int percent, bool steps);
// The percent of a backlight value the pedal reported.
int brightnessFromDevice(int value, bool steps);
// The percent the stock brightness knob shows for a backlight value: its percent within 10..100.
int shownStockBrightness(int value, bool steps);
// The stock backlight write [11 11 03 02 00 00 lo hi 00 00].
Bytes brightnessTlvWrite(int percent, bool steps);

}  // namespace zumbralo
