/*
 * Converts a preset made for one pedal model into one that another can hold. The main conversion
 * edits copies of the effect and knob maps block by block: slot effects stay, effects the target
 * cannot pick get a default model or are left out, and delay and reverb knobs move when just one
 * side has the Ember Crate layout. Notes for the user gather along the way. Separate functions put
 * default models in for unknown effects, add or strip the Ember Crate's extra knobs, and drop
 * scene and expression-pedal values of replaced blocks.
 */
#include "zumbralo/model/cross_pedal.h"

#include <algorithm>
#include <array>
#include <map>

#include "zumbralo/model/device_file_checks.h"
#include "zumbralo/model/ember_crate.h"

namespace zumbralo {

namespace {

using Knobs = OrderedMap<std::int64_t, Number>;

// Module ids. The delay and reverb ids also serve as block numbers in the stock-block table.
constexpr std::int64_t kDly = 7;
constexpr std::int64_t kRvb = 8;
constexpr std::int64_t kClone = 9;
// The delay whose knobs 5 and 6 are the Ember Crate's sync toggles.
constexpr std::int64_t kSyncDelay = 708;

// Effects that stand for a numbered user slot, IR or clone. Id 421 lies between the two IR ranges
// and is not a slot.
bool isSlotEffect(std::int64_t e) { return (e >= 416 && e <= 420) || (e >= 422 && e <= 426) || (e >= 901 && e <= 910); }

// Call it just for ids that isSlotEffect accepts, since the last line takes whatever is left. The
// offset changes after the gap at 421: 420 gives User IR 5, 422 gives User IR 6, and 904 gives
// Clone 4.
std::string slotText(std::int64_t e) {
  if (e >= 416 && e <= 420) return "User IR " + std::to_string(e - 415);
  if (e >= 422 && e <= 426) return "User IR " + std::to_string(e - 416);
  return "Clone " + std::to_string(e - 900);
}

// The clone is answered before the table is asked; an id without a name still gives a readable
// text such as "M12".
std::string moduleName(const DataAssets& assets, std::int64_t module) {
  if (module == kClone) return "Clone";
  if (auto name = assets.modules.nameOf(module)) return *name;
  return "M" + std::to_string(module);
}

std::string effectName(const DataAssets& assets, std::int64_t effect) {
  if (const EffectDefinition* d = assets.libraryWithStockExtras.find(effect)) return d->name;
  return "#" + std::to_string(effect);
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : separator) + part;
  return text;
}

bool isOn(const Number& value) { return value.toDouble() != 0; }

// OrderedMap keeps no removal: the map is made again without the key.
template <typename V>
OrderedMap<std::int64_t, V> without(const OrderedMap<std::int64_t, V>& map, std::int64_t key) {
  OrderedMap<std::int64_t, V> kept;
  for (const auto& [k, v] : map) {
    if (k != key) kept.set(k, v);
  }
  return kept;
}

// Removes the knob and gives its value, if any.
std::optional<Number> take(Knobs& knobs, std::int64_t knob) {
  const Number* found = knobs.find(knob);
  if (found == nullptr) return std::nullopt;
  // Copied before the map is made again, because found points into the old one.
  const Number value = *found;
  knobs = without(knobs, knob);
  return value;
}

Number onOff(bool on) { return Number(on ? 1 : 0); }

// The block's position in the conversion: the clone between AMP and IR.
double orderOf(std::int64_t module) { return module == kClone ? 3.5 : static_cast<double>(module); }

// A block without an entry gives an empty list, so listed() is false for its effects and their
// knobs are not moved.
std::vector<std::int64_t> stockIdsOf(const DataAssets& assets, int block) {
  const auto& blocks = assets.qorFxModels.stockBlocks();
  const auto it = blocks.find(block);
  return it == blocks.end() ? std::vector<std::int64_t>{} : it->second.stockFxIds;
}

bool listed(const std::vector<std::int64_t>& ids, std::int64_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// What the helpers of one conversion share. Apart from the label it holds references, so it must
// not outlive the call, and its notes go straight into the result.
struct Conversion {
  const DataAssets& assets;
  const CrossPedalOptions& options;
  std::string targetLabel;
  std::vector<std::string>& notes;

  // Moves the Cinder Vane extra knobs to their Ember Crate knobs, or reports them left at stock
  // when the target has no such knob.
  void cvExtrasToEc(Knobs& knobs, std::int64_t module, std::int64_t effect,
                    const std::vector<std::pair<std::int64_t, std::string>>& table, const std::string& blockLabel) {
    // New values wait here until the loop has removed the old ones. A reverb's High Cut moves from
    // 3 to 7 while its Low Cut may move to 3; writing at once could let a later removal take a
    // value just placed.
    std::vector<std::pair<std::int64_t, Number>> moved;
    std::vector<std::string> contributions;
    for (const auto& [knob, name] : table) {
      // Taken even when the target has no such knob, so that no value stays behind under a number
      // that means something else there.
      const std::optional<Number> value = take(knobs, knob);
      const std::optional<std::int64_t> ecKnob =
          options.targetEcXknobs ? ecExtraSlot(module, effect, knob) : std::nullopt;
      if (ecKnob) {
        // A knob the preset did not set is still written, as 0, so the target gets a value for
        // each extra knob it has.
        moved.emplace_back(*ecKnob, value.value_or(Number(0)));
      } else if (value && isOn(*value)) {
        // A value of 0 is dropped without a note, since nothing audible was set.
        contributions.push_back(name + " " + numberText(*value));
      }
    }
    // After every removal, so that a moved value may take a knob freed above.
    for (const auto& [knob, value] : moved) knobs.set(knob, value);
    if (!contributions.empty()) {
      notes.push_back(blockLabel + ": " + joined(contributions, ", ") + " — no such knob on the " + targetLabel +
                      ", left at stock");
    }
  }

  // Knob 7 on a target with the extra knobs; otherwise gone, with a note when it was on.
  void trailToCv(Knobs& knobs, bool trail, const std::string& blockLabel) {
    if (options.targetExtraKnobs) {
      knobs.set(7, onOff(trail));
      return;
    }
    // The removal matters for reverbs: on the Ember Crate side knob 7 holds High Cut, which would
    // otherwise be taken for Trail.
    knobs = without(knobs, 7);
    if (trail) notes.push_back(blockLabel + ": Trail on — this " + targetLabel + " has no Trail knob, off");
  }
};

}  // namespace

bool ecLayout(DeviceModel model) { return model == DeviceModel::emberCrate; }

// Trail has no fixed knob on Ember Crate reverbs, so it is found by name in the effect's parameter
// list. None means the effect lists no Trail there.
std::optional<std::int64_t> ecReverbTrailSlot(std::int64_t effectId) {
  const std::vector<EffectParameter>* params = emberCratePendingParams().find(effectId);
  if (params == nullptr) return std::nullopt;
  for (const EffectParameter& p : *params) {
    if (p.name == "Trail") return p.algId;
  }
  return std::nullopt;
}

// Gives the Ember Crate knob for a Cinder Vane extra knob. Delay knobs 5 and 6 keep their numbers,
// except on the sync delay, where these are toggles. Of the reverb knobs, 3 becomes 7, and 6 stays
// unless Trail needs it.
std::optional<std::int64_t> ecExtraSlot(std::int64_t moduleId, std::int64_t effectId, std::int64_t knob) {
  if (moduleId == kDly) {
    if (effectId == kSyncDelay) return std::nullopt;
    if (knob == 5 || knob == 6) return knob;
    return std::nullopt;
  }
  if (moduleId == kRvb) {
    if (knob == 3) return 7;
    // Two values must not share a knob: where Trail sits on 6, Low Cut goes to 3, which High Cut
    // has left for 7.
    if (knob == 6) return ecReverbTrailSlot(effectId) == 6 ? 3 : 6;
  }
  return std::nullopt;
}

// The order of the ids decides: the first that is no user slot and has a definition wins, with its
// parameters at their defaults. Slot effects are passed over because their sound depends on a file
// the user loaded.
std::optional<std::pair<std::int64_t, OrderedMap<std::int64_t, Number>>> defaultModelOf(
    const DataAssets& assets, const std::vector<std::int64_t>& ids) {
  for (const std::int64_t id : ids) {
    if (isSlotEffect(id)) continue;
    const EffectDefinition* d = assets.libraryWithStockExtras.find(id);
    if (d == nullptr) continue;
    Knobs knobs;
    for (const EffectParameter& p : d->alg) knobs.set(p.algId, p.defaultValue);
    return std::make_pair(id, knobs);
  }
  return std::nullopt;
}

CrossPedalImport crossPedalPreset(const ImportedPreset& preset, const DataAssets& assets, DeviceModel source,
                                  const CrossPedalOptions& options, DeviceModel target) {
  // With an unknown pedal on either side there is no layout to convert from or to, so the preset
  // passes through untouched.
  if (source == target || source == DeviceModel::unknown || target == DeviceModel::unknown) {
    return {preset, {}, {}};
  }
  CrossPedalImport result;
  // Bound to result.notes, so result has to be declared before it.
  Conversion conversion{assets, options, pedalLabel(target), result.notes};
  const std::string& targetLabel = conversion.targetLabel;
  const bool toEc = ecLayout(target);
  SelectedEffects selected = preset.selectedEffects;
  ParameterValues parameters = preset.parameters;
  const std::vector<std::int64_t> delays = stockIdsOf(assets, static_cast<int>(kDly));
  const std::vector<std::int64_t> reverbs = stockIdsOf(assets, static_cast<int>(kRvb));

  // The loop walks this copy, so the changes made to selected and parameters below cannot disturb
  // it.
  std::vector<std::pair<std::int64_t, std::int64_t>> blocks(preset.selectedEffects.begin(),
                                                            preset.selectedEffects.end());
  // Puts the notes in the order of the signal chain, with the clone's 9 sorted as 3.5, between AMP
  // at 3 and IR at 4.
  std::stable_sort(blocks.begin(), blocks.end(),
                   [](const auto& a, const auto& b) { return orderOf(a.first) < orderOf(b.first); });

  for (const auto& [module, effect] : blocks) {
    const std::string name = moduleName(assets, module);
    // Tested before the pickable list, so a slot effect keeps its selection even when the target
    // does not list it. The note tells the user that the sound may differ.
    if (isSlotEffect(effect)) {
      result.notes.push_back(name + ": " + slotText(effect) + " — the " + targetLabel +
                             " plays its own file in that slot");
      continue;
    }
    // Without a callback the list is empty, and blocks other than slots then count as not on the
    // target.
    const std::vector<std::int64_t> pickable =
        options.pickableOnTarget ? options.pickableOnTarget(module) : std::vector<std::int64_t>{};
    if (!listed(pickable, effect)) {
      const auto model = defaultModelOf(assets, pickable);
      // Recorded both when a default model steps in and when the block is left out, as the old
      // knob values are gone either way.
      result.replaced.insert(module);
      if (!model) {
        selected = without(selected, module);
        parameters = without(parameters, module);
        result.notes.push_back(name + ": " + effectName(assets, effect) + " is not on the " + targetLabel +
                               " — left out");
      } else {
        selected.set(module, model->first);
        parameters.set(module, model->second);
        result.notes.push_back(name + ": " + effectName(assets, effect) + " is not on the " + targetLabel + " — " +
                               effectName(assets, model->first) + ", default knobs");
      }
      continue;
    }
    const Knobs* found = parameters.find(module);
    // Knobs move just between the Ember Crate layout and the other one; when both pedals are on
    // the same side, the numbers already fit.
    if (found == nullptr || ecLayout(source) == toEc) continue;
    Knobs knobs = *found;
    const std::string blockLabel = name + " " + effectName(assets, effect);
    // The sync delay is kept out because its knobs 5 and 6 are toggles, not Tone and Duck.
    if (module == kDly && listed(delays, effect) && effect != kSyncDelay) {
      if (toEc) {
        // Trail sits on 7 at the source and on 4 at the target. With the extra knobs present, {5:
        // 30, 6: 0, 7: 1} becomes {4: 1, 5: 30, 6: 0}.
        const bool trail = isOn(take(knobs, 7).value_or(Number(0)));
        conversion.cvExtrasToEc(knobs, module, effect, {{5, "Tone"}, {6, "Duck"}}, blockLabel);
        knobs.set(4, onOff(trail));
      } else {
        const bool trail = isOn(take(knobs, 4).value_or(Number(0)));
        // Both knobs are written even when absent. Without the source's extra knobs their values
        // have no meaning as Tone and Duck, so they become 0.
        for (const std::int64_t knob : {5, 6}) {
          const Number* value = knobs.find(knob);
          knobs.set(knob, options.sourceEcExtras && value != nullptr ? *value : Number(0));
        }
        conversion.trailToCv(knobs, trail, blockLabel);
      }
    } else if (module == kDly && !toEc && effect >= 710 && effect <= 718) {
      // These delays are outside the stock list and lose knobs 5 and 6 in any case. A note is made
      // just for values that are on and that the source pedal could really use.
      std::vector<std::string> lost;
      for (const auto& [knob, knobName] : {std::pair<std::int64_t, const char*>{5, "Tone"}, {6, "Duck"}}) {
        const std::optional<Number> value = take(knobs, knob);
        if (options.sourceEcExtras && value && isOn(*value)) lost.emplace_back(knobName);
      }
      if (!lost.empty()) {
        result.notes.push_back(blockLabel + ": " + joined(lost, ", ") + " — no such knob on the " + targetLabel +
                               ", left out");
      }
    } else if (module == kRvb && listed(reverbs, effect)) {
      const std::optional<std::int64_t> trailSlot = ecReverbTrailSlot(effect);
      if (toEc) {
        // Read before the extras move, since High Cut lands on knob 7 and would overwrite Trail.
        const bool trail = isOn(take(knobs, 7).value_or(Number(0)));
        conversion.cvExtrasToEc(knobs, module, effect, {{3, "High Cut"}, {6, "Low Cut"}}, blockLabel);
        // Written last, after knob 6 has been cleared. With Trail on 6 and the extra knobs
        // present, {3: 40, 6: 20, 7: 1} becomes {3: 20, 6: 1, 7: 40}.
        if (trailSlot) knobs.set(*trailSlot, onOff(trail));
      } else {
        // Trail, High Cut and Low Cut are all read before the first write, because the two layouts
        // use the same numbers for different knobs.
        const Number* trailValue = trailSlot ? knobs.find(*trailSlot) : nullptr;
        const bool trail = trailValue != nullptr && isOn(*trailValue);
        Number highCut(0);
        Number lowCut(0);
        if (options.sourceEcExtras) {
          if (const Number* v = knobs.find(7)) highCut = *v;
          // The look-up is sure to hold a value here: for a reverb's knob 6 it gives 3 or 6.
          if (const Number* v = knobs.find(*ecExtraSlot(kRvb, effect, 6))) lowCut = *v;
        }
        // Knobs 3, 6 and 7 are overwritten or removed below, but a Trail on 2 would stay behind as
        // a stray value.
        if (trailSlot == 2) knobs = without(knobs, 2);
        knobs.set(3, highCut);
        knobs.set(6, lowCut);
        conversion.trailToCv(knobs, trail, blockLabel);
      }
    } else {
      // Blocks outside these cases keep their knob values as they are, so nothing is written back.
      continue;
    }
    parameters.set(module, knobs);
  }
  result.preset = preset.copyWith({.selectedEffects = selected, .parameters = parameters, .exactValues = 0});
  return result;
}

// Fills in a default model where the preset names an effect that is not known, and returns the ids
// of the modules it filled.
std::pair<ImportedPreset, std::set<std::int64_t>> withDefaultModels(const ImportedPreset& preset,
                                                                    const DataAssets& assets,
                                                                    const PickableEffects& pickable) {
  if (preset.unknownEffects.empty()) return {preset, {}};
  SelectedEffects selected = preset.selectedEffects;
  ParameterValues parameters = preset.parameters;
  std::set<std::int64_t> replaced;
  for (const auto& [module, name] : preset.unknownEffects) {
    (void)name;
    // The clone block gets no default model; its entry stays as the preset has it.
    if (module == kClone) continue;
    // When no default is found the block is left alone and not counted as replaced, unlike in
    // crossPedalPreset, which removes it.
    if (auto model = defaultModelOf(assets, pickable ? pickable(module) : std::vector<std::int64_t>{})) {
      selected.set(module, model->first);
      parameters.set(module, model->second);
      replaced.insert(module);
    }
  }
  return {preset.copyWith({.selectedEffects = selected, .parameters = parameters}), replaced};
}

// Fits delay and reverb knobs to whether the target has the extra knobs: missing ones are added as
// 0, or present ones are taken out and reported when they were on.
std::pair<ImportedPreset, std::vector<std::string>> ecXknobsForTarget(const ImportedPreset& preset,
                                                                      const DataAssets& assets, bool sourceHasXknobs,
                                                                      bool targetHasXknobs) {
  if (!sourceHasXknobs && !targetHasXknobs) return {preset, {}};
  const QorFxModels& layout = assets.qorFxIn(QorFxLayout{true, true, true, false});
  ParameterValues parameters = preset.parameters;
  std::vector<std::string> notes;
  for (const std::int64_t module : {kDly, kRvb}) {
    const std::int64_t* effect = preset.selectedEffects.find(module);
    const Knobs* found = parameters.find(module);
    const auto block = layout.stockBlocks().find(static_cast<int>(module));
    // Just stock effects of the block are handled; a block without an effect or knob values is
    // passed over.
    if (effect == nullptr || found == nullptr || block == layout.stockBlocks().end() ||
        !listed(block->second.stockFxIds, *effect)) {
      continue;
    }
    Knobs knobs = *found;
    std::vector<std::string> contributions;
    for (const QorFxParam& extra : block->second.paramsFor(*effect)) {
      if (targetHasXknobs) {
        // A value the preset already holds is kept; just the gaps are filled.
        if (!knobs.contains(extra.algId)) knobs.set(extra.algId, Number(0));
      } else if (const std::optional<Number> value = take(knobs, extra.algId); value && isOn(*value)) {
        contributions.push_back(extra.name + " " + numberText(*value));
      }
    }
    parameters.set(module, knobs);
    if (!contributions.empty()) {
      notes.push_back(moduleName(assets, module) + " " + effectName(assets, *effect) + ": " +
                      joined(contributions, ", ") +
                      " — this Ember Crate has no such knob (needs Ember Crate Qor 1.0), left out");
    }
  }
  return {preset.copyWith({.parameters = parameters}), notes};
}

// Drops scene and expression-pedal entries that belong to replaced blocks, since their values were
// meant for the former effect. The notes list what was dropped, and with nothing replaced both
// documents come back as they are.
KeptBlockValues dropReplacedBlocks(const nlohmann::ordered_json& scenes, const nlohmann::ordered_json& midiPedals,
                                   const std::set<std::int64_t>& replaced) {
  if (replaced.empty()) return {scenes, midiPedals, {}};
  // The position in this array is the module id, so the order must not change: id 7 gives "DLY".
  static const std::array<const char*, 10> kNames{"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB", "CLONE"};
  std::set<std::string> dropped;
  for (const std::int64_t id : replaced) {
    // Ids outside 0 to 9 have no name here and are skipped, which also guards the array access.
    if (id >= 0 && id < static_cast<std::int64_t>(kNames.size())) dropped.insert(kNames[static_cast<std::size_t>(id)]);
  }
  const auto upper = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    return text;
  };
  const auto textOf = [](const nlohmann::ordered_json& value) {
    // A value that is no string is written out as JSON, as get would throw on it.
    return value.is_string() ? value.get<std::string>() : value.dump();
  };
  KeptBlockValues kept{scenes, midiPedals, {}};
  // A document that is not an object keeps the copy made above.
  if (scenes.is_object()) {
    kept.scenes = nlohmann::ordered_json::object();
    for (const auto& [key, value] : scenes.items()) {
      if (dropped.count(upper(key))) {
        kept.notes.push_back("the scene values of " + key);
      } else {
        kept.scenes[key] = value;
      }
    }
  }
  if (midiPedals.is_object()) {
    kept.midiPedals = nlohmann::ordered_json::object();
    for (const auto& [key, value] : midiPedals.items()) {
      // The order of the tests matters: contains guards the read of "module", which must not be
      // missing on a constant object.
      const bool isDropped =
          value.is_object() && value.contains("module") && dropped.count(upper(textOf(value["module"])));
      if (isDropped) {
        const std::string param = value.contains("param") ? textOf(value["param"]) : "";
        kept.notes.push_back("EXP " + key + " (" + textOf(value["module"]) + " " + param + ")");
      } else {
        kept.midiPedals[key] = value;
      }
    }
  }
  return kept;
}

}  // namespace zumbralo
