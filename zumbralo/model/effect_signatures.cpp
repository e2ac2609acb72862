/*
 * Builds a lookup from signature text to effect id for each module. Effect names are indexed once
 * from the library, then every module object is checked and its named effects are resolved through
 * that index, so the result holds ids only and does not refer to the library afterwards.
 */
#include "zumbralo/model/effect_signatures.h"

#include <unordered_map>

#include "zumbralo/model/json_fields.h"

namespace zumbralo {

EffectSignatures EffectSignatures::build(const nlohmann::ordered_json& json, const EffectLibrary& library) {
  std::unordered_map<std::string, std::int64_t> idByName;
  for (const auto& d : library.effects()) idByName[d.name] = d.id;

  const std::string where = "effect_signatures";
  requireJsonObject(json, where);
  EffectSignatures out;
  for (const auto& [key, value] : json.items()) {
    const std::int64_t moduleId = decimalIntegerKey(key, where);
    const std::string w = where + " " + key;
    requireJsonObject(value, w);
    ModuleSignatures module;
    const std::string signaturesWhere = memberName(w, "signatures");
    const OrderedJson& signatures = requireJsonObject(requireJsonMember(value, "signatures", w), signaturesWhere);
    for (const auto& [signature, effectName] : signatures.items()) {
      const std::string name = jsonText(effectName, signaturesWhere + " \"" + signature + "\"");
      auto it = idByName.find(name);
      // Keys are stored in upper case, so an entry written "0a1b" is found as "0A1B".
      if (it != idByName.end()) module.signatures.set(asciiUpper(signature), it->second);
    }
    module.offset = jsonInteger(requireJsonMember(value, "offset", w), memberName(w, "offset"));
    module.length = jsonInteger(requireJsonMember(value, "length", w), memberName(w, "length"));
    // A module is kept with its offset and length even when none of its names resolved.
    out.byModule.set(moduleId, std::move(module));
  }
  return out;
}

}  // namespace zumbralo
