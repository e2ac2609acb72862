#include "zumbralo/state/qor/qor_geq_state.h"

#include <string>
#include <utility>

#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

// Whether a pedal is detected and which firmware tag it announces: what the Global EQ values
// belong to.
using GeqOwner = std::pair<bool, std::optional<std::string>>;

GeqOwner geqOwnerOf(const QorState& state) {
  if (!state.caps) return {false, std::nullopt};
  if (!state.caps->info) return {true, std::nullopt};
  return {true, state.caps->info->version};
}

template <typename T>
typename StateProvider<std::optional<T>>::Create noneForEachOwner() {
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

const StateProvider<std::optional<QorGeqState>> qorGeqProvider("qorGeqProvider", noneForEachOwner<QorGeqState>());
const StateProvider<std::optional<QorGeqSlotsState>> qorGeqSlotsProvider("qorGeqSlotsProvider",
                                                                         noneForEachOwner<QorGeqSlotsState>());

}  // namespace zumbralo
