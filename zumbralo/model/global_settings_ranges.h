// What the global settings rows offer for each stock global setting: the option lists of the
// jack and USB recording, the level and brightness spans. The rows draw from them, and a restore
// sends only a value one of the rows could have set.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zumbralo {

// The index in a list is the value written and stored.
extern const std::vector<const char*> kGlobalExpTargets;
extern const std::vector<const char*> kGlobalFootswitchFunctions;
extern const std::vector<const char*> kGlobalJackTypes;
extern const std::vector<const char*> kGlobalUsbRecording;

struct GlobalSettingRange {
  int low = 0;
  int high = 0;
  bool contains(int value) const { return value >= low && value <= high; }
  bool operator==(const GlobalSettingRange&) const = default;
};

// Input, FX Rec, BT Rec and Monitor, in dB.
inline constexpr GlobalSettingRange kGlobalLevelRange{-20, 20};
// The stock screen brightness in percent, as the knob shows it.
inline constexpr GlobalSettingRange kGlobalBrightnessPercent{10, 100};

// The values the row of `key` (a key of the backup's global settings) can write: `jackType` is
// the jack's type in effect (EXP targets under type 0, footswitch functions otherwise), and
// `brightnessSteps` whether the pedal counts its brightness in ten steps. None for a setting no
// row edits ("globalVolume", "eco", an unknown key).
std::optional<GlobalSettingRange> globalSettingRange(std::string_view key, int jackType, bool brightnessSteps);

}  // namespace zumbralo
