// The app's view of the pedal's STOMP mode and footswitch groups: what the module editors and the
// STOMP section show, and the time limits of a footswitch assignment. The controller keeps the
// readings and the capacity here (qor_controller_stomp.cpp); the groups themselves live in the
// current preset's decoded state.
#pragma once

#include <optional>
#include <string>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// A footswitch group may hold any number of modules.
inline constexpr int kQorStompAnyCapacity = 9;

// The footswitch groups of the current preset as the pedal applies them.
struct QorFootswitchView {
  // The current preset's own module masks (bit i = block i).
  int fs1Mask = 0;
  int fs2Mask = 0;
  // The pedal applies its default groups because the preset stores none.
  bool defaults = false;
  // The last STOMP reading.
  std::optional<QorStompInfo> stompInfo{};
  // Modules allowed per switch, 1..8, or 9 for no limit.
  int capacity = kQorStompAnyCapacity;

  // The masks in effect: DRV on FS1 and DLY on FS2 while the defaults apply, else the preset's
  // mask, or none when the pedal would not take it.
  int effFs1() const;
  int effFs2() const;
  // The switch a module belongs to by default; none unless the defaults apply.
  FootswitchAssignment defaultOf(int module) const;

  bool operator==(const QorFootswitchView&) const = default;
};

// "FS1 default (not saved)" for a module the defaults put on a switch; none otherwise.
std::optional<std::string> qorFootswitchNote(const std::optional<QorFootswitchView>& view, int module);

struct QorStompTiming {
  Millis ackTimeout{1000};
  // Sends per write, the first included.
  int retries = 2;
  // The whole assignment, every write of it.
  Millis deadline{5000};

  bool operator==(const QorStompTiming&) const = default;
};

// The pedal has STOMP mode (the feature gate).
extern const Provider<bool> qorStompProvider;
// STOMP mode is switched on (setting 6 is 1).
extern const Provider<bool> qorStompModeProvider;
// Modules per switch as the pedal last reported; 9 on every new wire.
extern const StateProvider<int> qorStompCapacityProvider;
// The last STOMP reading; none on every new wire.
extern const StateProvider<std::optional<QorStompInfo>> qorStompInfoProvider;
extern const Provider<QorStompTiming> qorStompTimingProvider;
// A footswitch assignment is being written: the editors hold their footswitch controls.
extern const StateProvider<bool> qorStompEditingProvider;
// None without STOMP mode support or without a decoded preset.
extern const Provider<std::optional<QorFootswitchView>> qorFootswitchViewProvider;

}  // namespace zumbralo
