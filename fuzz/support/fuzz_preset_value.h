// The input of the targets that read one value of a preset document against the effects its
// blocks hold: [10 bytes, one per block 0..9: 0 no effect, else the n-th effect of the shipped
// library whose id lies in the block's hundred (the Clone: 9xx)], then the JSON text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/state_dump_decoders.h"

namespace zumbralo::fuzz {

inline constexpr std::size_t kPresetBlocks = 10;

struct PresetValueInput {
  SelectedEffects selected;
  nlohmann::ordered_json value;
};

// None for an input shorter than the block bytes or a text that is not JSON.
inline std::optional<PresetValueInput> presetValueInput(const DataAssets& assets, const std::uint8_t* data,
                                                        std::size_t size) {
  if (size < kPresetBlocks) return std::nullopt;
  PresetValueInput input;
  for (std::size_t block = 0; block < kPresetBlocks; ++block) {
    if (data[block] == 0) continue;
    std::vector<std::int64_t> ids;
    for (const EffectDefinition& e : assets.library.effects()) {
      if (e.id / 100 == static_cast<std::int64_t>(block)) ids.push_back(e.id);
    }
    if (!ids.empty()) input.selected.set(static_cast<std::int64_t>(block), ids[(data[block] - 1) % ids.size()]);
  }
  const std::string text(reinterpret_cast<const char*>(data + kPresetBlocks), size - kPresetBlocks);
  input.value = nlohmann::ordered_json::parse(text, nullptr, false);
  if (input.value.is_discarded()) return std::nullopt;
  return input;
}

}  // namespace zumbralo::fuzz
