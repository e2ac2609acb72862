/*
 * Builds the two lookup tables from their JSON assets and forms the keys for the first one; a
 * wrong shape is reported with the path of the entry at fault.
 */
#include "zumbralo/model/parameter_tables.h"

#include "zumbralo/model/json_fields.h"

namespace zumbralo {

ParameterTables ParameterTables::fromJson(const nlohmann::ordered_json& locationMap,
                                          const nlohmann::ordered_json& reverseLookup) {
  ParameterTables t;
  const std::string locWhere = "algid_location_map";
  requireJsonObject(locationMap, locWhere);
  for (const auto& [key, value] : locationMap.items()) {
    const std::string w = locWhere + " \"" + key + "\"";
    requireJsonObject(value, w);
    const std::int64_t p = jsonInteger(requireJsonMember(value, "p", w), memberName(w, "p"));
    const std::int64_t o = jsonInteger(requireJsonMember(value, "o", w), memberName(w, "o"));
    t.locations.set(key, {p, o});
  }
  const std::string revWhere = "value_reverse_lookup";
  requireJsonObject(reverseLookup, revWhere);
  for (const auto& [key, value] : reverseLookup.items()) {
    // Keys that differ only in case fall together: the later value wins and the first one's place
    // is kept. Location keys are stored unchanged.
    t.reverseLookup.set(asciiUpper(key), jsonNumber(value, memberName(revWhere, key)));
  }
  return t;
}

std::string ParameterTables::locationKey(std::int64_t moduleId, std::int64_t algId) {
  return std::to_string(moduleId) + "_" + std::to_string(algId);
}

}  // namespace zumbralo
