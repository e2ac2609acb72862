/*
 * Builds a two-way table between module ids and names from one JSON object whose keys are decimal
 * ids.
 */
#include "zumbralo/model/modules.h"

#include "zumbralo/model/json_fields.h"

namespace zumbralo {

Modules Modules::fromJson(const nlohmann::ordered_json& json) {
  const std::string where = "modules";
  requireJsonObject(json, where);
  Modules m;
  for (const auto& [key, value] : json.items()) {
    m.names.set(decimalIntegerKey(key, where), jsonText(value, memberName(where, key)));
  }
  // Runs over the finished `names` rather than the JSON, so both directions are built from the
  // same final entries.
  for (const auto& [id, name] : m.names) m.ids.set(name, id);
  return m;
}

std::optional<std::string> Modules::nameOf(std::int64_t moduleId) const {
  const std::string* n = names.find(moduleId);
  return n ? std::optional(*n) : std::nullopt;
}

std::optional<std::int64_t> Modules::idOf(const std::string& name) const {
  const std::int64_t* id = ids.find(name);
  return id ? std::optional(*id) : std::nullopt;
}

}  // namespace zumbralo
