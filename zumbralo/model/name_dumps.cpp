/*
 * Cuts names out of the hex text of a reply. The frame is stripped first, then fixed-size blocks
 * are taken at a regular distance, and a block is decoded only after it has passed validation. A
 * bad or missing block becomes an empty text instead of being dropped, so a name's index still
 * tells its preset or slot.
 */
#include "zumbralo/model/name_dumps.h"

#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

constexpr std::size_t kCodeChars = 4;
constexpr std::size_t kCodes = 10;
constexpr std::size_t kBlockChars = kCodeChars * kCodes;
constexpr std::string_view kPadding = "0000";

}  // namespace

// The longer prefix is tested first. Upper-casing comes before the tests, so lower-case input is
// recognised too.
std::string stripNameFrame(std::string_view hex) {
  std::string text = asciiUpper(hex);
  if (text.starts_with("8080F0")) {
    text.erase(0, 6);
  } else if (text.starts_with("F0")) {
    text.erase(0, 2);
  }
  if (text.ends_with("F7")) text.erase(text.size() - 2);
  return text;
}

bool isValidNameBlock(std::string_view block, const CharacterMap& map) {
  if (block.size() != kBlockChars) return false;
  bool ended = false;
  bool hasCharacter = false;
  for (std::size_t i = 0; i < kCodes; ++i) {
    const std::string code = asciiUpper(block.substr(i * kCodeChars, kCodeChars));
    if (ended) {
      if (code != kPadding) return false;
      continue;
    }
    // A null pointer is a code the map does not know, which makes the block invalid; an entry
    // without a value is a known code that ends the name. A block that starts with such a code has
    // no character and is invalid as well.
    const std::optional<std::string>* character = map.characters.find(code);
    if (!character) return false;
    if (!*character) {
      ended = true;
    } else {
      hasCharacter = true;  // even a character with an empty text
    }
  }
  return hasCharacter;
}

std::string decodeNameBlock(std::string_view block, const CharacterMap& map) {
  std::string name;
  for (std::size_t at = 0; at + kCodeChars <= block.size(); at += kCodeChars) {
    const std::optional<std::string>* character = map.characters.find(asciiUpper(block.substr(at, kCodeChars)));
    if (!character || !*character) break;
    name += **character;
  }
  return name;
}

std::vector<std::string> decodeFixedNames(std::string_view hex, const CharacterMap& map, std::size_t count,
                                          std::size_t start, std::size_t stride) {
  const std::string stripped = stripNameFrame(hex);
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Offsets count bytes and the text has two hex characters per byte, hence the factor 2. With
    // start 20 and stride 40, name 1 begins at 2 * (1 * 40 + 20) = 120 and needs 160 characters of
    // text.
    const std::size_t at = 2 * (i * stride + start);
    if (stripped.size() < at + kBlockChars) {
      names.emplace_back();
      continue;
    }
    const std::string_view block = std::string_view(stripped).substr(at, kBlockChars);
    names.push_back(isValidNameBlock(block, map) ? decodeNameBlock(block, map) : std::string());
  }
  return names;
}

std::map<PresetRef, std::string> decodePresetNames(std::string_view hex, const CharacterMap& map) {
  const std::vector<std::string> names = decodeFixedNames(hex, map, 100, 20, 40);
  const std::vector<PresetRef> refs = PresetRef::all();
  std::map<PresetRef, std::string> result;
  for (std::size_t i = 0; i < names.size() && i < refs.size(); ++i) {
    // Empty names are left out here, after the pairing by index, so a gap does not shift the
    // presets behind it.
    if (!names[i].empty()) result.emplace(refs[i], names[i]);
  }
  return result;
}

std::vector<std::string> decodeUserNames(std::string_view hex, const CharacterMap& map, const std::string& prefix) {
  // Slot 3 (index 2) is read at character 2 * (2 * 32 + 22) = 172.
  std::vector<std::string> names = decodeFixedNames(hex, map, 5, 22, 32);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i].empty()) names[i] = prefix + " " + std::to_string(i + 1);
  }
  return names;
}

}  // namespace zumbralo
