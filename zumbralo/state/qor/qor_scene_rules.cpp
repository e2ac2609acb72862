/*
 * Decides from the scene state whether a block shows as on, whether the scene sets that, which
 * scene a toggle belongs to and which scenes get a dot. A scene's on/off counts only while scene 1
 * or 2 plays, scene on/off is supported and the block is no stomp member; otherwise the preset's
 * own state stands.
 */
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
  // Block 9 is looked up as 3, so mask 8 matches both. The limit of 30 keeps the shift within a
  // positive int.
  if (slot < 0 || slot > 30) return false;
  const int bit = 1 << slot;
  return (fs1Mask & bit) != 0 || (fs2Mask & bit) != 0;
}

bool qorSceneShownOn(bool presetOn, bool sceneOnOffSupported, int onOffBlock, const QorScenesState* state,
                     bool stompMember) {
  if (!state || !sceneOnOffSupported || !scenePlays(*state) || stompMember) return presetOn;
  return playingOnOff(*state, onOffBlock).value_or(presetOn);
}

// Tells a value set by the scene from the preset's value that qorSceneShownOn falls back to.
bool qorSceneControlsOnOff(bool sceneOnOffSupported, int onOffBlock, const QorScenesState* state, bool stompMember) {
  if (!state || !sceneOnOffSupported || !scenePlays(*state) || stompMember) return false;
  return playingOnOff(*state, onOffBlock).has_value();
}

std::optional<int> qorToggleSceneOf(bool sceneOnOffSupported, const QorScenesState* state, bool presetStateKnown,
                                    bool stompMember) {
  // A toggle also needs the blocks read and the preset's state known; without either there is no
  // scene to give.
  if (!state || !sceneOnOffSupported || !scenePlays(*state) || !state->blocksRead || !presetStateKnown || stompMember) {
    return std::nullopt;
  }
  return state->active;
}

std::vector<std::optional<std::int64_t>> qorSelectedIdsOf(const SelectedEffects& selected) {
  std::vector<std::optional<std::int64_t>> ids(10);
  for (const auto& [block, id] : selected) {
    // Blocks outside 0 to 9 are dropped, and those without a selection stay none.
    if (block >= 0 && block < static_cast<std::int64_t>(ids.size())) ids[static_cast<std::size_t>(block)] = id;
  }
  return ids;
}

SceneMarkers qorSceneDots(const QorScenesState& scenes, int block, const SelectedEffects& selectedEffects,
                          const OrderedMap<std::int64_t, Number>& parameters, int onOffBlock, std::optional<bool> baseOn) {
  const std::vector<std::optional<std::int64_t>> selectedIds = qorSelectedIdsOf(selectedEffects);
  const QorSceneBlock* data = scenes.block(block);
  // Values of a disabled or stale block give no dot, though its on/off below still can.
  const bool valuesCount = data && data->enabled && !qorSceneBlockStale(scenes, block, selectedIds);
  const auto holdsValues = [&](const std::map<int, double>& values) {
    if (!valuesCount) return false;
    for (const auto& [index, value] : values) {
      const Number* base = parameters.find(index);
      if (!qorSceneSameAsBase(value, base ? std::optional(base->toDouble()) : std::nullopt)) return true;
    }
    return false;
  };
  const QorSceneBlock* onOff = scenes.block(onOffBlock == 9 ? 3 : onOffBlock);
  const auto overrides = [&](const std::optional<bool> QorSceneBlock::*scene) {
    // With the base unknown, any on/off held by the scene gives a dot; with the base on, only off
    // does.
    return onOff && onOff->*scene && (!baseOn || *(onOff->*scene) != *baseOn);
  };
  return {.scene1 = (data && holdsValues(data->s1)) || overrides(&QorSceneBlock::sc1),
          .scene2 = (data && holdsValues(data->s2)) || overrides(&QorSceneBlock::sc2)};
}

}  // namespace zumbralo
