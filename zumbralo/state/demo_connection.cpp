/*
 * Connects the virtual pedal chosen in qorDemoProvider, waits for its sync to end and loads a
 * preset on it. onDemoChanged reacts to a changed choice, clearing the device state where needed
 * before connectDemo runs connectDemoWork, which makes one attempt at a time under
 * demoConnectingProvider. The choice can change during any wait, so it is read again between the
 * steps and once more after the attempt, when a different variant starts the work anew.
 */
#include "zumbralo/state/demo_connection.h"

#include <exception>
#include <memory>
#include <utility>

#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/preset_ref.h"
#include "zumbralo/qor/demo/demo_mode.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The wait counts its sleeps, not clock time: 10 s in steps of 20 ms is at most 500 polls.
constexpr Millis kSyncWaitStep = 20ms;
constexpr Millis kSyncWaitLimit = 10s;

// An empty choice compares unequal to any variant, so ending the demo stops an attempt just as
// switching does.
bool stillChosen(ProviderContainer& c, QorMockVariant v) { return c.read(qorDemoProvider) == v; }

// One attempt for the variant; it stops early when the variant changes, or when the virtual pedal
// does not answer (which the connect path has reported).
QCoro::Task<void> attempt(ProviderContainer& c, QorMockVariant v) {
  const LiveToken alive = containerAlive(c);
  co_await whileAlive(alive, c.future(dataAssetsProvider));
  co_await whileAlive(alive, c.future(demoEngineProvider));
  if (!stillChosen(c, v)) co_return;

  c.set(presetLoadingProvider, false);
  std::string status = "Demo: virtual pedal with " + label(v) + ". Nothing is sent to any device.";
  std::optional<std::string> name = demoDeviceNameOf(v);
  const bool connected = co_await whileAlive(alive, connectAndSync(c, std::move(status), std::move(name)));
  if (!connected || !stillChosen(c, v)) co_return;

  const std::shared_ptr<Clock> clock = c.read(clockProvider);
  // Reaching the limit is no failure: the attempt goes on to load the preset even if the sync flag
  // is still up.
  for (Millis waited{0}; c.read(connectSyncingProvider) && waited < kSyncWaitLimit; waited += kSyncWaitStep) {
    co_await whileAlive(alive, clock->sleep(kSyncWaitStep));
  }
  if (!stillChosen(c, v)) co_return;

  // Read after the wait, so that a preset set during the sync is the one loaded.
  const PresetRef preset = c.read(currentPresetProvider).value_or(PresetRef{PresetBank::user, 1});
  co_await whileAlive(alive, loadPreset(c, preset));
}

QCoro::Task<void> connectDemoWork(ProviderContainer& c) {
  const std::optional<QorMockVariant> v = c.read(qorDemoProvider);
  if (!v || c.read(demoConnectingProvider)) co_return;
  c.set(demoConnectingProvider, true);
  {
    // The enclosing block lowers the flag before the choice is read again. Were it still raised,
    // the nested connectDemoWork below would return at its first check and the new variant would
    // stay unconnected.
    const auto lower = restoreOnExit(c, [&c] { c.set(demoConnectingProvider, false); });
    try {
      co_await attempt(c, *v);
    } catch (const OwnerGone&) {
      // Passed on to endsQuietly in connectDemo, so that no status is written to a container that
      // has gone.
      throw;
    } catch (const std::exception& e) {
      c.set(presetLoadStatusProvider, std::optional<std::string>(std::string("demo failed: ") + e.what()));
    }
  }
  // Whatever ended the attempt, a variant chosen meanwhile is connected now: its own change found
  // this attempt running, and the link may still look up from the earlier pedal.
  const std::optional<QorMockVariant> now = c.read(qorDemoProvider);
  // From variant A to B this connects B; from A to none it does nothing, since onDemoChanged has
  // already cleared the state.
  if (now && now != v) co_await connectDemoWork(c);
}

}  // namespace

const StateProvider<bool> demoConnectingProvider("demoConnectingProvider", false);

QCoro::Task<void> connectDemo(ProviderContainer& container) { return endsQuietly(connectDemoWork(container)); }

QCoro::Task<void> onDemoChanged(ProviderContainer& container, std::optional<QorMockVariant> previous,
                                std::optional<QorMockVariant> next) {
  if (previous == next) co_return;
  if (!next) {
    clearDeviceState(container, "demo ended");
    co_return;
  }
  // Between two variants the state is not cleared here; the earlier pedal's values stay until the
  // new connection replaces them.
  if (!previous) clearDeviceState(container, "starting the demo…");
  co_await connectDemo(container);
}

// Resets published values and sends nothing to a device. With the global settings empty,
// publishField does nothing until the next read, and that read takes no unreadable fields over
// from the earlier pedal.
void clearDeviceState(ProviderContainer& c, const std::string& status) {
  c.set(connectionStateProvider, false);
  c.set(connectedDeviceNameProvider, std::optional<std::string>());
  c.set(currentPresetProvider, std::optional<PresetRef>());
  c.set(currentPresetStateProvider, std::optional<DecodedPresetState>());
  c.set(currentSelectedEffectsProvider, SelectedEffects{});
  c.set(currentParametersProvider, ParameterValues{});
  c.set(presetModifiedProvider, false);
  c.set(presetLoadingProvider, false);
  c.set(presetNamesProvider, std::map<PresetRef, std::string>{});
  c.set(userNamesProvider, std::map<std::int64_t, std::string>{});
  c.set(globalSettingsProvider, std::optional<GlobalSettings>());
  c.set(lastBleTargetProvider, std::optional<std::string>());
  c.set(presetLoadStatusProvider, std::optional<std::string>(status));
}

}  // namespace zumbralo
