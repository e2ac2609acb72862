// What a pedal running the custom firmware says about itself in its info reply (12 2A): the
// firmware version text, two capability words, the longest slot name it stores and the current
// value of each of its settings. The Qor controller keeps the latest one it received.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zumbralo {

struct QorInfo {
  int protocolVersion = 1;
  // The firmware version text ("EC-Qor0.5"); the pedal family is told from its prefix.
  std::string version;
  std::uint32_t caps = 0;
  int longNameMax = 0;
  // Setting id -> value, in the order of the reply.
  std::vector<std::pair<int, int>> settings;
  std::uint32_t caps2 = 0;

  // The value of a setting the info lists, or none.
  std::optional<int> setting(int id) const {
    for (const auto& [key, value] : settings) {
      if (key == id) return value;
    }
    return std::nullopt;
  }

  bool operator==(const QorInfo&) const = default;
};

// Firmware that lists the home-layout setting (id 40) asks for a factory reset to be confirmed
// on the pedal's own screen; false without an info.
inline bool qorFactoryResetConfirmOnPedal(const std::optional<QorInfo>& info) {
  return info && info->setting(40).has_value();
}

}  // namespace zumbralo
