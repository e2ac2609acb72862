// Where each parameter's value sits in the state dump, and the stored bytes back to a value
// ("algid_location_map" and "value_reverse_lookup" assets).
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "zumbralo/model/effect_library.h"
#include "zumbralo/model/ordered_map.h"

namespace zumbralo {

struct ParameterLocation {
  std::int64_t p = 0;  // dump block index
  std::int64_t o = 0;  // item offset within the block
  bool operator==(const ParameterLocation&) const = default;
};

struct ParameterTables {
  // "<module id>_<algorithm id>", matched exactly as written in the asset.
  OrderedMap<std::string, ParameterLocation> locations;
  // Six block-list items (twelve hex digits), upper case -> value.
  OrderedMap<std::string, Number> reverseLookup;

  bool operator==(const ParameterTables&) const = default;

  static ParameterTables fromJson(const nlohmann::ordered_json& locationMap, const nlohmann::ordered_json& reverseLookup);
  // The key of a parameter in `locations`: module 7, algorithm id 3 gives "7_3".
  static std::string locationKey(std::int64_t moduleId, std::int64_t algId);
};

}  // namespace zumbralo
