// The app's shared view of the pedal's Global EQ: the live EQ and the four stored slots as last
// read from the pedal. The controller fills both after each of its Global EQ reads and writes;
// they empty themselves when a pedal is detected or lost or its firmware tag changes, so values
// of one pedal never show for another.
#pragma once

#include <array>
#include <optional>

#include "zumbralo/qor/qor_geq.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

inline constexpr int kQorGeqSlots = 4;

struct QorGeqSlotsState {
  QorGeqSlotsInfo info;
  // The four slots in slot order; none for a slot that could not be read. (Not `slots`: Qt
  // takes that word as a macro.)
  std::array<std::optional<QorGeqSlot>, kQorGeqSlots> entries;

  // Throws std::out_of_range for an index outside 0..3.
  QorGeqSlotsState withSlot(int index, std::optional<QorGeqSlot> slot) const;
  QorGeqSlotsState withActive(int index) const;

  bool operator==(const QorGeqSlotsState&) const = default;
};

extern const StateProvider<std::optional<QorGeqState>> qorGeqProvider;
extern const StateProvider<std::optional<QorGeqSlotsState>> qorGeqSlotsProvider;

}  // namespace zumbralo
