// The shared state of the preset editor: which preset the pedal has selected, what its decoded
// state, selected effects and parameter values are, whether a preset load or another long
// device operation runs, the one status line, the progress of long jobs, whether the preset has
// unsaved edits, the global settings and volume, and a factory reset that the pedal must
// confirm. Every provider here is a plain value that lasts for the container's life; the
// operations of the preset editor are its main writers, and other subsystems lean on these
// names, types and initial values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/model/global_settings.h"
#include "zumbralo/model/preset_ref.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The one serialiser of preset selects: users scroll faster than the pedal answers, so every
// select request only moves `target`, and one loop at a time sends what is still wanted (see
// loadPreset). Shared mutable state on the event loop; owned by presetSelectorProvider.
class PresetSelector {
 public:
  static constexpr Millis settleTime{130};

  explicit PresetSelector(std::shared_ptr<Clock> clock);

  // The preset most recently asked for.
  std::optional<PresetRef> target;
  // The preset whose select the pedal last acknowledged.
  std::optional<PresetRef> acknowledged;
  // A select loop runs; `done` is signalled when it ends.
  bool busy = false;
  std::optional<Completer<void>> done;
  // The stopwatch reading at the most recent request.
  Millis lastRequestAt{0};
  // Statistics only.
  std::int64_t framesSent = 0;
  std::int64_t loadsCompleted = 0;
  std::int64_t extraRounds = 0;

  // The stopwatch, started when the selector was built.
  Millis elapsed() const;
  // Completes once at least 130 ms have passed since `lastRequestAt`; a request made meanwhile
  // extends the wait.
  QCoro::Task<void> settle();

 private:
  std::shared_ptr<Clock> clock_;
  Millis startedAt_;
};

// The outcome of a factory reset.
enum class FactoryResetOutcome { confirmOnPedal, rebooting, failed };

// Built once, on first read, and kept.
extern const Provider<std::shared_ptr<PresetSelector>> presetSelectorProvider;

// The preset shown as selected on the pedal.
extern const StateProvider<std::optional<PresetRef>> currentPresetProvider;
// What the state dump says of the current preset; replaced together with the selected effects
// and the parameters.
extern const StateProvider<std::optional<DecodedPresetState>> currentPresetStateProvider;
// Block -> selected effect id.
extern const StateProvider<SelectedEffects> currentSelectedEffectsProvider;
// Block -> (parameter id -> value).
extern const StateProvider<ParameterValues> currentParametersProvider;
// The raw 12 41 state dump of the current preset, as last read.
extern const StateProvider<std::optional<std::string>> currentPresetDumpProvider;
// A preset load or another long device operation runs: edits, polls and other long operations
// stay away meanwhile.
extern const StateProvider<bool> presetLoadingProvider;
// The application's one status line; the newest text wins.
extern const StateProvider<std::optional<std::string>> presetLoadStatusProvider;
// Progress 0..1 of a long job; none when no job reports progress.
extern const StateProvider<std::optional<double>> importProgressProvider;
// The current preset has edits that are not saved on the pedal.
extern const StateProvider<bool> presetModifiedProvider;
// Raised by one on every acknowledged or pushed preset change; stale work compares it.
extern const StateProvider<std::int64_t> presetSelectGenProvider;
// A preset select is in flight; hardware sync then ignores the pedal's own select pushes.
extern const StateProvider<bool> presetSelectingProvider;
// The pedal's global settings as last read or written.
extern const StateProvider<std::optional<GlobalSettings>> globalSettingsProvider;
// The global volume the preset rail shows (75 before anything is read).
extern const StateProvider<int> globalVolumeProvider;
// When (on the application's clock) a factory reset that the pedal must confirm was sent.
extern const StateProvider<std::optional<Millis>> factoryResetPendingProvider;

}  // namespace zumbralo
