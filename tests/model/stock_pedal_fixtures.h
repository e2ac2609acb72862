// Replies of a stock pedal made from the project's own asset set, as the simulated stock pedal
// sends them and the device service delivers them: the state dump of a preset record, the
// preset and user-slot name replies, and the global-settings reply. Long replies arrive in chunk
// frames and reach the decoders as one joined frame (count 1, index 0, length 0).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/global_settings.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo::fixtures {

// The shipped assets under assets/data/, loaded once.
const DataAssets& shippedAssets();

// A preset record as the pedal keeps it: 494 bytes, 506 with the Ember Crate's state.
struct PresetRecord {
  std::string name = "Fixture";
  std::uint32_t version = 2;
  std::uint32_t volume = 75;
  std::uint32_t bpm = 120;
  std::uint32_t onMask = 0;  // bit m: module m on; bit 9 the Clone
  std::array<std::uint8_t, 10> order = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  std::array<std::uint32_t, 10> ids{};  // record ids of modules 0-9
  std::array<float, 80> params{};       // value i of module m at 8m + i
  std::uint32_t fs1Mask = 0;
  std::uint32_t fs2Mask = 0;
  std::optional<std::array<std::uint8_t, 8>> ecState;

  Bytes encode() const;
};

// The id the pedal stores for an effect in a block, read from the block's effect-select frame.
std::uint32_t recordIdOf(const DataAssets& assets, int module, std::int64_t effect);

// A record that plays these effects (module -> effect id; modules left out hold nothing) with
// every parameter of the given library at its default value.
PresetRecord recordOf(const DataAssets& assets, const std::map<int, std::int64_t>& effects,
                      const EffectLibrary& library);

// The frame text a reply reaches listeners as: one chunk frame, or the chunks joined.
std::string replyFrame(const Bytes& message);

// The 12 41 reply: 12 41, then the record from its byte 20 on.
std::string stateDump(const PresetRecord& record);

// The 12 40 reply with one entry per name (20 bytes each: the name's character codes, zero
// padded); an empty name is an empty slot.
std::string presetNamesReply(const CharacterMap& map, const std::vector<std::string>& names);

// The 12 20 (IR) or 12 24 (clone) reply: a flag byte per slot, then 16 bytes of name per slot.
std::string userNamesReply(std::uint8_t command, const CharacterMap& map, const std::vector<std::string>& names);

// One tagged entry of the 12 10 reply: the tag and its values, a byte each.
struct SettingEntry {
  int tag = 0;
  std::vector<int> values;
};

// The entries of a 12 10 reply, laid out so that each fixed value sits at the payload byte the
// decoder reads it from. The Ember Crate adds its power, battery and list entries.
std::vector<SettingEntry> settingEntries(const GlobalSettings& settings, bool emberCrate);

// The 12 10 reply of these entries (levels are sent as their low byte).
std::string globalSettingsReplyOf(const std::vector<SettingEntry>& entries);

inline std::string globalSettingsReply(const GlobalSettings& settings, bool emberCrate) {
  return globalSettingsReplyOf(settingEntries(settings, emberCrate));
}

}  // namespace zumbralo::fixtures
