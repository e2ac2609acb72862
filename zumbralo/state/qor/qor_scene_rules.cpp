#include "zumbralo/state/qor/qor_scene_rules.h"

namespace zumbralo {
namespace {

constexpr int kAmp = 3;
constexpr int kClone = 9;

bool scenePlays(const QorScenesState& state) { return state.active == 1 || state.active == 2; }

// The playing scene's on/off of the block; none in the base or where the scene follows it.
std::optional<bool> playingOnOff(const QorScenesState& state, int block) {
  const QorSceneBlock* b = state.block(block);
  if (!b) return std::nullopt;
  if (state.active == 1) return b->sc1;
  if (state.active == 2) return b->sc2;
  return std::nullopt;
}

}  // namespace

bool qorSceneStompMember(int block, int fs1Mask, int fs2Mask) {
  const int slot = block == kClone ? kAmp : block;
  if (slot < 0 || slot > 30) return false;
  const int bit = 1 << slot;
  return (fs1Mask & bit) != 0 || (fs2Mask & bit) != 0;
}

bool qorSceneShownOn(bool presetOn, bool sceneOnOffSupported, int onOffBlock, const QorScenesState* state,
                     bool stompMember) {
  if (!state || !sceneOnOffSupported || !scenePlays(*state) || stompMember) return presetOn;
  return playingOnOff(*state, onOffBlock).value_or(presetOn);
}

bool qorSceneControlsOnOff(bool sceneOnOffSupported, int onOffBlock, const QorScenesState* state, bool stompMember) {
  if (!state || !sceneOnOffSupported || !scenePlays(*state) || stompMember) return false;
  return playingOnOff(*state, onOffBlock).has_value();
}

std::optional<int> qorToggleSceneOf(bool sceneOnOffSupported, const QorScenesState* state, bool presetStateKnown,
                                    bool stompMember) {
  if (!state || !sceneOnOffSupported || !scenePlays(*state) || !state->blocksRead || !presetStateKnown || stompMember) {
    return std::nullopt;
  }
  return state->active;
}

std::vector<std::optional<std::int64_t>> qorSelectedIdsOf(const SelectedEffects& selected) {
  std::vector<std::optional<std::int64_t>> ids(10);
  for (const auto& [block, id] : selected) {
    if (block >= 0 && block < static_cast<std::int64_t>(ids.size())) ids[static_cast<std::size_t>(block)] = id;
  }
  return ids;
}

}  // namespace zumbralo
