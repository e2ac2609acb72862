/*
 * Turns what the pedal reports by itself into changes of the container's state. handleHardwareSync
 * takes the changed and saved reports directly and passes other messages to classifyHardwareSync,
 * which compares the frame's hex text at fixed positions and yields at most one event; std::visit
 * then picks the matching overload of Apply. The handlers for blocks, fields, footswitches and
 * global controls patch the last state read, so they do nothing before there is one. Where a push
 * says that something changed but not what, one timer shared through the container leads to a
 * quick re-read.
 */
#include "zumbralo/state/hardware_sync.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "zumbralo/model/ember_crate.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr Millis kRereadDelay{300};
// Bit 30, tested against `caps`; the re-amp constant below is bit 6 and is tested against `caps2`,
// a different word, so the two must not be combined into one mask.
constexpr std::uint32_t kEcoCapability = 0x40000000;
constexpr std::uint32_t kReampCapability = 0x40;

// The one pending re-read of the application, with the clock it runs on.
struct RereadTimer {
  // The timer is built from the member `clock`, not from `c`, which has been moved from by then;
  // this works only while `clock` is declared before `timer`.
  explicit RereadTimer(std::shared_ptr<Clock> c) : clock(std::move(c)), timer(*clock) {}
  std::shared_ptr<Clock> clock;
  Timer timer;  // after the clock: stopped before the clock may go
};

const Provider<std::shared_ptr<RereadTimer>> modifiedRereadTimerProvider(
    "modifiedRereadTimerProvider", [](Ref& ref) { return std::make_shared<RereadTimer>(ref.read(clockProvider)); });

// H[a, b) read as one hexadecimal number; -1 when a character is no hex digit.
int hexAt(std::string_view h, std::size_t a, std::size_t b) {
  // Only digits and upper-case A to F count, so lower-case text gives -1. "7F" gives 7 * 16 + 15 =
  // 127. The caller must have checked that b lies within the text, and keeps the span short enough
  // for an int.
  int value = 0;
  for (std::size_t i = a; i < b; ++i) {
    const char ch = h[i];
    int digit = -1;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

// substr throws when `at` lies beyond the end, so callers test the frame's length first in the
// same condition.
bool isAt(std::string_view h, std::size_t at, std::string_view text) { return h.substr(at, text.size()) == text; }

// The value of payload byte j from its nibble pair at 22 + 4j: 0H 0L; -1 when either half is no
// nibble, which no frame of the pedal holds.
int pairAt(std::string_view h, std::size_t at) {
  // "0604" gives 6 * 16 + 4 = 100, while "1604" gives -1 because its first byte is above 15.
  const int high = hexAt(h, at, at + 2);
  const int low = hexAt(h, at + 2, at + 4);
  if (high < 0 || high > 15 || low < 0 || low > 15) return -1;
  return high * 16 + low;
}

std::optional<GlobalControlPushed> globalControl(std::string_view h) {
  // The tag ends at position 30, so shorter text cannot hold it. The tag is the command in nibble
  // form: 01 02 01 01 stands for 12 11. Comparing it first spares the decoding of unrelated
  // frames; the decoded bytes are then checked again, and a message under 4 bytes is refused so
  // that its two tag bytes can be read.
  if (h.size() < 30) return std::nullopt;
  const std::string_view tag = h.substr(22, 8);
  if (tag != "01020101" && tag != "01020106" && tag != "01020107") return std::nullopt;
  std::optional<Bytes> message = QorProtocol::appMessageOfFrame(h);
  if (!message || message->size() < 4 || (*message)[0] != 0x12) return std::nullopt;
  const std::uint8_t command = (*message)[1];
  if (command != 0x11 && command != 0x16 && command != 0x17) return std::nullopt;
  return GlobalControlPushed{std::move(*message)};
}

std::optional<HardwareSyncEvent> classifyData(std::string_view h) {
  if (auto pushed = globalControl(h)) return *pushed;
  if (h.size() >= 50 && isAt(h, 22, "01020409")) {
    // These are plain two-digit bytes, not nibble pairs. The length of 50 in the condition covers
    // the last digit read, and any non-zero switch byte means on.
    const int module = hexAt(h, 32, 34);
    const int on = hexAt(h, 48, 50);
    if (module < 0 || module > 15 || on < 0) return std::nullopt;
    return ModuleToggled{module, on != 0};
  }
  if (h.size() >= 50 && isAt(h, 22, "01020402")) {
    const int high = pairAt(h, 34);
    const int low = pairAt(h, 38);
    int value = pairAt(h, 46);
    if (high < 0 || low < 0 || value < 0) return std::nullopt;
    // The value may have a second, higher byte. F7 is the SysEx end byte, so finding it at 50
    // means there is none. With "0604" at 46 and "0001" at 50 the value is 100 + 256 * 1 = 356.
    if (h.size() >= 54 && !isAt(h, 50, "F7")) {
      const int upper = pairAt(h, 50);
      if (upper < 0) return std::nullopt;
      value += 256 * upper;
    }
    return PresetFieldChanged{256 * high + low, value};
  }
  if (h.size() >= 44 && isAt(h, 10, "0001000000050102040D")) {
    // Each of the three numbers is read from four digits at once, so a module above 15 shows up
    // here and is refused; the limit also keeps the later shift by the module number within an
    // int.
    const int module = hexAt(h, 34, 38);
    const int footswitch2 = hexAt(h, 30, 34);
    const int assigned = hexAt(h, 38, 42);
    if (module < 0 || module > 15 || footswitch2 < 0 || assigned < 0) return std::nullopt;
    return FootswitchChanged{module, footswitch2 != 0, assigned != 0};
  }
  if (h.size() >= 34 && isAt(h, 24, "020403")) {
    const int index = pairAt(h, 30);
    const std::vector<PresetRef> all = PresetRef::all();
    // The index comes from the pedal and is used to subscript the list of presets, so an index
    // past its end yields no event.
    if (index < 0 || index >= static_cast<int>(all.size())) return std::nullopt;
    return PresetSelected{all[static_cast<std::size_t>(index)]};
  }
  if (h.size() >= 30 && isAt(h, 22, "01020401")) return StateDump{std::string(h)};
  if (h.size() >= 30 && isAt(h, 22, "01020404")) return ChainOrderChanged{};
  return std::nullopt;
}

void setModified(ProviderContainer& c, bool modified) { c.set(presetModifiedProvider, modified); }

// Does nothing while no preset state has been read. The change gets the old state as const and
// returns a new one, which is then published.
void updateState(ProviderContainer& c, const std::function<DecodedPresetState(const DecodedPresetState&)>& change) {
  const std::optional<DecodedPresetState> state = c.read(currentPresetStateProvider);
  if (state) c.set(currentPresetStateProvider, std::optional<DecodedPresetState>(change(*state)));
}

struct Apply {
  ProviderContainer& c;

  void operator()(const GlobalControlPushed& e) const {
    const std::optional<GlobalSettings> settings = c.read(globalSettingsProvider);
    // A push carries one control only, so without settings read earlier there is nothing to merge
    // it into. When ecApplyPush returns none, the published settings stay as they are.
    if (!settings) return;
    const std::optional<QorCapabilities> caps = c.read(qorControllerProvider).caps;
    if (!globalControlPushApplies(c.read(qorDeviceFamilyProvider), caps ? caps->info : std::nullopt, e.payload)) return;
    if (std::optional<GlobalSettings> next = ecApplyPush(*settings, e.payload)) {
      c.set(globalSettingsProvider, std::move(next));
    }
  }

  void operator()(const ChainOrderChanged&) const {
    // The push brings no order with it, so the preset is only marked as changed and the new order
    // comes with the re-read.
    setModified(c, true);
    scheduleModifiedReread(c);
  }

  void operator()(const PresetFieldChanged& e) const {
    // Only the preset volume (0x2001) is taken from the push; the re-read brings the rest.
    if (e.field != 0x2001 || e.value > 100 || !c.read(currentPresetStateProvider)) return;
    updateState(c, [&](const DecodedPresetState& s) { return s.copyWith({.presetVolume = e.value}); });
    setModified(c, true);
  }

  void operator()(const ModuleToggled& e) const {
    const std::optional<DecodedPresetState> state = c.read(currentPresetStateProvider);
    if (!state) return;
    // Block 9 has no entry of its own to change in moduleStates here. A push that repeats the
    // current mode is dropped, so nothing is published for it.
    if (e.module == 9) {
      // The clone block: its switch is the amp mode, which the NAM edition handles itself.
      if (c.read(namModeProvider) || e.on == state->isCloneMode) return;
      c.set(currentPresetStateProvider, std::optional<DecodedPresetState>(state->copyWith({.isCloneMode = e.on})));
      return;
    }
    const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
    if (!assets) return;
    // The state holds blocks by name while the push has a number. A number without a name is
    // ignored, because it has no key in the map.
    const std::optional<std::string> name = assets->modules.nameOf(e.module);
    if (!name) return;
    OrderedMap<std::string, bool> states = state->moduleStates;
    states.set(*name, e.on);
    c.set(currentPresetStateProvider, std::optional<DecodedPresetState>(state->copyWith({.moduleStates = states})));
  }

  void operator()(const FootswitchChanged& e) const {
    // One bit per module: module 3 gives 8, so a mask of 5 becomes 13 when assigned and returns to
    // 5 when removed. Only the named footswitch's mask changes; the other is passed on as it was.
    const int bit = 1 << e.module;
    updateState(c, [&](const DecodedPresetState& s) {
      const auto apply = [&](int mask) { return e.assigned ? (mask | bit) : (mask & ~bit); };
      return e.footswitch2 ? s.withFootswitchMasks(s.fs1Mask, apply(s.fs2Mask))
                           : s.withFootswitchMasks(apply(s.fs1Mask), s.fs2Mask);
    });
  }

  void operator()(const PresetSelected& e) const {
    // The select that loadPreset itself sent makes the pedal push this too.
    if (c.read(presetSelectingProvider)) return;
    c.set(currentPresetProvider, std::optional<PresetRef>(e.preset));
    c.set(presetTabProvider, e.preset.bank);
    setModified(c, false);
    c.update(presetSelectGenProvider, [](std::int64_t gen) { return gen + 1; });
    // A re-read still waiting was asked for by the preset before this one, and the refresh below
    // reads the new one at once. While a preset loads, no second read is started.
    c.read(modifiedRereadTimerProvider)->timer.stop();
    if (!c.read(presetLoadingProvider)) detach(refreshDecodedState(c), "reading the preset selected on the pedal");
  }

  void operator()(const StateDump& e) const {
    if (const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c)) applyDecodedDump(c, *assets, e.hex);
  }
};

}  // namespace

std::optional<HardwareSyncEvent> classifyHardwareSync(const InboundMessage& message) {
  // The kind must be checked before the static_cast, which does not check the object's type
  // itself.
  if (message.kind() != InboundMessage::Kind::dataFrame) return std::nullopt;
  return classifyData(static_cast<const DataFrame&>(message).hex);
}

bool globalControlPushApplies(DeviceModel family, const std::optional<QorInfo>& info, const Bytes& message) {
  // The Ember Crate is accepted before the message is looked at; for the others the length test
  // must come first, as bytes 2 and 3 are read below.
  if (family == DeviceModel::emberCrate) return true;
  if (message.size() < 4 || message[0] != 0x12 || message[1] != 0x11) return false;
  // Low byte first: bytes 03 02 give 3 + 256 * 2 = 0x0203. Without capability info both flags are
  // false, so no push applies.
  const int tag = message[2] + 256 * message[3];
  const bool eco = info && (info->caps & kEcoCapability) != 0;
  const bool reamp = info && (info->caps2 & kReampCapability) != 0;
  return ((tag == 0x0203 || tag == 0x0204) && eco) || (tag == 0x0406 && reamp);
}

void handleHardwareSync(ProviderContainer& container, const InboundMessage& message) {
  try {
    switch (message.kind()) {
      case InboundMessage::Kind::presetModified:
        // The modified and saved reports are message kinds of their own and never reach the
        // classifier. Both ask for a re-read, but only a change is passed on to the scenes.
        setModified(container, true);
        scheduleModifiedReread(container);
        container.notifier(qorScenesProvider).notePedalChange();
        return;
      case InboundMessage::Kind::presetSaved:
        setModified(container, false);
        scheduleModifiedReread(container);
        return;
      default:
        break;
    }
    if (std::optional<HardwareSyncEvent> event = classifyHardwareSync(message)) std::visit(Apply{container}, *event);
  } catch (...) {
    // A push the editor cannot follow leaves it as it was; the next re-read catches up.
  }
}

void scheduleModifiedReread(ProviderContainer& container) {
  if (container.read(presetLoadingProvider)) return;
  ProviderContainer* c = &container;
  // The timer belongs to the container, so it never fires after the container is gone.
  container.read(modifiedRereadTimerProvider)->timer.start(kRereadDelay, [c] {
    // The conditions are tested again when the timer fires, since a load may have begun meanwhile;
    // the read is then dropped, not postponed. Reports at 0, 100 and 250 ms lead to one read at
    // 550 ms.
    if (c->read(qorNoPollProvider) || c->read(presetLoadingProvider)) return;
    detach(refreshDecodedState(*c, true), "re-reading the changed preset");
  });
}

}  // namespace zumbralo
