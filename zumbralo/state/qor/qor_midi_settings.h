// The MIDI area's reading of the pedal's settings: each provider turns one setting of the
// controller's info (or one feature gate) into a value, none when the firmware does not offer it,
// so that a view hides a control its pedal lacks. The shared read watches only the info record.
// Also the two notifiers of the MIDI area, whose controllers live beside them.
#pragma once

#include <optional>

#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class QorMidiTableController;
class QorMidiMonitorController;

// The setting's value when the info exists, passes `supported` and lists the setting.
std::optional<int> qorSettingRead(const std::optional<QorInfo>& info, QorSetting setting,
                                  bool (*supported)(const std::optional<QorInfo>&));

// The rules of the providers, as functions of what they watch.
std::optional<int> qorMidiMapIdOf(const std::optional<QorInfo>& info);
std::optional<int> qorMidiOptionsOf(const std::optional<QorInfo>& info);
std::optional<int> qorTempoScopeSettingOf(const std::optional<QorInfo>& info);
std::optional<int> qorMidiChannelOf(const std::optional<QorInfo>& info);
std::optional<int> qorSamePresetAgainOf(const std::optional<QorInfo>& info);
std::optional<int> qorExpJackOf(bool emberCrate, const std::optional<QorInfo>& info);
std::optional<int> qorDrumSyncOf(const std::optional<QorInfo>& info);
std::optional<int> qorBtLatencyOf(const std::optional<QorInfo>& info);
// None unless the tempo is global; then the tap info's preset BPM, else the decoded preset's.
std::optional<int> qorPresetOwnBpmOf(bool global, std::optional<int> tapPresetBpm, std::optional<int> decodedBpm);

extern const Provider<bool> qorMidiV2Provider;
extern const Provider<bool> qorTempoV3Provider;
// The active map id (an id no map has reads as Stock).
extern const Provider<std::optional<int>> qorMidiMapIdProvider;
extern const Provider<std::optional<int>> qorMidiOptionsProvider;
extern const Provider<std::optional<int>> qorPresetOwnBpmProvider;
extern const Provider<std::optional<int>> qorExpJackProvider;
extern const Provider<std::optional<int>> qorMidiChannelProvider;
extern const Provider<std::optional<int>> qorSamePresetAgainProvider;
extern const Provider<std::optional<int>> qorDrumSyncProvider;
extern const Provider<std::optional<int>> qorBtLatencyProvider;

extern const NotifierProvider<QorMidiTableController> qorMidiTableProvider;
extern const NotifierProvider<QorMidiMonitorController> qorMidiMonitorProvider;

}  // namespace zumbralo
