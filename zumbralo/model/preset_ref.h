// A reference to one of the pedal's 100 preset slots (50 user, 50 factory): the key of the
// preset-name map, the current preset, and the argument of select and save.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zumbralo {

enum class PresetBank { user, factory };

std::string name(PresetBank bank);  // "PresetBank.user"

struct PresetRef {
  PresetBank bank = PresetBank::user;
  int number = 1;  // 1..50 within the bank; not checked, every producer stays within it

  // "P01" … "P50", "F01" … "F50": at least two digits, more when the number needs them.
  std::string label() const;

  // The pedal's order: index 0–49 are user 1–50, index 50–99 factory 1–50.
  static std::vector<PresetRef> all();

  bool operator==(const PresetRef&) const = default;
  // Orders like the pedal's index, so ordered maps list presets as the pedal does.
  auto operator<=>(const PresetRef&) const = default;
};

}  // namespace zumbralo

template <>
struct std::hash<zumbralo::PresetRef> {
  std::size_t operator()(const zumbralo::PresetRef& r) const noexcept {
    const std::size_t h = std::hash<int>()(static_cast<int>(r.bank));
    return h * 31 + std::hash<int>()(r.number);
  }
};
