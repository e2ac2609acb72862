// How a block's on/off reads and is switched while the custom firmware plays a scene: the rules
// the editor's header, the chain cards and the phone chips share. A block in a STOMP group is never
// switched by scenes, and the Clone shares the AMP block's on/off.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo {

// The block (9 taken as 3) is in the FS1 or the FS2 group.
bool qorSceneStompMember(int block, int fs1Mask, int fs2Mask);

// The on/off shown for a block: the playing scene's own on/off where it has one and scenes may
// switch the block, else the preset's. `state` is null while scenes are not supported.
bool qorSceneShownOn(bool presetOn, bool sceneOnOffSupported, int onOffBlock, const QorScenesState* state,
                     bool stompMember);
// Whether the playing scene's own on/off decides what is shown.
bool qorSceneControlsOnOff(bool sceneOnOffSupported, int onOffBlock, const QorScenesState* state, bool stompMember);

// The scene whose on/off an OFF/ON switch of the block edits; none when it edits the preset. A
// scene edits it only once its data was read and while a decoded preset tells the groups.
std::optional<int> qorToggleSceneOf(bool sceneOnOffSupported, const QorScenesState* state, bool presetStateKnown,
                                    bool stompMember);

// Whether SC1 and SC2 change a block, as the scene dots show it.
struct SceneMarkers {
  bool scene1 = false;
  bool scene2 = false;
  bool operator==(const SceneMarkers&) const = default;
};

// A scene changes the block when the block's scene data is enabled, not stale for the selected
// model and holds a value for that scene other than the preset's own, or when the on/off block
// (`onOffBlock`, 9 taken as 3) has an on/off for that scene that differs from `baseOn`. Without
// `baseOn` every on/off of a scene counts. A stale block shows only its on/off.
SceneMarkers qorSceneDots(const QorScenesState& scenes, int block, const SelectedEffects& selectedEffects,
                          const OrderedMap<std::int64_t, Number>& parameters, int onOffBlock, std::optional<bool> baseOn);

// The selected effect of blocks 0..9 by block index, as the scene rules take them.
std::vector<std::optional<std::int64_t>> qorSelectedIdsOf(const SelectedEffects& selected);

}  // namespace zumbralo
