// The pedal's footswitch configuration over any settings of an info, and the writes that change
// one action: [slot, fn, arg (signed), then (setting id, value) pairs]. Every pair read is one the
// pedal takes; a planned change either is refused as an argument error or, applied the way the
// pedal applies setting writes, leaves exactly the new action in the slot.
#include <cstdint>
#include <optional>
#include <span>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_pedal_fs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  if (size < 3) return 0;
  const std::span<const std::uint8_t> input(data, size);
  const QorFsSlot slot = kQorFsSlots[input[0] % 4];
  const QorFsAction action{input[1], static_cast<std::int8_t>(input[2])};
  QorInfo info;
  info.version = "Qor1.2";
  for (std::size_t i = 3; i + 1 < size; i += 2) info = info.withSetting(input[i], input[i + 1]);

  const std::optional<QorPedalFs> config = QorPedalFs::fromInfo(info);
  if (config.has_value() != info.setting(25).has_value()) __builtin_trap();
  if (!config) return 0;
  for (const QorFsAction& held : config->actions) {
    if (!qorPedalFsPairOk(held.fn, held.arg)) __builtin_trap();
  }
  for (const int led : config->leds) {
    if (led < 1 || led > 7) __builtin_trap();
  }
  (void)config->summary();
  (void)qorPedalFsArgLabels(action.fn);

  try {
    const auto writes = qorPedalFsSlotWrites(*config, slot, action);
    if (!qorPedalFsPairOk(action.fn, action.arg) || writes.size() > 2) __builtin_trap();
    QorFsAction held = config->slot(slot);
    for (const auto& [setting, value] : writes) {
      if (setting == qorFsFnSetting(slot)) {
        if (held.arg != 0 && !qorPedalFsPairOk(value, held.arg)) held.arg = 0;
        held.fn = value;
      } else if (setting == qorFsArgSetting(slot)) {
        if (!qorPedalFsPairOk(held.fn, value)) __builtin_trap();
        held.arg = value;
      } else {
        __builtin_trap();
      }
    }
    if (held != action) __builtin_trap();
  } catch (const ArgumentError&) {
    if (qorPedalFsPairOk(action.fn, action.arg)) __builtin_trap();
  }
  return 0;
}
