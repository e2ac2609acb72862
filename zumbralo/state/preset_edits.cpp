/*
 * Applies edits of the current preset other than single parameters: module switches, effect types,
 * amp mode, chain order, footswitches, volume and tempo. Each edit is ignored while a preset
 * loads, and otherwise builds its frames, sends them and marks the preset as modified. Switches,
 * types, amp mode and footswitches go out at once through sendEdit and change the state only after
 * the link took them. Volume and tempo are shown first and sent through the coalescer, as they may
 * change quickly. Type and amp mode changes also read the decoded state back after a pause.
 */
#include "zumbralo/state/preset_edits.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/model/qor/qor_frame_choice.h"
#include "zumbralo/model/stock_write_frames.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/parameter_edit.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_fx_gates.h"
#include "zumbralo/state/qor/qor_pitch_models_supported.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Pauses between the accepted frame and the reading of the state, so that the pedal has time to
// apply the change; read too early, the state could still show the old effect or mode.
constexpr Millis kEffectTypeSettle{300};
constexpr Millis kAmpModeSettle{400};

// Sends one frame at once; true once the link has taken it, else the status shows the failure.
QCoro::Task<bool> sendEdit(ProviderContainer& c, LiveToken alive, std::string frame) {
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  std::optional<std::string> failure;
  try {
    co_await service->sendFrame(std::move(frame));
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  // Checked before the status is written, as the container may have been disposed of during the
  // send. The caller gets false then and must stop as well, even if the frame went out.
  if (!alive) co_return false;
  if (failure) c.set(presetLoadStatusProvider, std::optional<std::string>("edit failed: " + *failure));
  co_return !failure;
}

// Publishes the decoded state as it is now, changed by `change`; nothing without a state.
template <typename F>
void updateState(ProviderContainer& c, F change) {
  // The state is read at the moment of the change, not before the send, so changes that other
  // operations published meanwhile are kept.
  const std::optional<DecodedPresetState> state = c.read(currentPresetStateProvider);
  if (state) c.set(currentPresetStateProvider, std::optional<DecodedPresetState>(change(*state)));
}

QCoro::Task<void> refreshAfter(ProviderContainer& c, LiveToken alive, Millis pause) {
  const std::shared_ptr<Clock> clock = c.read(clockProvider);
  co_await whileAlive(alive, clock->sleep(pause));
  co_await refreshDecodedState(c);
}

}  // namespace

// The switch shows its new position only after the send succeeded; a failed send leaves the module
// state and the modified flag as they were.
QCoro::Task<void> toggleModule(ProviderContainer& container, int module, bool on) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) co_return;
  std::optional<std::string> frame = on ? assets->commands.moduleOn(module) : assets->commands.moduleOff(module);
  if (!frame) co_return;
  const LiveToken alive = containerAlive(c);
  if (!co_await sendEdit(c, alive, std::move(*frame))) co_return;
  // Module states are kept by name. For a module without one the frame has still been sent, so the
  // preset counts as modified although no shown state changes.
  if (const std::optional<std::string> name = assets->modules.nameOf(module)) {
    updateState(c, [&](const DecodedPresetState& state) {
      OrderedMap<std::string, bool> states = state.moduleStates;
      states.set(*name, on);
      return state.copyWith({.moduleStates = std::move(states)});
    });
  }
  c.set(presetModifiedProvider, true);
}

// The new type is not written into the state here. It brings its own parameters, so the refresh
// after the pause supplies both from the pedal.
static QCoro::Task<void> setEffectTypeWork(ProviderContainer& container, int module, std::int64_t effectId) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider) || isHiddenAmpSide(c, module)) co_return;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) co_return;
  std::optional<std::string> frame;
  // The NAM edition's frame is preferred; when it has none for this module and effect, the common
  // choice is tried, and only if that fails too is the edit ignored.
  if (c.read(namModeProvider)) frame = namEffectTypeFrame(module, effectId);
  if (!frame) {
    frame = effectTypeFrame(*assets, module, effectId, c.read(qorEqModelsSupportedProvider),
                            c.read(qorFxModelsSupportedProvider), c.read(qorPitchModelsSupportedProvider));
  }
  if (!frame) co_return;
  const LiveToken alive = containerAlive(c);
  if (!co_await sendEdit(c, alive, std::move(*frame))) co_return;
  c.set(presetModifiedProvider, true);
  co_await refreshAfter(c, alive, kEffectTypeSettle);
}

QCoro::Task<void> setEffectType(ProviderContainer& container, int module, std::int64_t effectId) {
  return endsQuietly(setEffectTypeWork(container, module, effectId));
}

// Switches between the factory amp and the clone. The mode is published as soon as the link took
// the frame, so isHiddenAmpSide already answers for the new side during the pause.
static QCoro::Task<void> setAmpModeWork(ProviderContainer& container, bool clone) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) co_return;
  const LiveToken alive = containerAlive(c);
  if (!co_await sendEdit(c, alive, clone ? assets->commands.cloneAmpMode : assets->commands.factoryAmpMode)) {
    co_return;
  }
  updateState(c, [clone](const DecodedPresetState& state) { return state.copyWith({.isCloneMode = clone}); });
  c.set(presetModifiedProvider, true);
  co_await whileAlive(alive, refreshAfter(c, alive, kAmpModeSettle));
  // Selected last, once the refresh is over, so the editor opens the side that now plays: 9 for
  // the clone, 3 for the amp.
  c.set(selectedModuleProvider, std::optional<int>(clone ? 9 : 3));
}

QCoro::Task<void> setAmpMode(ProviderContainer& container, bool clone) {
  return endsQuietly(setAmpModeWork(container, clone));
}

// The pedal takes an order as a command looked up by the chain's key, not as a list of moves. An
// arrangement without a command leaves the state untouched and sets a status.
QCoro::Task<void> reorderChain(ProviderContainer& container, ChainGroups chain) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) co_return;
  std::vector<std::string> flat = flattenChain(chain);
  std::optional<std::string> frame = assets->commands.chainOrderCommand(chainKey(chain));
  if (!frame) {
    c.set(presetLoadStatusProvider, std::optional<std::string>("reorder unavailable"));
    co_return;
  }
  // `flat` is captured by reference, which holds because updateState calls the function before it
  // returns.
  updateState(c, [&flat](const DecodedPresetState& state) { return state.copyWith({.chainOrder = flat}); });
  c.set(presetModifiedProvider, true);
  // The new order stays shown when the send fails: the view the user arranged is kept.
  (void)co_await sendEdit(c, containerAlive(c), std::move(*frame));
}

// Moves a module to one footswitch group or to none. Each group is a bit mask with bit `module`
// for the module, so module 2 has the value 4; modules outside 0 to 8 are refused before the
// shift.
QCoro::Task<void> setModuleFootswitch(ProviderContainer& container, int module, FootswitchAssignment assignment) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider) || module < 0 || module > 8) co_return;
  const int bit = 1 << module;
  const std::optional<DecodedPresetState> before = c.read(currentPresetStateProvider);
  // Without a decoded state both masks count as empty: an assignment is still sent, but a request
  // for none ends at the comparison below.
  const int fs1 = before ? before->fs1Mask : 0;
  const int fs2 = before ? before->fs2Mask : 0;
  const FootswitchAssignment current =
      (fs1 & bit) ? FootswitchAssignment::fs1 : (fs2 & bit) ? FootswitchAssignment::fs2 : FootswitchAssignment::none;
  if (current == assignment) co_return;

  // The new group is joined before the old one is left. Moving module 2 from the first switch to
  // the second sends build(true, true, 2) and then build(false, false, 2). The first argument
  // picks the switch, the second says whether to join or leave.
  std::vector<std::string> frames;
  if (assignment == FootswitchAssignment::fs1) frames.push_back(FootswitchFrame::build(false, true, module));
  if (assignment == FootswitchAssignment::fs2) frames.push_back(FootswitchFrame::build(true, true, module));
  if (assignment != FootswitchAssignment::fs1 && (fs1 & bit)) frames.push_back(FootswitchFrame::build(false, false, module));
  if (assignment != FootswitchAssignment::fs2 && (fs2 & bit)) frames.push_back(FootswitchFrame::build(true, false, module));

  const LiveToken alive = containerAlive(c);
  for (std::string& frame : frames) {
    // A failure stops the remaining frames and leaves the masks as they were, so the state changes
    // only when the whole move has been sent.
    if (!co_await sendEdit(c, alive, std::move(frame))) co_return;
  }
  updateState(c, [&](const DecodedPresetState& state) {
    // With a first mask of 5 (modules 0 and 2), moving module 2 to the second switch gives 5 & ~4
    // = 1 there and sets bit 4 in the second mask. Other modules keep their bits.
    const int group1 = assignment == FootswitchAssignment::fs1 ? (state.fs1Mask | bit) : (state.fs1Mask & ~bit);
    const int group2 = assignment == FootswitchAssignment::fs2 ? (state.fs2Mask | bit) : (state.fs2Mask & ~bit);
    return state.withFootswitchMasks(group1, group2);
  });
  c.set(presetModifiedProvider, true);
}

// The volume is shown before the send, so a dragged control follows the hand; a failed send sets
// the status but does not take the value back.
QCoro::Task<void> setPresetVolume(ProviderContainer& container, int presetVolume) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) co_return;
  std::optional<std::string> frame = assets->commands.globalCommand("presetVolume", presetVolume);
  if (!frame) co_return;
  updateState(c, [presetVolume](const DecodedPresetState& state) {
    return state.copyWith({.presetVolume = presetVolume});
  });
  c.set(presetModifiedProvider, true);
  // A preset has one volume, so the name alone is the key and a newer value replaces one still
  // waiting.
  EditKey key("presetVolume");
  co_await submitEdit(c, std::move(key), std::move(*frame));
}

// Needs no data assets, as the frame is built from the number alone, so it also works before they
// have loaded.
QCoro::Task<void> setPresetBpm(ProviderContainer& container, int presetBpm) {
  ProviderContainer& c = container;
  if (c.read(presetLoadingProvider)) co_return;
  // The limited value goes into both the frame and the state, so the editor shows what the pedal
  // is sent: 300 becomes 260 and 20 becomes 40.
  const int bpm = std::clamp(presetBpm, 40, 260);
  std::string frame = PresetFieldFrame::build(bpm);
  updateState(c, [bpm](const DecodedPresetState& state) { return state.copyWith({.presetBpm = bpm}); });
  c.set(presetModifiedProvider, true);
  EditKey key("presetBpm");
  co_await submitEdit(c, std::move(key), std::move(frame));
}

}  // namespace zumbralo
