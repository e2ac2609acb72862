/*
 * Serves preset requests with a single running loop instead of a queue. loadPreset checks a
 * request, writes it to the shared selector's target and then either starts selectLoop or waits
 * for the one that already runs. The loop compares the target with the preset it last sent after
 * its waits, so a newer request shows up as a difference and leads to another pass. The busy flag
 * and the loading flags go up before the loop starts and come down in a scope guard, however it
 * ends.
 */
#include "zumbralo/state/preset_load.h"

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr Millis kSelectAckWait{800};

void setStatus(ProviderContainer& c, std::string text) {
  c.set(presetLoadStatusProvider, std::optional<std::string>(std::move(text)));
}

// The passes of one select loop; ends after a "loaded" pass whose state read was not
// overtaken, after a missing acknowledgement, or with the error that stopped a send.
QCoro::Task<void> selectLoop(ProviderContainer& c, LiveToken alive, std::shared_ptr<PresetSelector> selector,
                             std::shared_ptr<const DataAssets> assets, std::shared_ptr<DeviceService> service) {
  // Empty at the start, so the first pass sends a select even for the preset the editor already
  // shows.
  std::optional<PresetRef> lastSent;
  for (;;) {
    const PresetRef t = *selector->target;
    if (t != lastSent) {
      const std::optional<std::string> frame = assets->commands.presetSelect(t.bank, t.number);
      if (!frame) throw std::runtime_error("no command for " + t.label());
      ++selector->framesSent;
      const bool acknowledged = co_await whileAlive(alive, service->sendAndAwaitAck(*frame, kSelectAckWait));
      if (!acknowledged) {
        setStatus(c, t.label() + ": no ACK (timeout)");
        // The views go back to the last preset the pedal took, unless the user has moved on.
        if (selector->target == t && lastSent) c.set(currentPresetProvider, lastSent);
        co_return;
      }
      selector->acknowledged = t;
      c.set(presetModifiedProvider, false);
      c.update(presetSelectGenProvider, [](std::int64_t gen) { return gen + 1; });
      lastSent = t;
    }
    // Requests may move the target during this wait. With U05 acknowledged and U07, then U08 asked
    // for before the wait ends, the next pass sends U08: U07 is never sent and the state of U05 is
    // not read.
    co_await whileAlive(alive, selector->settle());
    if (selector->target == lastSent) {
      c.set(currentPresetProvider, lastSent);
      setStatus(c, "loaded " + lastSent->label());
      ++selector->loadsCompleted;
      const PresetRef loaded = *lastSent;
      StillWanted stillWanted = [selector, loaded] { return selector->target == loaded; };
      co_await whileAlive(alive, refreshDecodedState(c, false, std::move(stillWanted)));
      if (selector->target == lastSent) co_return;
    }
    ++selector->extraRounds;
  }
}

}  // namespace

QCoro::Task<void> loadPreset(ProviderContainer& container, PresetRef preset) {
  ProviderContainer& c = container;
  // The loading flag alone does not say who holds the pedal; with `busy` set it is a select loop,
  // which can be joined.
  const std::shared_ptr<PresetSelector> selector = c.read(presetSelectorProvider);
  // Another long operation holds the pedal.
  if (c.read(presetLoadingProvider) && !selector->busy) co_return;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) {
    setStatus(c, c.read(dataAssetsProvider).hasError() ? "data load failed" : "data still loading…");
    co_return;
  }
  // Checked before the target moves, so a refused request leaves a running loop and the shown
  // preset as they are.
  if (!assets->commands.presetSelect(preset.bank, preset.number)) {
    setStatus(c, "no command for " + preset.label());
    co_return;
  }
  selector->target = preset;
  selector->lastRequestAt = selector->elapsed();
  c.set(currentPresetProvider, std::optional<PresetRef>(preset));
  if (selector->busy) {
    // The running loop picks up the new target.
    const Completer<void> running = *selector->done;
    // The local copy keeps this wait on the loop that was joined, as a later load puts a new
    // completer into `done`.
    co_await running;
    co_return;
  }

  const LiveToken alive = containerAlive(c);
  Completer<void> done;
  selector->busy = true;
  selector->done = done;
  c.set(presetLoadingProvider, true);
  c.set(presetSelectingProvider, true);
  // Waiters are released last, when `busy` and the loading flags are already down. The flags are
  // touched only while the container is there, but `busy` and the completer are settled in either
  // case.
  const auto ended = qScopeGuard([&c, alive, selector, done]() mutable {
    selector->busy = false;
    if (alive) {
      reportingErrors("ending a preset load", [&c] {
        c.set(presetSelectingProvider, false);
        c.set(presetLoadingProvider, false);
      });
    }
    done.complete();
  });
  std::exception_ptr failure;
  try {
    co_await selectLoop(c, alive, selector, assets, c.read(deviceServiceProvider));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && alive) {
    // Names the newest target, which may differ from the preset this call was given.
    setStatus(c, selector->target.value_or(preset).label() + ": send failed — " + errorText(failure));
  }
}

}  // namespace zumbralo
