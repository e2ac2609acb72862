// Preset-name characters and the pedal's character codes ("character_map" asset). A code is
// one payload byte of a name as four upper-case hex digits; a code without a character (the
// padding "0000") ends a name.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "zumbralo/model/ordered_map.h"

namespace zumbralo {

struct CharacterMap {
  OrderedMap<std::string, std::optional<std::string>> characters;  // code -> character, asset order
  OrderedMap<std::string, std::string> codes;  // character -> code; a character two codes carry maps to the later

  bool operator==(const CharacterMap&) const = default;

  static CharacterMap fromJson(const nlohmann::ordered_json& json);
  std::optional<std::string> codeFor(const std::string& character) const;
};

}  // namespace zumbralo
