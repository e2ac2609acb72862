/*
 * Derives what the app shows about footswitch groups from the feature gate, the controller's info,
 * the preset's masks and the last STOMP readings. The writable values are tied to the wire, so a
 * reading from one connection does not carry over to the next. qorFootswitchViewProvider gathers
 * the inputs into one view, whose methods then choose between the default groups and the preset's
 * own masks.
 */
#include "zumbralo/state/qor/qor_stomp_state.h"

#include "zumbralo/qor/qor_feature.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {
namespace {

// The firmware's default groups: DRV on FS1, DLY on FS2.
constexpr int kDefaultFs1 = 1 << 2;
// Bit i stands for block i, so block 2 has the value 4 and block 7 the value 128.
constexpr int kDefaultFs2 = 1 << 7;

// Used as a selector, so that the providers below depend on the info alone and not on the whole
// controller state. It gives none while the capabilities are unknown.
std::optional<QorInfo> infoOf(const QorState& state) { return state.caps ? state.caps->info : std::nullopt; }

// A state provider that goes back to `start` whenever the wire is replaced.
template <typename T>
typename StateProvider<T>::Create forEachWire(T start) {
  // The watched value is not used: watching it is what makes the provider start over for a new
  // wire.
  return [start](Ref& ref) {
    ref.watch(qorWireProvider);
    return start;
  };
}

}  // namespace

// The stored mask counts only while the defaults are off, and is checked against the capacity
// first.
int QorFootswitchView::effFs1() const { return defaults ? kDefaultFs1 : qorStompMaskValid(fs1Mask, capacity); }

int QorFootswitchView::effFs2() const { return defaults ? kDefaultFs2 : qorStompMaskValid(fs2Mask, capacity); }

FootswitchAssignment QorFootswitchView::defaultOf(int module) const {
  // The range check also protects the shift below, which is undefined for a negative module.
  if (!defaults || module < 0 || module > 8) return FootswitchAssignment::none;
  const int bit = 1 << module;
  if ((bit & kDefaultFs1) != 0) return FootswitchAssignment::fs1;
  if ((bit & kDefaultFs2) != 0) return FootswitchAssignment::fs2;
  return FootswitchAssignment::none;
}

std::optional<std::string> qorFootswitchNote(const std::optional<QorFootswitchView>& view, int module) {
  if (!view) return std::nullopt;
  // With the defaults on, module 7 gives bit 128 and so "FS2 default (not saved)"; module 3 gives
  // 8, which is in neither group, and so no note.
  const FootswitchAssignment assigned = view->defaultOf(module);
  if (assigned == FootswitchAssignment::none) return std::nullopt;
  return std::string(assigned == FootswitchAssignment::fs1 ? "FS1" : "FS2") + " default (not saved)";
}

const Provider<bool> qorStompProvider("qorStompProvider",
                                      [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::stomp)); });

const Provider<bool> qorStompModeProvider("qorStompModeProvider", [](Ref& ref) {
  const std::optional<QorInfo> info = ref.select(qorControllerProvider, infoOf);
  // Info alone is not enough: the mode reads as off while the feature gate is closed.
  return ref.watch(qorStompProvider) && qorStompModeOn(info);
});

const StateProvider<int> qorStompCapacityProvider("qorStompCapacityProvider", forEachWire(kQorStompAnyCapacity));

const StateProvider<std::optional<QorStompInfo>> qorStompInfoProvider("qorStompInfoProvider",
                                                                      forEachWire(std::optional<QorStompInfo>()));

const Provider<QorStompTiming> qorStompTimingProvider("qorStompTimingProvider",
                                                      [](Ref&) { return QorStompTiming{}; });

const StateProvider<bool> qorStompEditingProvider("qorStompEditingProvider", forEachWire(false));

const Provider<std::optional<QorFootswitchView>> qorFootswitchViewProvider(
    "qorFootswitchViewProvider", [](Ref& ref) -> std::optional<QorFootswitchView> {
      if (!ref.watch(qorStompProvider)) return std::nullopt;
      const std::optional<DecodedPresetState> preset = ref.watch(currentPresetStateProvider);
      if (!preset) return std::nullopt;
      QorFootswitchView view;
      view.fs1Mask = preset->fs1Mask;
      view.fs2Mask = preset->fs2Mask;
      view.stompInfo = ref.watch(qorStompInfoProvider);
      view.capacity = ref.watch(qorStompCapacityProvider);
      const std::optional<QorInfo> info = ref.select(qorControllerProvider, infoOf);
      // Two conditions must hold: the pedal's info says it has default groups, and the masks of
      // this preset lead to them. The capacity has to be filled in before this, as it is part of
      // the second test.
      view.defaults =
          qorStompHasDefaults(info) && qorStompEffective(view.fs1Mask, view.fs2Mask, view.capacity).defaults;
      return view;
    });

}  // namespace zumbralo
