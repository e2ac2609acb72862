/*
 * Publishes the pedal's decoded edit state from a dump read over the link, with retries and a
 * condition that can abandon the read. refreshDecodedState either starts a read or adds its
 * condition to the follow-up; startRefresh registers the read and detaches runRead, which awaits
 * refreshOnce. RefreshMachinery is the shared state: each step changes it between suspensions, and
 * an entry is removed before its completer is completed, so a resumed waiter finds the machinery
 * ready for the next read. applyDecodedDump does the publishing, for these reads and for outside
 * callers alike.
 */
#include "zumbralo/state/decoded_state_refresh.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "zumbralo/model/ember_crate.h"
#include "zumbralo/model/state_dump_decoders.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_fx_gates.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The read in flight and the one follow-up queued behind it, for the container's life. A read
// started on one link finishes on it even when the link is rebuilt.
struct RefreshMachinery {
  // Source of the ids that let a finished read recognise its own entry in `inFlight`; the first
  // read gets 1.
  std::uint64_t reads = 0;
  std::optional<std::pair<std::uint64_t, Completer<void>>> inFlight;
  std::optional<Completer<void>> followUp;
  // Runs parallel to `followUpWants`: one entry per joined request, added together and emptied
  // together.
  std::vector<bool> followUpQuick;
  std::vector<StillWanted> followUpWants;
};

const Provider<std::shared_ptr<RefreshMachinery>> refreshMachineryProvider(
    "refreshMachineryProvider", [](Ref&) { return std::make_shared<RefreshMachinery>(); });

void clearDecodedState(ProviderContainer& c) {
  c.set(currentPresetStateProvider, std::optional<DecodedPresetState>());
  c.set(currentSelectedEffectsProvider, SelectedEffects());
  c.set(currentParametersProvider, ParameterValues());
}

QCoro::Task<void> refreshOnce(ProviderContainer& c, LiveToken alive, bool quick, StillWanted stillWanted) {
  // Without loaded assets nothing can be decoded, so the read ends here and the published state
  // stays as it was.
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  if (!assets) co_return;
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  const auto wanted = [&stillWanted] { return !stillWanted || stillWanted(); };
  bool failed = false;
  try {
    std::optional<std::string> dump;
    // An empty answer leads to the next try, while an exception ends the loop at once. A quick
    // read over BLE passes time-outs of 2 s, 3 s and 3 s.
    for (int attempt = 0; attempt < 3 && !dump; ++attempt) {
      if (!wanted()) co_return;
      Millis timeout = 3s;
      if (quick && attempt == 0) timeout = c.read(transportKindProvider) == TransportKind::ble ? 2s : 1s;
      dump = co_await whileAlive(alive, service->requestStateDump(timeout));
    }
    // Asked again because the condition may have turned false while the last try was awaited.
    if (!wanted()) co_return;
    if (dump) {
      applyDecodedDump(c, *assets, *dump);
    } else {
      clearDecodedState(c);
    }
  } catch (...) {
    // The catch takes every exception, whatever its cause, so `alive` is tested below before the
    // container is touched again.
    failed = true;
  }
  // A refused read or a decoder failure shows no preset rather than a stale one, quietly.
  if (failed && alive) clearDecodedState(c);
}

QCoro::Task<void> runRead(ProviderContainer& c, LiveToken alive, std::shared_ptr<RefreshMachinery> machinery,
                          std::uint64_t id, Completer<void> done, bool quick, StillWanted stillWanted) {
  co_await refreshOnce(c, alive, quick, std::move(stillWanted));
  // The entry goes before `done` completes, so whoever awaited this read no longer finds it in
  // flight. The id test protects a later read's entry: if read 3 has registered by the time read 2
  // ends, the entry stays. `machinery` is a shared pointer, so this works even after the container
  // has gone.
  if (machinery->inFlight && machinery->inFlight->first == id) machinery->inFlight.reset();
  done.complete();
}

Completer<void> startRefresh(ProviderContainer& c, StillWanted stillWanted, bool quick) {
  const std::shared_ptr<RefreshMachinery> machinery = c.read(refreshMachineryProvider);
  Completer<void> done;
  const std::uint64_t id = ++machinery->reads;
  // Must come before runRead is called: a QCoro task runs at once up to its first suspension, so a
  // read without assets ends inside that call. Registered afterwards, its entry would stay for
  // good and later requests would wait on a finished read.
  machinery->inFlight.emplace(id, done);
  detach(runRead(c, containerAlive(c), machinery, id, done, quick, std::move(stillWanted)), "state dump read");
  return done;
}

// True while any of the merged conditions holds; none when one request had no condition, since
// that request wants the read whatever happens.
StillWanted mergedCondition(std::vector<StillWanted> wants) {
  // An empty std::function throws when called, so this test also keeps empty ones out of the
  // lambda below.
  if (std::any_of(wants.begin(), wants.end(), [](const StillWanted& w) { return !w; })) return nullptr;
  return [wants = std::move(wants)] {
    return std::any_of(wants.begin(), wants.end(), [](const StillWanted& w) { return w(); });
  };
}

QCoro::Task<void> runFollowUp(ProviderContainer& c, LiveToken alive, std::shared_ptr<RefreshMachinery> machinery,
                              Completer<void> before, Completer<void> followUp) {
  co_await before;
  if (alive) {
    // Requests could join until this point. Taking both lists and resetting `followUp` together,
    // with no suspension between, means that a request arriving during the new read opens a fresh
    // follow-up instead of joining one whose condition is already fixed.
    std::vector<StillWanted> wants = std::exchange(machinery->followUpWants, {});
    const std::vector<bool> quick = std::exchange(machinery->followUpQuick, {});
    machinery->followUp.reset();
    // One patient request makes the whole read patient: quick flags {true, false} give false, and
    // the first try gets the full 3 s.
    const bool allQuick = std::all_of(quick.begin(), quick.end(), [](bool q) { return q; });
    const Completer<void> read = startRefresh(c, mergedCondition(std::move(wants)), allQuick);
    co_await read;
  }
  // Completed even when the container has gone, so that the joined requests do not wait for ever.
  followUp.complete();
}

// The library the dump's parameters are named by on the connected pedal.
const EffectLibrary& decodeLibrary(ProviderContainer& c, const DataAssets& assets, std::optional<EffectLibrary>& own) {
  if (c.read(qorDeviceFamilyProvider) != DeviceModel::emberCrate) return assets.libraryWithStockExtras;
  // The library is built for this call and kept in the caller's `own`; the returned reference is
  // valid as long as that variable lives.
  own = c.read(qorFxLayoutProvider).extraKnobs ? emberCrateXknobsLibrary(assets) : emberCrateDecodeLibrary(assets);
  return *own;
}

}  // namespace

QCoro::Task<void> refreshDecodedState(ProviderContainer& container, bool quick, StillWanted stillWanted) {
  const std::shared_ptr<RefreshMachinery> machinery = container.read(refreshMachineryProvider);
  if (!machinery->inFlight) {
    const Completer<void> read = startRefresh(container, std::move(stillWanted), quick);
    co_await read;
    co_return;
  }
  // Added before the follow-up is started, so the merged condition covers the request that opens
  // it.
  machinery->followUpWants.push_back(std::move(stillWanted));
  machinery->followUpQuick.push_back(quick);
  if (!machinery->followUp) {
    machinery->followUp.emplace();
    detach(runFollowUp(container, containerAlive(container), machinery, machinery->inFlight->second,
                       *machinery->followUp),
           "state dump follow-up read");
  }
  // A copy, because runFollowUp resets the machinery's completer before the follow-up read has
  // ended. It is still set here: a read in flight has not completed, so the runFollowUp just
  // started is suspended on it.
  const Completer<void> followUp = *machinery->followUp;
  co_await followUp;
}

void applyDecodedDump(ProviderContainer& container, const DataAssets& assets, const std::string& dump) {
  // Decoded first because the parameter values are decoded against the selected effects. If this
  // throws, nothing has been published yet; a later decoder's exception leaves the earlier values
  // set, which refreshOnce answers by clearing them.
  const SelectedEffects selected = SelectedEffectsDecoder(assets.signatures).decode(dump);
  container.set(currentPresetStateProvider, PresetStateDecoder(assets.modules).decode(dump));
  container.set(currentSelectedEffectsProvider, selected);
  std::optional<EffectLibrary> own;
  const EffectLibrary& library = decodeLibrary(container, assets, own);
  container.set(currentParametersProvider, ParameterValuesDecoder(assets.tables).decode(dump, selected, library));
  container.set(currentPresetDumpProvider, std::optional<std::string>(dump));
  if (container.read(namModeProvider)) namApplyDecodedDump(container, assets, dump);
}

}  // namespace zumbralo
