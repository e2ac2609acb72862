// What sets the three pedal models apart ("device_capabilities" asset): the names that identify
// each on USB and BLE, its shown name, the effects each block offers, the effects native to its
// stock firmware and the custom-firmware models a block may add.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/command_library.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/model/ordered_map.h"
#include "zumbralo/model/transport_kind.h"

namespace zumbralo {

// Where an effect model comes from: a pedal model's stock firmware, or only the custom firmware.
enum class ModelOrigin { cinderVane, emberCrate, torvane2, qor };

std::string label(ModelOrigin origin);  // the badge's short label: "CV", "EC", "T2", "QOR"
std::string name(ModelOrigin origin);   // "ModelOrigin.qor"

// Lower-cased name patterns of one model, per link.
struct NamePatterns {
  std::vector<std::string> ble;
  std::vector<std::string> usb;
  bool operator==(const NamePatterns&) const = default;
};

// Each map holds only the models the asset describes, in the asset's order.
struct DeviceCapabilities {
  using EffectSets = OrderedMap<std::int64_t, std::set<std::int64_t>>;  // module id -> effect ids

  OrderedMap<DeviceModel, EffectSets> effects;
  OrderedMap<DeviceModel, NamePatterns> match;
  OrderedMap<DeviceModel, std::string> displayNames;
  OrderedMap<DeviceModel, EffectSets> stock;
  OrderedMap<DeviceModel, OrderedMap<std::int64_t, std::vector<std::int64_t>>> qorModels;

  bool operator==(const DeviceCapabilities&) const = default;

  static DeviceCapabilities fromJson(const nlohmann::ordered_json& json);

  // The first model, in the asset's order, with a pattern of that link contained in the
  // lower-cased name; `unknown` when none is.
  DeviceModel detect(TransportKind kind, const std::string& deviceName) const;
  std::string displayName(DeviceModel model) const;
  // The block's selectable effects (ascending), restricted to the model's list when it has one;
  // with `otherPedalModels`, followed by the custom-firmware models the block may add.
  std::vector<std::int64_t> availableEffectIds(const CommandLibrary& commands, DeviceModel model,
                                               std::int64_t moduleId, bool otherPedalModels = false) const;
  std::vector<std::int64_t> qorModelIds(DeviceModel model, std::int64_t moduleId) const;
  std::optional<ModelOrigin> originOf(DeviceModel model, std::int64_t moduleId, std::int64_t effectId) const;
  // "Custom implemented by Qor" or "Native " and the pedal's shown name.
  std::optional<std::string> modelOrigin(DeviceModel model, std::int64_t moduleId, std::int64_t effectId) const;
  // The origin, when it is not the model's own: lists mark only foreign models.
  std::optional<ModelOrigin> listBadge(DeviceModel model, std::int64_t moduleId, std::int64_t effectId) const;
};

}  // namespace zumbralo
