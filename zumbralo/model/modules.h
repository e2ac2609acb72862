// The names of the effect blocks by module id ("modules" asset): 0–8 are NR, FX1, DRV, AMP, IR,
// EQ, FX2, DLY, RVB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "zumbralo/model/ordered_map.h"

namespace zumbralo {

struct Modules {
  OrderedMap<std::int64_t, std::string> names;  // in the asset's order
  OrderedMap<std::string, std::int64_t> ids;    // a name two ids carry maps to the later id

  bool operator==(const Modules&) const = default;

  static Modules fromJson(const nlohmann::ordered_json& json);
  std::optional<std::string> nameOf(std::int64_t moduleId) const;
  std::optional<std::int64_t> idOf(const std::string& name) const;
};

}  // namespace zumbralo
