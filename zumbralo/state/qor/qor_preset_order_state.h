// What follows a preset-order write in the app: the local names and current preset move with the
// presets (qorApplyPresetOrder), the last order applied is kept for undo, and whether the pedal
// can reorder at all.
#pragma once

#include <QDateTime>
#include <optional>
#include <vector>

#include "zumbralo/model/preset_ref.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class ProviderContainer;

struct QorLastPresetOrder {
  // Local time.
  QDateTime at;
  std::vector<int> order;
  // The container's clock at the same moment: what the undo strip's time runs on.
  Millis atClock{0};

  bool operator==(const QorLastPresetOrder&) const = default;
};

// True while qorApplyPresetOrder moves names and the current preset: a preset change seen
// meanwhile is the move, not the user's choice.
extern const StateProvider<bool> qorPresetMovingProvider;
// None at start and again for every new wire (a move made on one pedal is never undone on
// another), and when the controller forgets the pedal.
extern const StateProvider<std::optional<QorLastPresetOrder>> qorLastPresetOrderProvider;
extern const Provider<bool> qorPresetOrderSupportedProvider;
// The user presets can be dragged in the rail now: the pedal can reorder, the user bank shows
// without a search, no preset loads and the controller is not busy.
extern const Provider<bool> qorReorderEnabledProvider;

// The user preset at position index (0..49).
PresetRef qorUserRef(int index);

// After a confirmed write of `order` (entry i: the user preset that now stands at position i):
// moves the user presets' names and the current preset, rewrites the selector's references to
// the moved current preset and records the order. What it throws reaches the caller, with the
// moving flag cleared.
void qorApplyPresetOrder(ProviderContainer& container, const std::vector<int>& order);

// For each i, the position at which `order` holds i, or -1: written after `order`, it brings the
// pedal back to the identity.
std::vector<int> qorOrderToIdentity(const std::vector<int>& order);

}  // namespace zumbralo
