/*
 * Converts scene data between the controller's blocks, which hold values by parameter index, and a
 * JSON object that holds them by parameter name. Both directions go through the definition of the
 * effect selected in each block, so the selected effects passed in must belong to the same preset
 * as the scene data. Export drops values made for another model, while import matches names
 * without regard to case and clamps what it finds. Import only returns blocks and notes; applying
 * them is left to the caller.
 */
#include "zumbralo/state/qor/qor_scenes_json.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "zumbralo/state/qor/qor_scene_rules.h"

namespace zumbralo {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kClone = 9;
constexpr int kBlocks = 10;

// Indexed by block index and written as document keys. A renamed entry must still be found by
// blockOfKey, or an exported block is skipped on import.
const char* const kDocNames[kBlocks] = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB", "Clone"};

std::string upper(std::string text) {
  // std::toupper is undefined for a negative char, which bytes of a non-ASCII name can be, hence
  // the unsigned char.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::optional<int> blockOfKey(const std::string& key) {
  if (key == "Clone") return kClone;
  const std::string wanted = upper(key);
  for (int i = 0; i < kBlocks; ++i) {
    if (wanted == qorSceneBlockName(i)) return i;
  }
  return std::nullopt;
}

bool takesScenes(const EffectParameter& p) {
  return p.algId >= 0 && p.algId <= 7 && (p.widgetType == WidgetType::knob || p.widgetType == WidgetType::eqBand);
}

Json numberOf(const EffectParameter& p, double value) {
  const bool fractionalStep = p.step && std::trunc(p.step->toDouble()) != p.step->toDouble();
  // A whole value becomes an integer unless the step is fractional: 50 is written as 50 with step
  // 1, but as 50.0 with step 0.5. The limit lies below 2^53, so the cast is exact.
  if (!fractionalStep && std::isfinite(value) && std::trunc(value) == value && std::abs(value) < 9.0e15) {
    return Json(static_cast<std::int64_t>(value));
  }
  return Json(value);
}

Json valuesOf(const EffectDefinition* effect, const std::map<int, double>& values) {
  Json out = Json::object();
  if (!effect) return out;
  for (const EffectParameter& p : effect->alg) {
    const auto it = values.find(static_cast<int>(p.algId));
    if (it != values.end()) out[p.name] = numberOf(p, it->second);
  }
  return out;
}

std::map<int, double> valuesFrom(const Json& scene, const EffectDefinition& effect) {
  std::map<int, double> values;
  if (!scene.is_object()) return values;
  std::map<std::string, Json> byName;
  // When two keys differ only in case, the later one wins.
  for (const auto& [key, value] : scene.items()) byName[upper(key)] = value;
  for (const EffectParameter& p : effect.alg) {
    const auto it = byName.find(upper(p.name));
    if (it == byName.end() || !it->second.is_number()) continue;
    if (!takesScenes(p)) continue;
    double value = it->second.get<double>();
    if (!std::isfinite(value)) continue;
    // std::clamp needs ordered bounds, so a max below min is raised to min. With 0..100, a value
    // of 130 becomes 100.
    if (p.min && p.max) value = std::clamp(value, p.min->toDouble(), std::max(p.min->toDouble(), p.max->toDouble()));
    values[static_cast<int>(p.algId)] = value;
  }
  return values;
}

}  // namespace

std::optional<Json> qorScenesToJson(const QorScenesState& state, const SelectedEffects& selected,
                                    const DataAssets& assets) {
  if (!state.blocksRead || state.blocks.empty()) return std::nullopt;
  const std::vector<std::optional<std::int64_t>> ids = qorSelectedIdsOf(selected);
  // Sorts the blocks by index for a stable document order and drops indexes that would run past
  // kDocNames.
  std::map<int, const QorSceneBlock*> ascending;
  for (const auto& [index, block] : state.blocks) {
    if (index >= 0 && index < kBlocks) ascending[index] = &block;
  }
  Json out = Json::object();
  for (const auto& [index, block] : ascending) {
    if (!block->enabled) continue;
    const bool stale = qorSceneBlockStale(state, index, ids);
    Json onOff = Json::object();
    if (block->sc1) onOff["SC1"] = *block->sc1;
    if (block->sc2) onOff["SC2"] = *block->sc2;
    // Stale values would land under the wrong model's parameter names, but on/off belongs to the
    // block itself and is still exported, beside empty SC1 and SC2 objects.
    if (stale && onOff.empty()) continue;
    const std::optional<std::int64_t> id = ids[static_cast<std::size_t>(index)];
    const EffectDefinition* effect = id ? assets.library.find(*id) : nullptr;
    if (!effect && onOff.empty()) continue;
    Json entry = Json::object();
    entry["enabled"] = true;
    entry["SC1"] = stale ? Json::object() : valuesOf(effect, block->s1);
    entry["SC2"] = stale ? Json::object() : valuesOf(effect, block->s2);
    if (!onOff.empty()) entry["onOff"] = onOff;
    out[kDocNames[index]] = entry;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

QorScenesRead qorScenesFromJson(const Json& value, const SelectedEffects& selected, const DataAssets& assets) {
  QorScenesRead read;
  if (!value.is_object()) return read;
  for (const auto& [key, entry] : value.items()) {
    const std::optional<int> index = blockOfKey(key);
    if (!index || !entry.is_object()) {
      read.notes.push_back("scenes: unknown module \"" + key + "\" \u2014 skipped");
      continue;
    }
    const std::int64_t* id = selected.find(*index);
    const EffectDefinition* effect = id ? assets.library.find(*id) : nullptr;
    if (!effect) {
      read.notes.push_back("scenes: " + key + " has no effect in this preset \u2014 skipped");
      continue;
    }
    const auto enabled = entry.find("enabled");
    // Only an explicit false skips the entry, and without a note; a missing or non-boolean
    // "enabled" counts as on.
    if (enabled != entry.end() && enabled->is_boolean() && !enabled->get<bool>()) continue;
    QorSceneBlock block;
    block.slot = *index;
    block.enabled = true;
    const auto sc1 = entry.find("SC1");
    const auto sc2 = entry.find("SC2");
    if (sc1 != entry.end()) block.s1 = valuesFrom(*sc1, *effect);
    if (sc2 != entry.end()) block.s2 = valuesFrom(*sc2, *effect);
    const auto onOff = entry.find("onOff");
    // The Clone block takes scene values but no scene on/off. A switch that is missing or not
    // boolean stays unset and follows the base.
    if (*index != kClone && onOff != entry.end() && onOff->is_object()) {
      const auto on1 = onOff->find("SC1");
      const auto on2 = onOff->find("SC2");
      if (on1 != onOff->end() && on1->is_boolean()) block.sc1 = on1->get<bool>();
      if (on2 != onOff->end() && on2->is_boolean()) block.sc2 = on2->get<bool>();
    }
    read.blocks.set(*index, block);
  }
  return read;
}

}  // namespace zumbralo
