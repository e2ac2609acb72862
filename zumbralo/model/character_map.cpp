/*
 * Reads the code table from JSON, then builds the reverse table from it in a second pass, so that
 * codeFor is a single look-up.
 */
#include "zumbralo/model/character_map.h"

#include "zumbralo/model/json_fields.h"

namespace zumbralo {

CharacterMap CharacterMap::fromJson(const nlohmann::ordered_json& json) {
  const std::string where = "character_map";
  requireJsonObject(json, where);
  CharacterMap m;
  for (const auto& [code, value] : json.items()) {
    std::optional<std::string> character;
    if (!value.is_null()) character = jsonText(value, memberName(where, code));
    m.characters.set(code, std::move(character));
  }
  for (const auto& [code, character] : m.characters) {
    // Codes without a character get no reverse entry, so codeFor does not lead back to them.
    if (character) m.codes.set(*character, code);
  }
  return m;
}

std::optional<std::string> CharacterMap::codeFor(const std::string& character) const {
  const std::string* code = codes.find(character);
  return code ? std::optional(*code) : std::nullopt;
}

}  // namespace zumbralo
