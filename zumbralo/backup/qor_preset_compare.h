// The rules that decide whether what the pedal holds is what a backup holds: stored records with
// differences only where a block's effect has no knob, the scene blocks that still belong to a
// record's effects, tempo sync turned into plain times for a firmware without sync per block, and
// what of a record the connected firmware plays differently.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/qor_preset_record.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo {

// (record bytes, block) -> the parameter indices that are knobs of the block's effect, or none.
using QorKnobsOf = std::function<std::optional<std::set<int>>(const Bytes&, int)>;

bool qorSameBytes(const std::optional<Bytes>& a, const std::optional<Bytes>& b);
// Where the 320 parameter bytes start: after the first 04 30 40 01; none without it.
std::optional<std::size_t> qorRecordParamsAt(std::span<const std::uint8_t> record);
// Read-back bytes count as the record expected when they differ at most in values that are no
// knob of their block's effect.
bool qorSameStoredPreset(const Bytes& stored, const Bytes& expected, const QorKnobsOf& knobsOf = {});
// The scene blocks of a stored blob that still belong to the record's effects, with its ids.
QorSceneBlocks qorLiveSceneBlocks(const std::optional<Bytes>& scenes, const Bytes& record);
bool qorSameLiveScenes(const std::optional<Bytes>& scenesA, const Bytes& recordA, const std::optional<Bytes>& scenesB,
                       const Bytes& recordB);
// Blocks 1, 6 and 7 (FX1, FX2, DLY): parameter index -> value.
std::map<int, std::map<int, double>> qorRecordParamsByModule(const QorPresetRecord& record);
// The record with every synced time of FX1, FX2 and DLY turned into its plain value at the
// record's tempo (120 BPM outside 40..260).
QorPresetRecord qorRecordUnsynced(const QorPresetRecord& record, const std::map<int, std::uint32_t>& fxIds);
// What of the record this pedal plays differently, each text once.
std::vector<std::string> qorRecordNeeds(const QorPresetRecord& record, const QorCapabilities& capabilities);
// True unless the model is "Ember Crate".
bool backupFileModelIsCinderVane(const std::string& model);
// Scenes that switch blocks can be read only through the edit buffer on this firmware.
bool qorCvScenesNeedEditBufferRead(const std::optional<QorInfo>& info);

// Block -> the effect id the stored record selects there, as the stock decoder reads the
// record's bytes after its marker and name laid out as a state dump; empty for a short record.
std::map<int, std::uint32_t> qorRecordFxIds(const DataAssets& assets, std::span<const std::uint8_t> record);
// The parameter indices (0-7) of the effect's editor definition in the block, the extra knobs of
// the custom firmware's editor included and the Ember Crate's tempo parameters left out; none
// without an effect id or a definition of it.
std::optional<std::set<int>> qorKnobIndices(const DataAssets& assets, int block, std::optional<std::uint32_t> fxId);

}  // namespace zumbralo
