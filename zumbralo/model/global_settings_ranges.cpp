/*
 * Maps a setting's key to the inclusive span of values that may be written for it, taking the span
 * of a choice from the size of its option list and using fixed spans for levels, switches and
 * brightness.
 */
#include "zumbralo/model/global_settings_ranges.h"

namespace zumbralo {

// Inserting an entry in the middle of a list would shift the stored value of those after it.
const std::vector<const char*> kGlobalExpTargets{"VOL", "FX1", "DRV", "AMP", "IR", "FX2", "DLY", "RVB"};
const std::vector<const char*> kGlobalFootswitchFunctions{
    "Preset-", "Preset+", "Tap Tempo", "NR",   "FX1",    "DRV",      "AMP",       "IR",   "EQ",
    "FX2",     "DLY",     "RVB",       "CTRL 1", "CTRL 2", "Drum", "REC/Play", "Loop Stop", "Tuner"};
const std::vector<const char*> kGlobalJackTypes{"EXP", "SingleFS", "DualFS"};
const std::vector<const char*> kGlobalUsbRecording{"DRY", "WET"};

namespace {

GlobalSettingRange listRange(const std::vector<const char*>& list) {
  // Both ends count: eight targets give 0..7, eighteen functions 0..17.
  return {0, static_cast<int>(list.size()) - 1};
}

}  // namespace

std::optional<GlobalSettingRange> globalSettingRange(std::string_view key, int jackType, bool brightnessSteps) {
  if (key == "inputLevel" || key == "fxRecLevel" || key == "btRecLevel" || key == "monitorLevel") {
    return kGlobalLevelRange;
  }
  if (key == "mode") return listRange(kGlobalUsbRecording);
  // Switches: on is 1.
  if (key == "reamp" || key == "powerConfirm" || key == "battOnly") return GlobalSettingRange{0, 1};
  if (key == "expFsType") return listRange(kGlobalJackTypes);
  // The same number changes meaning with the jack type: 2 is "DRV" under type 0 and "Tap Tempo"
  // otherwise.
  if (key == "expFsTarget") return listRange(jackType == 0 ? kGlobalExpTargets : kGlobalFootswitchFunctions);
  if (key == "expFsTarget2") return listRange(kGlobalFootswitchFunctions);
  // What the brightness knob sends for 10..100 %.
  if (key == "backlight") return brightnessSteps ? GlobalSettingRange{1, 10} : kGlobalBrightnessPercent;
  return std::nullopt;
}

}  // namespace zumbralo
