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

// The selected effect of blocks 0..9 by block index, as the scene rules take them.
std::vector<std::optional<std::int64_t>> qorSelectedIdsOf(const SelectedEffects& selected);

}  // namespace zumbralo
