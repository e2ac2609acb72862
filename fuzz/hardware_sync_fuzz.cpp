// Frames the pedal pushes, as the inbound stream delivers them: classifying one never throws, and
// an event it yields holds only values the state can take.
#include <cstdint>
#include <string_view>
#include <variant>

#include "zumbralo/device/inbound_message.h"
#include "zumbralo/state/hardware_sync.h"

// Reads the input as one frame text, passes it through both classifiers and traps if the event
// carries an out-of-range value. Either classifier may give nothing, which ends the run normally.
// Nothing is caught here, so an exception also fails the run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const InboundMessagePtr message = InboundMessage::classify(text);
  if (!message) return 0;
  const std::optional<HardwareSyncEvent> event = classifyHardwareSync(*message);
  if (!event) return 0;
  // The event is a variant, so at most one of these checks applies. Modules count from 0: 15
  // passes, 16 traps.
  if (const auto* toggled = std::get_if<ModuleToggled>(&*event); toggled && (toggled->module < 0 || toggled->module > 15)) {
    __builtin_trap();
  }
  if (const auto* moved = std::get_if<FootswitchChanged>(&*event); moved && (moved->module < 0 || moved->module > 15)) {
    __builtin_trap();
  }
  if (const auto* field = std::get_if<PresetFieldChanged>(&*event);
      field && (field->field < 0 || field->field > 0xFFFF || field->value < 0 || field->value > 0xFFFF)) {
    __builtin_trap();
  }
  // Preset numbers count from 1, unlike modules: 0 and 51 trap, 50 passes.
  if (const auto* selected = std::get_if<PresetSelected>(&*event);
      selected && (selected->preset.number < 1 || selected->preset.number > 50)) {
    __builtin_trap();
  }
  if (const auto* pushed = std::get_if<GlobalControlPushed>(&*event); pushed && pushed->payload.size() < 4) {
    __builtin_trap();
  }
  return 0;
}
