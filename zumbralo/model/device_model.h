// The pedal models of the family. Every part that must tell the pedals apart (names on the
// links, effect lists, wire details, preset files) uses this one enumeration.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zumbralo {

enum class DeviceModel { cinderVane, emberCrate, torvane2, unknown };

inline constexpr std::array<DeviceModel, 4> kDeviceModels{DeviceModel::cinderVane, DeviceModel::emberCrate,
                                                          DeviceModel::torvane2, DeviceModel::unknown};

// The fixed shown name ("Cinder Vane", …, "Unknown device"); the capabilities asset may give
// another, which the device capabilities prefer.
std::string label(DeviceModel model);
// "DeviceModel.cinderVane"
std::string name(DeviceModel model);
// The word stored in the preferences and used as the capabilities asset's key ("cinderVane");
// none for `unknown`, which is never stored.
std::optional<std::string> storedWord(DeviceModel model);
// The model of a stored word; none for any other text.
std::optional<DeviceModel> deviceModelFromStoredWord(std::string_view word);

// A model found from a device name, and whether that name is the device's own.
struct DeviceModelMatch {
  DeviceModel model = DeviceModel::unknown;
  bool trusted = false;
  bool operator==(const DeviceModelMatch&) const = default;
};

}  // namespace zumbralo
