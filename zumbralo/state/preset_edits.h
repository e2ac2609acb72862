// The edits that change the structure of the current preset (block on/off, effect model, amp
// or clone mode, chain order, footswitch group) and its two preset-wide values (volume and
// tempo). The structural edits are sent at once, one frame each; volume and tempo are live
// values and go through the edit coalescer. Every edit does nothing while a preset loads, marks
// the preset modified, never waits for the pedal's acknowledgement, and reports a failed send
// only as the status "edit failed: " and the error.
#pragma once

#include <QCoroTask>

#include "zumbralo/model/chain_order.h"
#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Switches block 0..9 on or off; the state follows once the frame is sent.
QCoro::Task<void> toggleModule(ProviderContainer& container, int module, bool on);
// Selects an effect model in block 0..9, then reads the preset back after 300 ms so that the
// editor shows the values the pedal now holds.
QCoro::Task<void> setEffectType(ProviderContainer& container, int module, std::int64_t effectId);
// Switches between normal amp mode and clone mode, reads the preset back after 400 ms and moves
// the editor to the block that now plays.
QCoro::Task<void> setAmpMode(ProviderContainer& container, bool clone);
// Reorders the chain as the chain view groups it. The new order is shown before it is sent; an
// order without a frame shows "reorder unavailable" and changes nothing.
QCoro::Task<void> reorderChain(ProviderContainer& container, ChainGroups chain);
// Moves block 0..8 to a footswitch group (or out of both): the add goes before the removals.
QCoro::Task<void> setModuleFootswitch(ProviderContainer& container, int module, FootswitchAssignment assignment);

// The preset volume, shown at once and sent through the edit coalescer; a value the command
// library does not list is ignored.
QCoro::Task<void> setPresetVolume(ProviderContainer& container, int presetVolume);
// The preset tempo, limited to 40..260 BPM, shown at once and sent through the edit coalescer.
QCoro::Task<void> setPresetBpm(ProviderContainer& container, int presetBpm);

}  // namespace zumbralo
