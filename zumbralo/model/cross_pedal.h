// Moving a preset between pedal models: the blocks' effects the other model cannot pick, the
// knobs numbered differently on the Ember Crate, and the custom firmware's extra knobs of the
// stock delays and reverbs. Every change or loss is written as a note for the user. Pure: none
// of these touches the pedal.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/model/preset_json.h"

namespace zumbralo {

// The effects a block can select on the target, in the target's order.
using PickableEffects = std::function<std::vector<std::int64_t>(std::int64_t moduleId)>;

struct CrossPedalOptions {
  PickableEffects pickableOnTarget;
  // The target has the extra knobs of the stock delays and reverbs: it gets a Trail knob 7.
  bool targetExtraKnobs = false;
  // The target's layout has the Ember Crate extra knobs (read only for an Ember Crate target).
  bool targetEcXknobs = false;
  // The file was made on an Ember Crate whose firmware carries the extra knobs.
  bool sourceEcExtras = false;
};

struct CrossPedalImport {
  ImportedPreset preset;
  // In the order they arose.
  std::vector<std::string> notes;
  // Blocks whose model was replaced or removed.
  std::set<std::int64_t> replaced;
};

CrossPedalImport crossPedalPreset(const ImportedPreset& preset, const DataAssets& assets, DeviceModel source,
                                  const CrossPedalOptions& options, DeviceModel target);

// Blocks whose effect the reader did not know (the clone excepted) get the block's default
// model among the pickable ones; `unknownEffects` stays as it was.
std::pair<ImportedPreset, std::set<std::int64_t>> withDefaultModels(const ImportedPreset& preset,
                                                                    const DataAssets& assets,
                                                                    const PickableEffects& pickable);

// The Ember Crate's extra knobs of the stock delay and reverb added (value 0) for a target that
// has them, or dropped with a note for one that has not.
std::pair<ImportedPreset, std::vector<std::string>> ecXknobsForTarget(const ImportedPreset& preset,
                                                                      const DataAssets& assets, bool sourceHasXknobs,
                                                                      bool targetHasXknobs);

struct KeptBlockValues {
  nlohmann::ordered_json scenes;
  nlohmann::ordered_json midiPedals;
  std::vector<std::string> notes;
};

// The scene values and EXP assignments of the replaced blocks taken out of a preset document's
// "scenes" and "midiPedals" values; values that are not objects pass through.
KeptBlockValues dropReplacedBlocks(const nlohmann::ordered_json& scenes, const nlohmann::ordered_json& midiPedals,
                                   const std::set<std::int64_t>& replaced);

bool ecLayout(DeviceModel model);

// The Ember Crate knob that holds a Cinder Vane extra knob of a stock delay (module 7) or reverb
// (module 8), or none.
std::optional<std::int64_t> ecExtraSlot(std::int64_t moduleId, std::int64_t effectId, std::int64_t knob);
// The knob of a reverb's Trail toggle on the Ember Crate, or none.
std::optional<std::int64_t> ecReverbTrailSlot(std::int64_t effectId);

// The first of `ids` that is no user IR or clone slot and that the library knows, with its
// default knobs in definition order.
std::optional<std::pair<std::int64_t, OrderedMap<std::int64_t, Number>>> defaultModelOf(
    const DataAssets& assets, const std::vector<std::int64_t>& ids);

}  // namespace zumbralo
