// Stand-ins for the slot services the editor's slot actions call until the TONE3000 pick flow
// is built (the pick itself, `T3kPick`, is the model service's own type). Each service here is a
// free function under the name the editor calls; it forwards to `slotServicesSeamProvider`, whose stock value does nothing: no attribution is
// kept or dropped. Tests put scripted services in its place. (The pedal pictures' table is
// `qorPedalPicsProvider` of model/qor/qor_pedal_pics.h, included here for the editor.)
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/model/qor/qor_pedal_pics.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/t3k/t3k_pick.h"

namespace zumbralo {

// The services behind the free functions below; slot numbers are 1-based.
struct SlotServicesSeam {
  std::function<QCoro::Task<void>(T3kPick pick, int slotNumber, std::string slotName)> t3kRemember;
  std::function<QCoro::Task<void>(QorKind kind, int slotNumber)> t3kForgetSlot;

  // Every service doing nothing, as described above.
  static SlotServicesSeam none();
};

extern const StateProvider<SlotServicesSeam> slotServicesSeamProvider;

// Stores the pick's TONE3000 attribution for slot number `slotNumber` of the pick's kind.
QCoro::Task<void> t3kRemember(ProviderContainer& container, T3kPick pick, int slotNumber, std::string slotName);
// Drops the stored TONE3000 attribution of the slot.
QCoro::Task<void> t3kForgetSlot(ProviderContainer& container, QorKind kind, int slotNumber);

}  // namespace zumbralo
