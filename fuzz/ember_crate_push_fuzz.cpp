// The Ember Crate's global-control pushes (12 11, 12 16, 12 17) as hardware sync hands them on:
// any app message gives new settings or none without throwing, and a list entry it sets is
// within the list it pads.
#include <cstdint>
#include <span>

#include "zumbralo/model/ember_crate.h"

using namespace zumbralo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> message(data, size);
  GlobalSettings withLists;
  withLists.ecFunctions = std::vector<int>{1, 2, 3, 4, 5, 6};
  withLists.ecExpTargets = std::vector<int>{7, 8};
  for (const GlobalSettings& settings : {GlobalSettings{}, withLists}) {
    const auto next = ecApplyPush(settings, message);
    if (!next) continue;
    if (size < 4 || data[0] != 0x12) __builtin_trap();
    if (data[1] == 0x16 && (!next->ecFunctions || next->ecFunctions->size() < 6)) __builtin_trap();
    if (data[1] == 0x17 && (!next->ecExpTargets || next->ecExpTargets->size() < 2)) __builtin_trap();
  }
  return 0;
}
