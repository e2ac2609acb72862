// Builders of the stock pedal's editor writes besides the parameter write and effect select:
// save the edit buffer into a user preset with a name (11 4A), set a preset field such as the
// tempo (11 42), and assign a module to a footswitch (11 4D). Each returns the frame text ready
// to send; none sends anything. The value key of the command library's parameter table is
// `formatParamValueKey` (qor/qor_value_grid.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zumbralo/model/character_map.h"
#include "zumbralo/model/qor/qor_value_grid.h"

namespace zumbralo {

// Preset names in the pedal's character codes.
class PresetNameCodec {
 public:
  explicit PresetNameCodec(CharacterMap map) : map_(std::move(map)) {}

  // The name as the pedal will hold it: the characters the map has no code for left out, then
  // cut to ten characters. A character without a code must not be sent as padding: the name
  // reader takes padding followed by a character for a damaged block and drops the whole name.
  std::string sendableName(std::string_view name) const;

  // Forty hex characters: the codes of `sendableName`, as the map writes them, padded with
  // "0000" to ten codes.
  std::string encodeForSave(std::string_view name) const;

 private:
  // The map's code of one character when it is a nibble-pair text ("0H0L"), else none.
  std::optional<std::string> codeOf(const std::string& character) const;

  CharacterMap map_;
};

// The save frame and the name it carries, which is what the pedal will list for the preset.
struct SavePresetFrameText {
  std::string frame;
  std::string sentName;

  bool operator==(const SavePresetFrameText&) const = default;
};

class SavePresetFrame {
 public:
  explicit SavePresetFrame(CharacterMap map) : codec_(std::move(map)) {}

  // The 11 4A frame that saves the edit buffer into user preset 1-50 under the name: "8080f0",
  // the checksum's nibble pair in upper case, the body in lower case with the name's codes as
  // the map writes them, "f7". Throws std::invalid_argument
  // ("presetNumber: must be between 1 and 50") for any other number.
  SavePresetFrameText build(std::string_view name, int presetNumber) const;

  const PresetNameCodec& codec() const { return codec_; }

 private:
  PresetNameCodec codec_;
};

// The preset field write 11 42 02 20 01 00 with the value's two low bytes: the preset tempo (tag
// 0x2002 of the preset record). The caller limits the value.
struct PresetFieldFrame {
  static std::string build(std::int64_t value);
};

// 11 4D, the footswitch (0 for footswitch 1, 1 for footswitch 2), the module id and 1 to assign
// or 0 to remove. Moving a module between the footswitches takes two frames.
struct FootswitchFrame {
  static std::string build(bool footswitch2, bool assign, std::int64_t module);
};

}  // namespace zumbralo
