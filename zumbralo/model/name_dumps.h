// Readers of the stock pedal's name replies: the preset names (12 40) and the user IR and clone
// slot names (12 20, 12 24). A name is a block of ten character codes (four hex characters each,
// one payload byte as its nibble pair) in the pedal's character map; a code listed without a
// character ends it. Nothing here throws on bad input: a short text or a damaged block gives an
// empty name.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "zumbralo/model/character_map.h"
#include "zumbralo/model/preset_ref.h"

namespace zumbralo {

// The reply upper-cased without "8080F0" (or a bare "F0") at its start and "F7" at its end.
// Stripped byte 0 is the checksum's first frame byte; payload byte j is stripped bytes 8 + 2j
// and 9 + 2j.
std::string stripNameFrame(std::string_view hex);

// Whether a 40-character block holds a name: at least one character, every code known, and
// nothing but padding after the code that ends it.
bool isValidNameBlock(std::string_view block, const CharacterMap& map);

// The characters of a block up to the first code that is unknown or ends the name.
std::string decodeNameBlock(std::string_view block, const CharacterMap& map);

// `count` names whose blocks start at stripped byte start + i × stride; an empty text for a
// block past the end or not valid.
std::vector<std::string> decodeFixedNames(std::string_view hex, const CharacterMap& map, std::size_t count,
                                          std::size_t start, std::size_t stride);

// The non-empty names of a 12 40 reply, by preset (index i of the reply is PresetRef::all()[i]).
// A reply with fewer blocks leaves the missing presets out.
std::map<PresetRef, std::string> decodePresetNames(std::string_view hex, const CharacterMap& map);

// The five names of a 12 20 or 12 24 reply in slot order; an empty slot reads as the prefix, a
// blank and its number from 1 ("User IR 3").
std::vector<std::string> decodeUserNames(std::string_view hex, const CharacterMap& map, const std::string& prefix);

}  // namespace zumbralo
