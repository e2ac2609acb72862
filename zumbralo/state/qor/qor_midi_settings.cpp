/*
 * Turns the pedal's info record into the values the MIDI area shows. qorSettingRead is the common
 * gate, the functions ending in "Of" narrow the raw value to what a control can show, and the
 * providers feed them the watched record. The tempo providers also combine the scope with the tap
 * info and the decoded preset. The map id and options provided here steer the table and monitor
 * controllers in turn.
 */
#include "zumbralo/state/qor/qor_midi_settings.h"

#include "zumbralo/model/device_model.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/qor/midi/qor_midi_protocol.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"
#include "zumbralo/state/qor/qor_midi_monitor_state.h"
#include "zumbralo/state/qor/qor_midi_table_state.h"
#include "zumbralo/state/qor/qor_tempo_state.h"

namespace zumbralo {
namespace {

constexpr std::uint32_t kCapsScenes = 0x8000;

// Stands in as the gate for settings that need no feature, leaving only the record and its list of
// settings to decide.
bool always(const std::optional<QorInfo>&) { return true; }

// None stays none, so a missing setting is not mistaken for off. A present value other than 1,
// such as 2, reads as 0.
std::optional<int> switchOf(std::optional<int> raw) {
  if (!raw) return std::nullopt;
  return *raw == 1 ? 1 : 0;
}

// Only a new info record recomputes a provider built on it.
std::optional<QorInfo> watchInfo(Ref& ref) {
  return ref.select(qorControllerProvider,
                    [](const QorState& state) { return state.caps ? state.caps->info : std::nullopt; });
}

}  // namespace

std::optional<int> qorSettingRead(const std::optional<QorInfo>& info, QorSetting setting,
                                  bool (*supported)(const std::optional<QorInfo>&)) {
  // The record is tested first, so `supported` is called only when there is one.
  if (!info || !supported(info)) return std::nullopt;
  return info->setting(id(setting));
}

std::optional<int> qorMidiMapIdOf(const std::optional<QorInfo>& info) {
  const std::optional<int> raw = qorSettingRead(info, QorSetting::midiMap, &qorSupportsMidiV2);
  if (!raw) return std::nullopt;
  // Going through the map kind and back replaces an unknown id with that of a real map, so later
  // code compares known ids only.
  return id(qorMidiMapKindById(*raw));
}

std::optional<int> qorMidiOptionsOf(const std::optional<QorInfo>& info) {
  return qorSettingRead(info, QorSetting::midiMapOptions, &qorSupportsMidiV2);
}

std::optional<int> qorTempoScopeSettingOf(const std::optional<QorInfo>& info) {
  return switchOf(qorSettingRead(info, QorSetting::tempoScope, &qorSupportsTempoV2));
}

std::optional<int> qorMidiChannelOf(const std::optional<QorInfo>& info) {
  const std::optional<int> raw = qorSettingRead(info, QorSetting::midiChannel, &always);
  if (!raw) return std::nullopt;
  // Accepts 0 to 16; a value such as 17 or -1 falls back to 0 rather than to none, so the control
  // stays visible.
  return *raw >= 0 && *raw <= 16 ? *raw : 0;
}

std::optional<int> qorSamePresetAgainOf(const std::optional<QorInfo>& info) {
  const std::optional<int> raw = qorSettingRead(info, QorSetting::samePresetAgain, &always);
  // A raw value exists only when the record does, so the caps can be read here without another
  // test. Without the scenes bit the setting counts as absent.
  if (!raw || (info->caps & kCapsScenes) == 0) return std::nullopt;
  // The value 2 also needs MIDI maps: with them it stays 2, without them it reads as 0. Other
  // values follow the on/off rule, so 3 reads as 0.
  if (*raw == 2) return qorSupportsMidiMaps(info) ? 2 : 0;
  return *raw == 1 ? 1 : 0;
}

std::optional<int> qorExpJackOf(bool emberCrate, const std::optional<QorInfo>& info) {
  // The device family is a separate condition: on another model the result is none even if the
  // record lists the setting.
  if (!emberCrate) return std::nullopt;
  return switchOf(qorSettingRead(info, QorSetting::expJack, &always));
}

std::optional<int> qorDrumSyncOf(const std::optional<QorInfo>& info) {
  return switchOf(qorSettingRead(info, QorSetting::drumSync, &always));
}

std::optional<int> qorBtLatencyOf(const std::optional<QorInfo>& info) {
  return switchOf(qorSettingRead(info, QorSetting::btLatency, &always));
}

std::optional<int> qorPresetOwnBpmOf(bool global, std::optional<int> tapPresetBpm, std::optional<int> decodedBpm) {
  if (!global) return std::nullopt;
  // With global tempo, a tap BPM of 120 wins over a decoded 95; with no tap BPM the result is 95.
  return tapPresetBpm ? tapPresetBpm : decodedBpm;
}

// The monitor's poll() reads this before each request and sends nothing while it is false.
const Provider<bool> qorMidiV2Provider("qorMidiV2Provider",
                                       [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::midiMaps)); });
const Provider<bool> qorTempoV3Provider("qorTempoV3Provider",
                                        [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::tempoV3)); });

// The table controller listens to this id: a new id starts a map read and none clears the table.
const Provider<std::optional<int>> qorMidiMapIdProvider("qorMidiMapIdProvider",
                                                        [](Ref& ref) { return qorMidiMapIdOf(watchInfo(ref)); });
const Provider<std::optional<int>> qorMidiOptionsProvider("qorMidiOptionsProvider",
                                                          [](Ref& ref) { return qorMidiOptionsOf(watchInfo(ref)); });

const Provider<std::optional<int>> qorTempoScopeProvider("qorTempoScopeProvider",
                                                         [](Ref& ref) { return qorTempoScopeSettingOf(watchInfo(ref)); });

// Watches both the scope setting and the tempo, so a change in either one recomputes the answer.
// Missing tempo or tap info is passed on as none.
const Provider<bool> qorTempoGlobalProvider("qorTempoGlobalProvider", [](Ref& ref) {
  const std::optional<int> scope = ref.watch(qorTempoScopeProvider);
  const std::optional<QorTempo> tempo = ref.watch(qorTempoProvider);
  return qorTempoGlobalOf(scope, tempo ? tempo->tap : std::nullopt);
});

const Provider<std::optional<int>> qorPresetOwnBpmProvider("qorPresetOwnBpmProvider", [](Ref& ref) {
  const bool global = ref.watch(qorTempoGlobalProvider);
  const std::optional<QorTempo> tempo = ref.watch(qorTempoProvider);
  // Both the tempo and its tap part must exist before the BPM is read; otherwise the decoded
  // preset supplies it.
  const std::optional<int> tapBpm = tempo && tempo->tap ? tempo->tap->presetBpm : std::nullopt;
  const std::optional<DecodedPresetState> preset = ref.watch(currentPresetStateProvider);
  return qorPresetOwnBpmOf(global, tapBpm, preset ? std::optional<int>(preset->presetBpm) : std::nullopt);
});

const Provider<std::optional<int>> qorExpJackProvider("qorExpJackProvider", [](Ref& ref) {
  const bool emberCrate = ref.watch(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
  return qorExpJackOf(emberCrate, watchInfo(ref));
});
const Provider<std::optional<int>> qorMidiChannelProvider("qorMidiChannelProvider",
                                                          [](Ref& ref) { return qorMidiChannelOf(watchInfo(ref)); });
const Provider<std::optional<int>> qorSamePresetAgainProvider(
    "qorSamePresetAgainProvider", [](Ref& ref) { return qorSamePresetAgainOf(watchInfo(ref)); });
const Provider<std::optional<int>> qorDrumSyncProvider("qorDrumSyncProvider",
                                                       [](Ref& ref) { return qorDrumSyncOf(watchInfo(ref)); });
const Provider<std::optional<int>> qorBtLatencyProvider("qorBtLatencyProvider",
                                                        [](Ref& ref) { return qorBtLatencyOf(watchInfo(ref)); });

// The header only forward-declares the two controllers; their full definitions come from the state
// headers included above.
const NotifierProvider<QorMidiTableController> qorMidiTableProvider("qorMidiTableProvider");
const NotifierProvider<QorMidiMonitorController> qorMidiMonitorProvider("qorMidiMonitorProvider");

}  // namespace zumbralo
