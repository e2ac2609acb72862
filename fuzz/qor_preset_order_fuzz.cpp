// The preset order reply of a custom-firmware pedal: refused with a FormatError, or an order
// that the write takes and the built reply gives back.
#include <cstdint>
#include <span>

#include "zumbralo/qor/qor_preset_order.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  try {
    const QorPresetOrder order = parseQorPresetOrder(std::span<const std::uint8_t>(data, size));
    if (parseQorPresetOrder(buildQorPresetOrderReply(order)) != order) __builtin_trap();
    (void)qorOrderWrite(order.token(), order.order);
    if (qorOrderApply(order.order, qorOrderInverse(order.order)) != qorOrderIdentity()) __builtin_trap();
  } catch (const FormatError&) {
  }
  return 0;
}
