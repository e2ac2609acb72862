// The app's shared view of the pedal's Global EQ: the live EQ and the four stored slots as last
// read from the pedal. The controller fills both after each of its Global EQ reads and writes;
// they empty themselves when a pedal is detected or lost or its firmware tag changes, so values
// of one pedal never show for another.
#pragma once

#include <array>
#include <optional>
#include <string>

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
  // "G-EQ slots v1 n=4 nameMax=16 active=2 [EQ 1, Lead, , EQ 4]" (empty for a slot not read)
  std::string text() const;

  bool operator==(const QorGeqSlotsState&) const = default;
};

extern const StateProvider<std::optional<QorGeqState>> qorGeqProvider;
extern const StateProvider<std::optional<QorGeqSlotsState>> qorGeqSlotsProvider;
// The pedal offers the Global EQ; and its four stored slots (caps2 bit 0x2000).
extern const Provider<bool> qorGeqSupportedProvider;
extern const Provider<bool> qorGeqSlotsSupportedProvider;

// The pedal's state push 12 3E (tuner on, Global EQ on). Anything else is ignored, as is a push
// before a pedal is detected with its info.
void qorApplyStatePush(ProviderContainer& container, const Bytes& message);
// The pedal's Global EQ slots push 12 18 00 (the active slot changed on the pedal): the known
// slots follow and the Global EQ is read again. Malformed pushes are ignored.
void qorApplyGeqSlotsPush(ProviderContainer& container, const Bytes& message);

}  // namespace zumbralo
