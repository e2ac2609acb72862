// Keeps the editor in step with what the player does on the pedal itself: every inbound message
// is classified as a push (a global control, a block on/off, a preset field, a footswitch
// group, a preset select, a whole state dump, a chain-order change) and applied to the preset
// state. What a push does not describe is fetched by one re-read of the preset 300 ms after the
// last change report; the custom firmware's settings watcher schedules the same re-read.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "zumbralo/device/inbound_message.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/model/preset_ref.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// A global control changed (app message 12 11, 12 16 or 12 17).
struct GlobalControlPushed {
  Bytes payload;
  bool operator==(const GlobalControlPushed&) const = default;
};
struct ModuleToggled {
  int module = 0;
  bool on = false;
  bool operator==(const ModuleToggled&) const = default;
};
struct PresetFieldChanged {
  int field = 0;
  int value = 0;
  bool operator==(const PresetFieldChanged&) const = default;
};
struct FootswitchChanged {
  int module = 0;
  bool footswitch2 = false;  // else footswitch 1
  bool assigned = false;     // else removed
  bool operator==(const FootswitchChanged&) const = default;
};
struct PresetSelected {
  PresetRef preset;
  bool operator==(const PresetSelected&) const = default;
};
// A whole 12 41 state dump, its frame text upper case.
struct StateDump {
  std::string hex;
  bool operator==(const StateDump&) const = default;
};
struct ChainOrderChanged {
  bool operator==(const ChainOrderChanged&) const = default;
};

using HardwareSyncEvent = std::variant<GlobalControlPushed, ModuleToggled, PresetFieldChanged, FootswitchChanged,
                                       PresetSelected, StateDump, ChainOrderChanged>;

// The push a data frame carries; none for any other message and for frames that fail a
// rule's checks. Never uses the link.
std::optional<HardwareSyncEvent> classifyHardwareSync(const InboundMessage& message);

// Whether a global-control push applies on this pedal: every push on the Ember Crate; on the
// others only a 12 11 backlight or eco push (tags 0x0203, 0x0204) while the custom firmware
// reports the ECO capability, or a re-amp push (0x0406) while it reports the re-amp capability.
bool globalControlPushApplies(DeviceModel family, const std::optional<QorInfo>& info, const Bytes& message);

// Applies one inbound message to the preset state; never fails.
void handleHardwareSync(ProviderContainer& container, const InboundMessage& message);

// (Re)starts the 300 ms timer after which the current preset is read again (quick); nothing
// while a preset loads. A burst of change reports causes one read after the last.
void scheduleModifiedReread(ProviderContainer& container);

}  // namespace zumbralo
