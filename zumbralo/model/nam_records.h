// What a preset record holds on the NAM edition: the record ids of its blocks, the records the
// system makes itself (the factory presets of a virtual pedal, the "Empty" preset of an edition
// switch), how the edition plays a delay, reverb or EQ stored by another firmware, the view of the
// pedal's current preset, and the rules for model names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

namespace NamRecordId {
inline constexpr std::uint32_t gate = 27;
inline constexpr std::uint32_t none = 0x70000000;  // a block the edition does not play
inline constexpr std::uint32_t boost = 0x70000001;
inline constexpr std::uint32_t oldFiveBandEq = 0x70000002;
inline constexpr std::uint32_t oldToneEq = 0x70000003;
inline constexpr std::uint32_t firstModel = 0x0F000000;  // + slot - 1
inline constexpr std::uint32_t studioDelay = 0x0B0000C0;
inline constexpr std::uint32_t tapeEcho = 0x0B0000C1;
inline constexpr std::uint32_t room = 0x0C000000;
inline constexpr std::uint32_t spring = 0x0C000004;
inline constexpr std::uint32_t cabIr = 0x0A000001;
inline constexpr std::uint32_t studioEq = 0x010000C0;
inline constexpr std::uint32_t gtEq = 0x01000035;
}  // namespace NamRecordId

// A block's record id and its 8 values.
using NamBlockValues = std::pair<std::uint32_t, std::vector<double>>;

// The record id of model slot 1..20; any other slot is a `RangeError` naming "slot".
std::uint32_t namModelId(int slot);

// The default values of a NAM delay or reverb (by record id); none for any other id.
std::optional<std::array<double, 8>> namFxDefaults(std::uint32_t recordId);

// The NAM delay that block 7 plays for a record holding `id` with `values` there (a missing
// value counts as 0): a NAM delay stays, another firmware's delay keeps Mix, Time and F.Back,
// anything else is the Studio Delay with its defaults.
NamBlockValues namDlyLegacy(std::uint32_t id, std::span<const double> values);
// The NAM reverb that block 8 plays: a NAM reverb stays, another reverb keeps its values under
// Spring or Room, anything else is the Room with its defaults.
NamBlockValues namRvbLegacy(std::uint32_t id, std::span<const double> values);
// The EQ that the old NAM EQs are played as; none for any other id. Values that are not numbers
// count as 0, and every value has a defined result.
std::optional<NamBlockValues> namEqLegacy(std::uint32_t id, std::span<const double> values);

// Factory preset k (0..49, else a `RangeError` naming "k"): template k mod 5 on slot k / 5 + 1;
// `fx` the build has the delay and reverb blocks (they are stored off).
QorPresetRecord namFactoryRecord(int k, bool fx);
// The "Empty" preset that an edition switch writes to every user preset.
QorPresetRecord namEmptyRecord();

// The pedal's current preset read as a record.
struct NamPresetView {
  QorPresetRecord record;
  bool operator==(const NamPresetView&) const = default;
};

// The view of a 12 41 state-dump frame (hex text); none without a dump or when it is no state
// dump that reads as a record.
std::optional<NamPresetView> namViewOfDump(const std::optional<std::string>& dumpHex);

// The name as the pedal can show it: its font's characters only, trimmed, at most 30 characters.
std::string namCleanName(const std::string& name);
// An n-byte zero field holding the first n - 1 bytes of the UTF-8 name at most.
Bytes namNameField(const std::string& name, int n);

}  // namespace zumbralo
