/*
 * Implements the selector's stopwatch and defines the editor's shared values with their starting
 * contents. loadPreset stamps `lastRequestAt` with a reading of elapsed(), and settle() measures
 * the quiet time from that stamp, so both must use the same clock. Most of the values start out
 * empty, false or zero; the volume starts at 75.
 */
#include "zumbralo/state/preset_state.h"

#include <utility>

#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {

// `startedAt_` is read through the member, as the parameter has been moved from by then. This
// relies on `clock_` being declared before `startedAt_` in the class.
PresetSelector::PresetSelector(std::shared_ptr<Clock> clock) : clock_(std::move(clock)), startedAt_(clock_->now()) {}

Millis PresetSelector::elapsed() const { return clock_->now() - startedAt_; }

QCoro::Task<void> PresetSelector::settle() {
  // The clock is held here: the selector may be dropped by its container while this waits.
  const std::shared_ptr<Clock> clock = clock_;
  for (;;) {
    // Worked out anew after each sleep. A request at 1000 ms gives a sleep of 130 ms; if another
    // comes at 1050, the reading at 1130 leaves 1050 + 130 - 1130 = 50 ms still to wait.
    const Millis remaining = lastRequestAt + settleTime - elapsed();
    // Returns without sleeping when the quiet time is already over, for example after an
    // acknowledgement that took 200 ms with no new request.
    if (remaining <= Millis(0)) co_return;
    co_await clock->sleep(remaining);
  }
}

// The clock is read, not watched: the selector lives as long as the application.
const Provider<std::shared_ptr<PresetSelector>> presetSelectorProvider(
    "presetSelectorProvider", [](Ref& ref) { return std::make_shared<PresetSelector>(ref.read(clockProvider)); });

const StateProvider<std::optional<PresetRef>> currentPresetProvider("currentPresetProvider",
                                                                    std::optional<PresetRef>());
const StateProvider<std::optional<DecodedPresetState>> currentPresetStateProvider(
    "currentPresetStateProvider", std::optional<DecodedPresetState>());
const StateProvider<SelectedEffects> currentSelectedEffectsProvider("currentSelectedEffectsProvider",
                                                                    SelectedEffects());
const StateProvider<ParameterValues> currentParametersProvider("currentParametersProvider", ParameterValues());
const StateProvider<std::optional<std::string>> currentPresetDumpProvider("currentPresetDumpProvider",
                                                                          std::optional<std::string>());
const StateProvider<bool> presetLoadingProvider("presetLoadingProvider", false);
const StateProvider<std::optional<std::string>> presetLoadStatusProvider("presetLoadStatusProvider",
                                                                         std::optional<std::string>());
const StateProvider<std::optional<double>> importProgressProvider("importProgressProvider", std::optional<double>());
const StateProvider<bool> presetModifiedProvider("presetModifiedProvider", false);
const StateProvider<std::int64_t> presetSelectGenProvider("presetSelectGenProvider", std::int64_t{0});
const StateProvider<bool> presetSelectingProvider("presetSelectingProvider", false);
const StateProvider<std::optional<GlobalSettings>> globalSettingsProvider("globalSettingsProvider",
                                                                          std::optional<GlobalSettings>());
const StateProvider<int> globalVolumeProvider("globalVolumeProvider", 75);
const StateProvider<std::optional<Millis>> factoryResetPendingProvider("factoryResetPendingProvider",
                                                                       std::optional<Millis>());

}  // namespace zumbralo
