/*
 * Translates between the pedal models and their texts: the shown label, the enumerator's name and
 * the stored word, which can also be read back.
 */
#include "zumbralo/model/device_model.h"

namespace zumbralo {

std::string label(DeviceModel model) {
  switch (model) {
    case DeviceModel::cinderVane: return "Cinder Vane";
    case DeviceModel::emberCrate: return "Ember Crate";
    case DeviceModel::torvane2: return "Torvane 2";
    // There is no default case, so a compiler with switch warnings can point out a newly added
    // model here.
    case DeviceModel::unknown: break;
  }
  return "Unknown device";
}

std::string name(DeviceModel model) {
  switch (model) {
    case DeviceModel::cinderVane: return "DeviceModel.cinderVane";
    case DeviceModel::emberCrate: return "DeviceModel.emberCrate";
    case DeviceModel::torvane2: return "DeviceModel.torvane2";
    case DeviceModel::unknown: break;
  }
  return "DeviceModel.unknown";
}

std::optional<std::string> storedWord(DeviceModel model) {
  switch (model) {
    case DeviceModel::cinderVane: return "cinderVane";
    case DeviceModel::emberCrate: return "emberCrate";
    case DeviceModel::torvane2: return "torvane2";
    case DeviceModel::unknown: break;
  }
  return std::nullopt;
}

std::optional<DeviceModel> deviceModelFromStoredWord(std::string_view word) {
  for (DeviceModel m : kDeviceModels) {
    // An empty optional equals no text, not even an empty one, so `unknown` can stay in the list
    // without ever being matched.
    if (storedWord(m) == word) return m;
  }
  return std::nullopt;
}

}  // namespace zumbralo
