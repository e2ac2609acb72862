/*
 * Runs the start-up auto-connect, its cancellation and the user's connect as coroutines over the
 * state container. Each auto-connect run takes a generation number and gives up once that number,
 * or the transport kind, has changed under it. Its end is published through a completer kept in
 * the container, on which a stop waits with a time limit. Both kinds of connect go through
 * connectQuietly and tell a silent pedal, which is a returned outcome, from a thrown fault. Of the
 * two, the user's connect alone stores the profile that a later start-up reads.
 */
#include "zumbralo/state/connection_ops.h"

#include <exception>
#include <memory>
#include <utility>

#include "zumbralo/device/link_health.h"
#include "zumbralo/device/link_stats.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/model/preset_ref.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/runtime/work_context.h"
#include "zumbralo/state/connection_ops_support.h"
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {

using namespace connection_detail;

namespace {

using namespace std::chrono_literals;

constexpr Millis kAutoConnectStopLimit{8000};

// The generation of auto-connect runs: each run and each stop raise it.
const StateProvider<int> autoConnectGenProvider("_autoConnectGenProvider", 0);
// The running auto-connect's end.
const StateProvider<std::optional<Completer<void>>> autoConnectRunProvider("_autoConnectRunProvider",
                                                                          std::optional<Completer<void>>());

// Ends the auto-connect run of generation `gen`.
void endAutoConnectRun(ProviderContainer& c, int gen, Completer<void> run) {
  // A stop or a newer run has already raised the generation and put its own values here, so an
  // outdated run must leave them alone.
  if (c.read(autoConnectGenProvider) == gen) {
    c.set(autoConnectingProvider, std::optional<std::string>());
    c.set(autoConnectRunProvider, std::optional<Completer<void>>());
  }
  // Completed even for an outdated generation: stopAutoConnect raises the number first and then
  // waits for this very completer.
  run.complete();
}

// Gives withTimeout a task to wait on. The completer comes by value, so the coroutine frame holds
// its own copy while suspended.
QCoro::Task<void> awaitRun(Completer<void> run) { co_await run; }

}  // namespace

// ---- auto-connect and the user's connect ----

static QCoro::Task<void> autoConnectOnStartupWork(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  if (demoChosen(c)) co_return;
  std::optional<ConnectionProfile> profile;
  // connectionPrefsProvider throws this error until it is overridden; that case then counts as
  // having no profile.
  try {
    profile = c.read(connectionPrefsProvider)->autoConnectProfile();
  } catch (const UnimplementedError&) {
  }
  if (!profile) co_return;

  c.set(transportKindProvider, profile->kind);
  if (profile->kind == TransportKind::ble) c.set(lastBleTargetProvider, profile->bleName);
  // Taking the next number makes live() false for an earlier run, which then stops trying and
  // leaves this run's state untouched.
  const int gen = c.read(autoConnectGenProvider) + 1;
  c.set(autoConnectGenProvider, gen);
  Completer<void> run;
  c.set(autoConnectRunProvider, std::optional<Completer<void>>(run));
  c.set(autoConnectingProvider,
        std::optional<std::string>(profile->kind == TransportKind::usb ? std::string("the USB pedal")
                                                                       : profile->bleName.value_or("the pedal")));

  const TransportKind kind = profile->kind;
  const auto live = [&c, gen, kind] {
    return c.read(autoConnectGenProvider) == gen && c.read(transportKindProvider) == kind;
  };
  // A connection that came up by another way also ends the tries.
  const auto stop = [&c, &live] { return !live() || c.read(connectionStateProvider); };
  // Over BLE the waits before tries 2, 3 and 4 are 400, 800 and 1200 ms, shown as 1/3 to 3/3. USB
  // has one try and so no wait.
  const int max = kind == TransportKind::ble ? 4 : 1;
  Clock& clock = clockOf(c);
  int failed = 0;
  std::string lastError;
  // Declared before the loop and held to the end of the coroutine, so the run is closed however
  // the loop is left, and a waiting stop is released.
  const auto runEnds = restoreOnExit(c, [&c, gen, run] { endAutoConnectRun(c, gen, run); });
  for (int i = 1; i <= max; ++i) {
    if (stop()) break;
    if (i >= 2) {
      setStatus(c, "auto-connect: looking again (" + std::to_string(i - 1) + "/3)…");
      co_await whileAlive(alive, clock.sleep(Millis(400 * (i - 1))));
      // Checked again because the user may have stopped the run, switched the transport or
      // connected during the sleep.
      if (stop()) break;
    }
    ConnectOptions options;
    options.quiet = true;
    options.bleId = kind == TransportKind::ble ? profile->bleId : std::nullopt;
    try {
      QCoro::Task<ConnectOutcome> connecting = connectQuietly(c, "connected", profile->bleName, options);
      const ConnectOutcome outcome = co_await std::move(connecting);
      // Only a silent pedal or an exception counts as a failed try. An outcome without either ends
      // the loop even when it is not connected, as after a switch of the transport kind.
      if (!outcome.silentPedal) break;
      lastError = outcome.silentPedal->what();
    } catch (const std::exception& e) {
      lastError = e.what();
    }
    if (!alive) co_return;
    ++failed;
    if (live()) {
      qorLinkLog(c, "auto-connect try " + std::to_string(i) + " of " + std::to_string(max) + " failed: " + lastError);
    }
  }
  // Every break leaves failed below max: leaving in try 3 of 4 means at most 2 failures. So this
  // status appears only after all tries failed, and a container found gone by connectQuietly is
  // not read here, since the first test already fails.
  if (failed == max && live()) {
    setStatus(c, kind == TransportKind::ble ? "reconnect failed (" + lastError + ") — tap Connect"
                                            : std::string("auto-connect failed — tap Connect"));
  }
}

QCoro::Task<void> autoConnectOnStartup(ProviderContainer& c) {
  return endsQuietly(autoConnectOnStartupWork(c));
}

QCoro::Task<void> stopAutoConnect(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  // The completer is copied out before the provider is cleared below; the copy completes together
  // with the one the run holds.
  const std::optional<Completer<void>> run = c.read(autoConnectRunProvider);
  if (!run) co_return;
  qorLinkLog(c, "auto-connect: stopped by the user (B-084)");
  // Raised before the abort, so that the failure the abort causes is neither logged nor retried:
  // live() is already false when the run reaches its catch.
  c.set(autoConnectGenProvider, c.read(autoConnectGenProvider) + 1);
  c.set(autoConnectingProvider, std::optional<std::string>());
  c.set(autoConnectRunProvider, std::optional<Completer<void>>());
  // Only a BLE connect is cut short; over USB the attempt in progress is just waited for.
  if (BleMidiTransport* ble = bleTransportOf(*c.read(deviceServiceProvider))) ble->abortConnect();
  setProgress(c, "Stopping the auto-connect…");
  // If the 8 s pass first, the run may still be going; its old generation keeps its end from
  // clearing the state of a later run.
  try {
    const std::optional<bool> ended = co_await withTimeout(clockOf(c), kAutoConnectStopLimit, awaitRun(*run));
    (void)ended;  // the time-out is no error
  } catch (...) {
  }
  if (alive) setProgress(c, std::nullopt);
}

QCoro::Task<void> connectAndPersist(ProviderContainer& c, std::optional<std::string> name,
                                    std::optional<std::string> bleId) {
  const LiveToken alive = containerAlive(c);
  // Read before the wait, since the user can switch the transport while the connect runs; the
  // profile is saved with the kind that was actually connected.
  const TransportKind kind = c.read(transportKindProvider);
  const bool liveBle = kind == TransportKind::ble && !demoChosen(c);
  setProgress(c, liveBle ? "Bluetooth: choosing the pedal…" : "Connecting…");
  ConnectOutcome outcome;
  std::exception_ptr error;
  try {
    ConnectOptions options;
    options.bleId = bleId;
    QCoro::Task<ConnectOutcome> connecting = connectQuietly(c, "connected", name, options);
    outcome = co_await std::move(connecting);
  } catch (...) {
    // Kept instead of handled here, so that a thrown fault and a silent pedal share the reporting
    // below, after the check that the container still exists.
    error = std::current_exception();
  }
  if (!alive) co_return;
  setProgress(c, std::nullopt);
  if (error || outcome.silentPedal) {
    std::string text;
    std::optional<BleConnectException> bleError = outcome.silentPedal;
    if (bleError) {
      text = bleError->what();
    } else {
      try {
        // error is set whenever this is reached, because the outer condition held without a silent
        // pedal; rethrowing a null pointer would be undefined.
        std::rethrow_exception(error);
      } catch (const BleConnectException& e) {
        bleError = e;
        text = e.what();
      } catch (const std::exception& e) {
        text = e.what();
      } catch (...) {
        text = "unknown error";
      }
    }
    // The kind is read again: after a switch away from BLE the failure becomes a plain status text
    // and raises no Bluetooth dialog.
    if (liveBle && c.read(transportKindProvider) == TransportKind::ble) {
      // A fault of another type is wrapped, so the dialog and the log have a step and a message to
      // show.
      if (!bleError) bleError = BleConnectException(BleConnectStep::gattConnect, text, false, false);
      if (bleError->cancelled()) {
        qorLinkLog(c, "ble connect: the browser chooser was closed without a pick");
        setStatus(c, "Bluetooth: no device chosen");
      } else {
        qorLinkLog(c, "ble connect FAILED at " + label(bleError->step()) + ": " + bleError->message());
        setStatus(c, "Bluetooth connect failed (" + description(bleError->step()) + ") — see the message");
        c.set(bleConnectFailedProvider, bleError);
      }
    } else {
      setStatus(c, "connect failed: " + text);
    }
    co_return;
  }
  // Neither failed nor connected, as when the transport kind was switched meanwhile: nothing is
  // stored.
  if (!outcome.connected) co_return;
  try {
    co_await c.read(connectionPrefsProvider)->saveProfile(kind, name, bleId);
  } catch (...) {
    // Not stored: the next start simply does not auto-connect to this pedal.
  }
}

}  // namespace zumbralo
