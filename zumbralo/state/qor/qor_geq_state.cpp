/*
 * Keeps the app's copy of the pedal's Global EQ in step with changes made on the pedal. Two state
 * providers hold the EQ and its slots, and both fall back to none when the detection or the
 * firmware tag changes. The push handlers check a raw message, compare it with the held copy and
 * write the EQ only when it differs; a slot change also starts a new read of the EQ. They don't
 * fill an empty copy, so a push that comes before any EQ state is held leaves it at none.
 */
#include "zumbralo/state/qor/qor_geq_state.h"

#include <string>
#include <utility>

#include "zumbralo/qor/qor_capabilities.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {
namespace {

// Whether a pedal is detected and which firmware tag it announces: what the Global EQ values
// belong to.
using GeqOwner = std::pair<bool, std::optional<std::string>>;

// The flag keeps a pedal detected without info apart from no pedal at all, as neither has a
// version.
GeqOwner geqOwnerOf(const QorState& state) {
  if (!state.caps) return {false, std::nullopt};
  if (!state.caps->info) return {true, std::nullopt};
  return {true, state.caps->info->version};
}

template <typename T>
typename StateProvider<std::optional<T>>::Create noneForEachOwner() {
  // The selected value isn't used: the call ties the provider to its owner, so that a new owner
  // runs this again and clears the state.
  return [](Ref& ref) {
    ref.select(qorControllerProvider, geqOwnerOf);
    return std::optional<T>();
  };
}

}  // namespace

QorGeqSlotsState QorGeqSlotsState::withSlot(int index, std::optional<QorGeqSlot> slot) const {
  QorGeqSlotsState next = *this;
  next.entries.at(static_cast<std::size_t>(index)) = std::move(slot);
  return next;
}

QorGeqSlotsState QorGeqSlotsState::withActive(int index) const {
  QorGeqSlotsState next = *this;
  next.info = info.withActive(index);
  return next;
}

// A slot without an entry keeps its place as an empty name, as in "[Lead, , Bass]".
std::string QorGeqSlotsState::text() const {
  std::string names;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) names += ", ";
    if (entries[i]) names += entries[i]->name;
  }
  return info.text() + " [" + names + "]";
}

// In byte 3, bit 0 is the tuner and bit 1 the Global EQ: 12 3E 01 02 means tuner off, EQ on. The
// tuner is set before the EQ is compared, so it is updated even when no EQ state is held.
void qorApplyStatePush(ProviderContainer& c, const Bytes& message) {
  if (message.size() < 4 || message[0] != 0x12 || message[1] != 0x3E || message[2] < 1) return;
  const QorState qor = c.read(qorControllerProvider);
  if (!qor.caps || !qor.caps->info) return;
  const int flags = message[3];
  c.set(qorTunerOnProvider, std::optional<bool>((flags & 0x01) != 0));
  const bool geqOn = (flags & 0x02) != 0;
  const std::optional<QorGeqState> known = c.read(qorGeqProvider);
  if (!known || known->on == geqOn) return;
  c.set(qorGeqProvider, std::optional<QorGeqState>(known->copyWith(geqOn, std::nullopt)));
  c.notifier(qorControllerProvider).log(std::string("changed on the pedal: Global EQ ") + (geqOn ? "on" : "off"));
}

void qorApplyGeqSlotsPush(ProviderContainer& c, const Bytes& message) {
  if (message.size() < 3 || message[0] != 0x12 || message[1] != 0x18 || message[2] != 0x00) return;
  if (!c.read(qorGeqSlotsSupportedProvider)) return;
  QorGeqSlotsInfo pushed;
  try {
    // A message that can't be parsed is dropped before any state is touched.
    pushed = parseQorGeqSlotsInfo(message);
  } catch (const FormatError&) {
    return;
  }
  const std::optional<QorGeqSlotsState> known = c.read(qorGeqSlotsProvider);
  if (!known || pushed.active == known->info.active) return;
  c.set(qorGeqSlotsProvider, std::optional<QorGeqSlotsState>(known->withActive(pushed.active)));
  std::string line = "changed on the pedal: Global EQ slot " + std::to_string(pushed.active + 1);
  // The index comes from the message, so its range is checked before it picks an entry. The log
  // counts from 1: active 2 is written as slot 3.
  if (pushed.active >= 0 && pushed.active < kQorGeqSlots) {
    if (const std::optional<QorGeqSlot>& slot = known->entries[static_cast<std::size_t>(pushed.active)]) {
      line += " \"" + slot->name + "\"";
    }
  }
  QorController& controller = c.notifier(qorControllerProvider);
  controller.log(line);
  // The held EQ values were read for the previous slot, so they are read again; the handler
  // doesn't wait for the result.
  detach(controller.readGlobalEq(), "Global EQ read after a slot push");
}

const StateProvider<std::optional<QorGeqState>> qorGeqProvider("qorGeqProvider", noneForEachOwner<QorGeqState>());
const StateProvider<std::optional<QorGeqSlotsState>> qorGeqSlotsProvider("qorGeqSlotsProvider",
                                                                         noneForEachOwner<QorGeqSlotsState>());

const Provider<bool> qorGeqSupportedProvider("qorGeqSupportedProvider",
                                             [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::globalEq)); });

// Needs both the globalEq feature and the slots bit in the info's second capability set; without
// info it is false.
const Provider<bool> qorGeqSlotsSupportedProvider("qorGeqSlotsSupportedProvider", [](Ref& ref) {
  if (!ref.watch(qorGeqSupportedProvider)) return false;
  return ref.select(qorControllerProvider, [](const QorState& state) {
    return state.caps && state.caps->info && state.caps->info->has2(kQorGeqSlotsCap2);
  });
});

}  // namespace zumbralo
