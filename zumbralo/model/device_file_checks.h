// Checks that a preset document or a backup may go to the connected pedal: the model it was made
// on, whether both firmwares can move presets between models, and whether its Qor edition (NAM
// or normal) matches. Each check gives nothing (go ahead) or the whole refusal text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/device_model.h"

namespace zumbralo {

DeviceModel presetFileDevice(const nlohmann::ordered_json& json);
bool presetCrossPedal(DeviceModel connected, DeviceModel file);
bool qorTagCrossReady(DeviceModel model, const std::optional<std::string>& tag);
bool presetFileHasEcExtras(const nlohmann::ordered_json& json);
std::optional<std::string> deviceFileMismatch(DeviceModel connected, DeviceModel file, std::string_view what);
std::optional<std::string> crossDeviceRefusal(DeviceModel connected, DeviceModel file,
                                              const std::optional<std::string>& fileTag,
                                              const std::optional<std::string>& pedalTag, std::string_view what);
std::optional<std::string> qorEditionRefusal(bool fileIsNam, bool pedalIsNam, std::string_view what);

// The model's label (`label(DeviceModel)`), and "Cinder Vane" for an unknown one: a file or a
// pedal that names no model is taken for the first of the family.
std::string pedalLabel(DeviceModel model);
// The label with its article: "an Ember Crate", "a Cinder Vane".
std::string withArticle(const std::string& label);

// The version numbers of a Qor tag: the first run of digits and dots after the last "Qor" (any
// case); none when there is none. Compared element by element, missing parts counting as 0.
std::optional<std::vector<int>> tagVersionNumbers(std::string_view tag);
// The same numbers, but none when one of them is too large for an int: a limit read from outside
// must not turn into the largest int, a version nobody wrote and no pedal reaches.
std::optional<std::vector<int>> tagVersionNumbersExact(std::string_view tag);
int compareVersionNumbers(const std::vector<int>& a, const std::vector<int>& b);

}  // namespace zumbralo
