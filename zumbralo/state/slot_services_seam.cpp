#include "zumbralo/state/slot_services_seam.h"

#include <utility>

namespace zumbralo {

SlotServicesSeam SlotServicesSeam::none() {
  SlotServicesSeam s;
  s.t3kRemember = [](T3kPick, int, std::string) -> QCoro::Task<void> { co_return; };
  s.t3kForgetSlot = [](QorKind, int) -> QCoro::Task<void> { co_return; };
  return s;
}

const StateProvider<SlotServicesSeam> slotServicesSeamProvider("slotServicesSeamProvider",
                                                               [](Ref&) { return SlotServicesSeam::none(); });

// Each forwarder keeps its own copy of the service, so a test that replaces the services while
// one runs does not pull the function out from under it.

QCoro::Task<void> t3kRemember(ProviderContainer& container, T3kPick pick, int slotNumber, std::string slotName) {
  const auto service = container.read(slotServicesSeamProvider).t3kRemember;
  co_await service(std::move(pick), slotNumber, std::move(slotName));
}

QCoro::Task<void> t3kForgetSlot(ProviderContainer& container, QorKind kind, int slotNumber) {
  const auto service = container.read(slotServicesSeamProvider).t3kForgetSlot;
  co_await service(kind, slotNumber);
}

}  // namespace zumbralo
