// The "scenes" value of a preset document: [10 bytes, one per block 0..9: 0 no effect, else the
// n-th effect of the shipped library whose id lies in the block's hundred (the Clone: 9xx)], then
// the JSON text. Any value reads into blocks the pedal can take: slots 0..9, values by parameter
// index 0..7, finite and within the parameter's range, no on/off on the Clone, at most one note
// per entry. What is read, exported again, reads back the same.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/shipped_assets.h"
#include "fuzz/support/fuzz_preset_value.h"
#include "fuzz/support/fuzz_support.h"
#include "zumbralo/state/qor/qor_scenes_json.h"

using namespace zumbralo;
using fuzz::require;

namespace {

constexpr std::size_t kBlocks = fuzz::kPresetBlocks;

void checkBlocks(const QorScenesRead& read, const SelectedEffects& selected, const DataAssets& assets) {
  for (const auto& [index, block] : read.blocks) {
    require(index >= 0 && index < static_cast<int>(kBlocks) && block.slot == index, "slot 0..9");
    require(block.enabled && !block.stale && block.effectId == 0, "a block as the document gives it");
    require(index != 9 || (!block.sc1 && !block.sc2), "no on/off on the Clone");
    const std::int64_t* id = selected.find(index);
    require(id != nullptr, "a block only where an effect is selected");
    const EffectDefinition* effect = assets.library.find(*id);
    require(effect != nullptr, "of a known effect");
    for (const auto* values : {&block.s1, &block.s2}) {
      for (const auto& [algId, value] : *values) {
        require(algId >= 0 && algId <= 7 && std::isfinite(value), "finite values at indexes 0..7");
        bool owned = false;
        for (const EffectParameter& p : effect->alg) {
          if (p.algId != algId) continue;
          owned = true;
          if (p.min && p.max && p.min->toDouble() <= p.max->toDouble()) {
            require(value >= p.min->toDouble() && value <= p.max->toDouble(), "within the range");
          }
        }
        require(owned, "a value of a parameter of the effect");
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const DataAssets& assets = fuzz::shippedAssets();
  const std::optional<fuzz::PresetValueInput> input = fuzz::presetValueInput(assets, data, size);
  if (!input) return 0;
  const SelectedEffects& selected = input->selected;
  const nlohmann::ordered_json& value = input->value;

  const QorScenesRead read = qorScenesFromJson(value, selected, assets);
  checkBlocks(read, selected, assets);
  require(read.notes.size() + read.blocks.size() <= (value.is_object() ? value.size() : 0), "one outcome per entry");

  QorScenesState state;
  state.blocksRead = true;
  state.blocks = read.blocks;
  for (const auto& [index, id] : selected) state.models[static_cast<int>(index)] = id;
  const std::optional<nlohmann::ordered_json> written = qorScenesToJson(state, selected, assets);
  const QorScenesRead again =
      qorScenesFromJson(nlohmann::ordered_json::parse(written ? written->dump() : "{}"), selected, assets);
  require(again.notes.empty(), "an exported value reads without a note");
  require(again.blocks.size() == read.blocks.size(), "every block exported and read back");
  for (const auto& [index, block] : read.blocks) {
    const QorSceneBlock* back = again.blocks.find(index);
    require(back != nullptr && *back == block, "exported and read back the same");
  }
  return 0;
}
