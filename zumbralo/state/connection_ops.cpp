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
#include "zumbralo/state/connection_prefs.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/state/decoded_state_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_seam.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr const char* usbDefaultName = "Ember Crate";
constexpr const char* bleDefaultName = "Ember Crate BLE";
constexpr const char* factoryResetRestartText = "factory reset — the pedal is restarting; tap Connect when it is back";
constexpr Millis closeLimit{2000};
constexpr Millis reopenLimit{11500};
constexpr Millis autoConnectStopLimit{8000};
constexpr Millis heartbeatPollSpacing{3500};

// The generation of auto-connect runs: each run and each stop raise it.
const StateProvider<int> autoConnectGenProvider("_autoConnectGenProvider", 0);
// The running auto-connect's end.
const StateProvider<std::optional<Completer<void>>> autoConnectRunProvider("_autoConnectRunProvider",
                                                                          std::optional<Completer<void>>());
// When (on the application's clock) the heartbeat last read the global settings over USB.
const StateProvider<std::optional<Millis>> heartbeatPolledAtProvider("_heartbeatPolledAtProvider",
                                                                     std::optional<Millis>());

// What a connect came to. A first BLE connect whose pedal stays silent is an expected outcome,
// shown to the user as the failed first-reply step; exceptions are left for faults.
struct ConnectOutcome {
  bool connected = false;
  std::optional<BleConnectException> silentPedal = {};
};

Clock& clockOf(ProviderContainer& c) { return *c.read(clockProvider); }

std::string ms(Millis d) { return std::to_string(d.count()); }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// ", \"name\"", or nothing without a name.
std::string namePart(const std::optional<std::string>& name) { return name ? ", " + quoted(*name) : ""; }

void setProgress(ProviderContainer& c, std::optional<std::string> text) {
  try {
    c.set(connectProgressProvider, std::move(text));
  } catch (...) {
  }
}

void setSyncing(ProviderContainer& c, bool flag) {
  try {
    c.set(connectSyncingProvider, flag);
  } catch (...) {
  }
}

void setStatus(ProviderContainer& c, std::string text) {
  c.set(presetLoadStatusProvider, std::optional<std::string>(std::move(text)));
}

bool demoChosen(ProviderContainer& c) { return c.read(qorDemoActiveProvider); }

BleMidiTransport* bleTransportOf(DeviceService& service) {
  return dynamic_cast<BleMidiTransport*>(&service.transport());
}

// The device the BLE transport last reached, so that a reconnect prefers it over another of the
// same name.
std::optional<std::string> lastBleDeviceId(ProviderContainer& c) {
  if (BleMidiTransport* ble = bleTransportOf(*c.read(deviceServiceProvider))) return ble->deviceId();
  return std::nullopt;
}

// Waits for the disconnect for at most 2 s; never fails.
QCoro::Task<void> closeQuietly(ProviderContainer& c) {
  try {
    const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
    const std::optional<bool> closed = co_await withTimeout(clockOf(c), closeLimit, service->disconnect());
    (void)closed;
  } catch (...) {
  }
}

void hookBleSteps(ProviderContainer& c, DeviceService& service, bool quiet) {
  BleMidiTransport* ble = bleTransportOf(service);
  if (!ble) return;
  ProviderContainer* container = &c;
  const LiveToken alive = containerAlive(c);
  ble->log = [container, alive](const std::string& line) {
    if (alive) qorLinkLog(*container, "ble " + line);
  };
  if (quiet) {
    ble->onStep = nullptr;
  } else {
    ble->onStep = [container, alive](BleConnectStep step) {
      if (alive) setProgress(*container, "Bluetooth: " + description(step) + "…");
    };
  }
}

QCoro::Task<void> syncNamesAndPreset(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  try {
    ProviderContainer* container = &c;
    NamesLog log = [container, alive](const std::string& line) {
      if (alive) qorLinkLog(*container, "sync: " + line);
    };
    co_await whileAlive(alive, refreshNames(c, log));
    c.notifier(qorControllerProvider).applyLongNamesToUserNames();
    co_await syncCurrentPreset(c);
  } catch (const std::exception& e) {
    if (alive) qorLinkLog(c, std::string("sync: names / current preset FAILED: ") + e.what());
  }
}

// The names and the current preset, and the custom firmware's probe, side by side.
QCoro::Task<void> namesPresetAndProbe(ProviderContainer* c) {
  QCoro::Task<void> reads = endsQuietly(syncNamesAndPreset(*c));
  QCoro::Task<void> probe = detectQorAfterConnect(*c);
  co_await std::move(reads);
  co_await std::move(probe);
}

QCoro::Task<void> syncInBackground(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  setSyncing(c, true);
  try {
    ProviderContainer* container = &c;
    auto both = [container] { return namesPresetAndProbe(container); };
    co_await c.notifier(qorControllerProvider).withPollsPaused(both);
    if (alive && c.read(qorFeatureProvider(QorFeature::factoryBank))) {
      NamesLog log = [container, alive](const std::string& line) {
        if (alive) qorLinkLog(*container, "sync: factory " + line);
      };
      co_await refreshNames(c, log);
      if (alive) c.notifier(qorControllerProvider).applyLongNamesToUserNames();
    }
  } catch (const std::exception& e) {
    if (alive) qorLinkLog(c, std::string("sync: background reads FAILED: ") + e.what());
  }
  if (alive) setSyncing(c, false);
}

QCoro::Task<ConnectOutcome> connectAndSyncBody(ProviderContainer& c, std::string status,
                                               std::optional<std::string> name, ConnectOptions options) {
  const LiveToken alive = containerAlive(c);
  Clock& clock = clockOf(c);
  const TransportKind kind = c.read(transportKindProvider);
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  const bool demo = demoChosen(c);
  const bool liveBle = kind == TransportKind::ble && !demo;
  const Millis start = clock.now();
  const auto switched = [&c, kind] { return c.read(transportKindProvider) != kind; };

  qorLinkLog(c, "sync: connect start (" + (demo ? std::string("demo") : transportKindName(kind)) + namePart(name) +
                    ")");
  if (liveBle) hookBleSteps(c, *service, options.quiet);

  co_await whileAlive(alive, service->connect(name, options.bleId));
  qorLinkLog(c, "sync: transport opened (" + ms(clock.now() - start) + " ms)");
  if (switched()) {
    qorLinkLog(c, "sync: the transport was switched meanwhile: stopped");
    co_return ConnectOutcome();
  }
  c.set(connectionStateProvider, true);

  // Device names.
  bool trusted = true;
  if (kind == TransportKind::usb) {
    if (!name) name = usbDefaultName;
  } else {
    if (!name) name = bleDefaultName;
    c.set(lastBleTargetProvider, name);
    trusted = false;
    if (BleMidiTransport* ble = bleTransportOf(*service); ble && ble->deviceId()) {
      if (ble->deviceName()) {
        name = *ble->deviceName();
        trusted = true;
      }
    }
  }
  c.set(connectedDeviceNameProvider, name);
  c.set(trustedDeviceNameProvider, trusted ? name : std::nullopt);
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(c);
  c.set(detectedDeviceModelProvider, assets ? assets->capabilities.detect(kind, *name) : DeviceModel::unknown);
  setStatus(c, status);

  // Does the pedal answer?
  if (c.read(presetLoadingProvider)) {
    qorLinkLog(c, "sync: session check 12 30 SKIPPED: a preset load / write is in flight");
  } else {
    if (liveBle) {
      if (!options.quiet) setProgress(c, "Bluetooth: waiting for the pedal's first reply…");
      qorLinkLog(c, "ble first reply… (limit 3 s + 3 s)");
    }
    const Millis checkStart = clock.now();
    const Millis sessionLimit = liveBle ? Millis(3000) : Millis(1500);
    const Millis globalLimit = liveBle ? Millis(3000) : Millis(2000);
    const std::optional<std::string> reason =
        co_await whileAlive(alive, pedalAnswersAfterConnect(c, sessionLimit, globalLimit));
    const Millis took = clock.now() - checkStart;
    if (liveBle) {
      qorLinkLog(c, reason ? "ble first reply FAILED after " + ms(took) + " ms: " + *reason
                           : "ble first reply ok (" + ms(took) + " ms)");
    }
    if (switched()) {
      qorLinkLog(c, "sync: the transport was switched meanwhile: stopped");
      co_return ConnectOutcome();
    }
    if (!reason) {
      qorLinkLog(c, "sync: the pedal answers (" + ms(clock.now() - start) + " ms)");
    } else {
      qorLinkLog(c, "connect: the pedal does not answer (" + *reason + ")");
      const bool reconnecting = c.read(reconnectingProvider);
      if (liveBle && options.reportNoAnswer && !reconnecting) {
        c.set(connectionStateProvider, false);
        c.set(connectedDeviceNameProvider, std::optional<std::string>());
        c.set(detectedDeviceModelProvider, DeviceModel::unknown);
        setStatus(c, "Bluetooth: the pedal does not answer");
        co_await closeQuietly(c);
        const BleConnectException silent(BleConnectStep::firstReply, *reason, reason->rfind("sending failed", 0) != 0,
                                         false);
        co_return ConnectOutcome{.silentPedal = silent};
      }
      if (!options.reportNoAnswer || reconnecting) {
        c.set(connectionStateProvider, false);
        setStatus(c, "pedal not answering");
        co_await closeQuietly(c);
        co_return ConnectOutcome();
      }
      co_await reportLinkLost(c, "no answer right after Connect: " + *reason, false);
      co_return ConnectOutcome();
    }
  }

  // The global settings.
  if (c.read(presetLoadingProvider)) {
    qorLinkLog(c, "sync: global settings 12 10 SKIPPED: a preset load / write is in flight");
  } else {
    const bool read = co_await whileAlive(alive, refreshGlobalSettings(c));
    qorLinkLog(c, std::string("sync: global settings 12 10 ") +
                      (read ? "ok" : "no reply (kept the previous values)"));
  }

  detach(syncInBackground(c), "background reads after a connect");
  co_return ConnectOutcome{.connected = true};
}

QCoro::Task<std::optional<std::string>> pedalAnswersBody(ProviderContainer& c, WorkContext context,
                                                         Millis sessionTimeout, Millis globalTimeout) {
  const LiveToken alive = containerAlive(c);
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  try {
    const std::optional<std::string> session =
        co_await whileAlive(alive, service->enterEditSession(sessionTimeout, context));
    if (session) co_return std::nullopt;
    qorLinkLog(c, "connect step 1: no reply to the session init 12 30 within " + ms(sessionTimeout) + " ms");
    const std::optional<std::string> global =
        co_await whileAlive(alive, service->requestGlobalSettings(globalTimeout, context));
    if (!global) {
      qorLinkLog(c, "connect step 2: no reply to the global settings read 12 10 within " + ms(globalTimeout) +
                        " ms");
      co_return "no reply to the session init 12 30 (" + ms(sessionTimeout) +
          " ms) nor to the global settings read 12 10 (" + ms(globalTimeout) + " ms)";
    }
    qorLinkLog(c, "connect step 2: the global settings 12 10 answered: the pedal is there");
    co_return std::nullopt;
  } catch (const std::exception& e) {
    if (!alive) co_return std::nullopt;
    qorLinkLog(c, std::string("connect: sending failed: ") + e.what());
    co_return std::string("sending failed: ") + e.what();
  }
}

// Ends the auto-connect run of generation `gen`.
void endAutoConnectRun(ProviderContainer& c, int gen, Completer<void> run) {
  if (c.read(autoConnectGenProvider) == gen) {
    c.set(autoConnectingProvider, std::optional<std::string>());
    c.set(autoConnectRunProvider, std::optional<Completer<void>>());
  }
  run.complete();
}

QCoro::Task<void> awaitRun(Completer<void> run) { co_await run; }

// Records the soft recovery's outcome in the link statistics.
void recordRecovery(DeviceService& service, bool ok, const std::string& text, Millis total) {
  service.stats().lastRecovery = std::string(ok ? "OK" : "FAILED") + ": " + text + " (" + ms(total) + " ms)";
}

// A chunked upload or a Qor operation runs: the ports stay open, and the loading flag is its own.
bool uploadRunning(ProviderContainer& c, DeviceService& service) {
  return service.uploadDepth() > 0 || c.read(qorControllerProvider).busy;
}

// The soft recovery once it holds the link: the upload guard, then two reopen attempts.
QCoro::Task<bool> softRecoverySteps(ProviderContainer& c, std::shared_ptr<DeviceService> service, Millis started) {
  const LiveToken alive = containerAlive(c);
  Clock& clock = clockOf(c);
  const LinkRecoveryTiming timing = c.read(linkRecoveryTimingProvider);
  const auto total = [&clock, started] { return clock.now() - started; };
  const auto uploading = [&c, service] { return uploadRunning(c, *service); };

  if (uploading()) {
    qorLinkLog(c, "recover: an upload (or its final commit) is still running: waiting for it to end (at most " +
                      std::to_string(timing.uploadWait.count() / 1000) +
                      " s); the ports are never closed under an upload");
    while (uploading() && total() < timing.uploadWait) {
      co_await whileAlive(alive, clock.sleep(timing.pollStep));
    }
    if (uploading()) {
      qorLinkLog(c, "recover: SKIPPED: the upload is still running after " + std::to_string(total().count() / 1000) +
                        " s");
      recordRecovery(*service, false, "skipped, an upload was still running", total());
      co_return false;
    }
    qorLinkLog(c, "recover: the upload ended (" + ms(total()) + " ms)");
  }

  c.set(presetLoadingProvider, true);
  const std::optional<std::string> name = c.read(connectedDeviceNameProvider);
  const UsbDevicePresence presence = c.read(usbDevicePresenceProvider);
  const std::string waitSeconds = std::to_string(timing.deviceWait.count() / 1000);

  for (int attempt = 1; attempt <= 2; ++attempt) {
    if (c.read(deviceServiceProvider) != service || c.read(transportKindProvider) != TransportKind::usb) {
      qorLinkLog(c, "recover: stopped: the transport was switched meanwhile");
      recordRecovery(*service, false, "transport switched", total());
      co_return false;
    }
    if (name) {
      std::optional<bool> listed = co_await whileAlive(alive, presence(*name));
      if (listed == false) {
        qorLinkLog(c, "recover: " + quoted(*name) + " is not listed right now (re-enumerating?): waiting for it (at most " +
                          waitSeconds + " s)");
        const Millis waitStart = clock.now();
        while (listed == false && clock.now() - waitStart < timing.deviceWait) {
          co_await whileAlive(alive, clock.sleep(timing.pollStep));
          listed = co_await whileAlive(alive, presence(*name));
        }
        if (listed == false) {
          qorLinkLog(c, "recover: " + quoted(*name) + " did not come back within " + waitSeconds + " s");
          qorLinkLog(c, "recover: STOPPED: " + quoted(*name) +
                            " is gone (unplugged, or another pedal plugged in): no reopen");
          recordRecovery(*service, false, "device gone", total());
          co_return false;
        }
        qorLinkLog(c, "recover: " + quoted(*name) + " is listed again (" + ms(clock.now() - waitStart) + " ms)");
      }
    }
    qorLinkLog(c, "recover: attempt " + std::to_string(attempt) + "/2 (" +
                      (attempt == 1 ? "same MIDI access" : "with a new MIDI access") + ")");

    ProviderContainer* container = &c;
    ReopenableTransport::Log reopenLog = [container, alive](const std::string& line) {
      if (alive) qorLinkLog(*container, "recover: " + line);
    };
    std::string reopenError;
    try {
      const std::optional<bool> reopened =
          co_await withTimeout(clock, reopenLimit, service->reopenPorts(attempt == 2, reopenLog));
      if (!reopened) reopenError = "no end within " + ms(reopenLimit) + " ms";
    } catch (const std::exception& e) {
      reopenError = e.what();
    }
    if (!alive) co_return false;
    if (!reopenError.empty()) {
      qorLinkLog(c, "recover: reopening the ports FAILED: " + reopenError);
      continue;
    }

    qorLinkLog(c, "recover: session init 12 30…");
    const Millis initStart = clock.now();
    std::optional<std::string> reply;
    try {
      reply = co_await service->enterEditSession(timing.sessionInitTimeout, WorkContext().essential());
    } catch (const std::exception& e) {
      if (alive) qorLinkLog(c, std::string("recover: session init FAILED: ") + e.what());
    }
    if (!alive) co_return false;
    if (reply) {
      service->health().arm();
      ++service->stats().softRecoveriesOk;
      qorLinkLog(c, "recover: OK, the pedal answers again (12 30 in " + ms(clock.now() - initStart) + " ms, attempt " +
                        std::to_string(attempt) + ", " + ms(total()) + " ms in total)");
      setStatus(c, "USB link recovered");
      recordRecovery(*service, true, "attempt " + std::to_string(attempt), total());
      co_return true;
    }
    qorLinkLog(c, "recover: no reply to the session init 12 30 within " + ms(timing.sessionInitTimeout) + " ms");
  }
  qorLinkLog(c, "recover: FAILED after " + ms(total()) + " ms: the link stays dead (unplug / replug the USB cable)");
  recordRecovery(*service, false, "no reply after 2 attempts", total());
  co_return false;
}

}  // namespace

// ---- providers ----

const StateProvider<std::optional<std::string>> connectProgressProvider("connectProgressProvider",
                                                                        std::optional<std::string>());
const StateProvider<std::optional<std::string>> autoConnectingProvider("autoConnectingProvider",
                                                                       std::optional<std::string>());
const StateProvider<std::optional<BleConnectException>> bleConnectFailedProvider(
    "bleConnectFailedProvider", std::optional<BleConnectException>());
const StateProvider<std::optional<LinkLostNotice>> linkLostNoticeProvider("linkLostNoticeProvider",
                                                                          std::optional<LinkLostNotice>());
const Provider<LinkRecoveryTiming> linkRecoveryTimingProvider("linkRecoveryTimingProvider",
                                                              [](Ref&) { return LinkRecoveryTiming{}; });

const Provider<UsbDevicePresence> usbDevicePresenceProvider("usbDevicePresenceProvider", [](Ref& ref) {
  const std::shared_ptr<Clock> clock = ref.watch(clockProvider);
  const MidiPortClientFactory makeClient = ref.watch(midiPortClientProvider);
  return UsbDevicePresence([clock, makeClient](std::string deviceName) {
    return usbInputPortPresent(clock, makeClient, std::move(deviceName));
  });
});

// ---- connect and sync ----

void qorLinkLog(ProviderContainer& container, const std::string& text) {
  try {
    container.notifier(qorControllerProvider).log("link: " + text);
  } catch (...) {
  }
}

static QCoro::Task<ConnectOutcome> connectOutcome(ProviderContainer& container, std::string status,
                                                  std::optional<std::string> name, ConnectOptions options) {
  const LiveToken alive = containerAlive(container);
  const bool quiet = options.quiet;
  const auto progressEnds = restoreOnExit(container, [&container, quiet] {
    if (!quiet) setProgress(container, std::nullopt);
  });
  try {
    co_return co_await connectAndSyncBody(container, std::move(status), std::move(name), std::move(options));
  } catch (const std::exception& e) {
    // A BLE step's failure is told in its own words by the caller.
    if (alive && !dynamic_cast<const BleConnectException*>(&e)) {
      qorLinkLog(container, std::string("sync: connect FAILED: ") + e.what());
    }
    throw;
  }
}

// The outcome of a connect; a container gone meanwhile leaves it not connected.
static QCoro::Task<ConnectOutcome> connectQuietly(ProviderContainer& container, std::string status,
                                                  std::optional<std::string> name, ConnectOptions options) {
  return endsQuietly(connectOutcome(container, std::move(status), std::move(name), std::move(options)),
                     ConnectOutcome());
}

QCoro::Task<bool> connectAndSync(ProviderContainer& container, std::string status, std::optional<std::string> name,
                                 ConnectOptions options) {
  QCoro::Task<ConnectOutcome> connecting =
      connectQuietly(container, std::move(status), std::move(name), std::move(options));
  const ConnectOutcome outcome = co_await std::move(connecting);
  if (outcome.silentPedal) throw *outcome.silentPedal;
  co_return outcome.connected;
}

QCoro::Task<std::optional<std::string>> pedalAnswersAfterConnect(ProviderContainer& container, Millis sessionTimeout,
                                                                 Millis globalTimeout) {
  // Essential: link health lets these frames through whatever its phase.
  return endsQuietly(pedalAnswersBody(container, WorkContext().essential(), sessionTimeout, globalTimeout),
                     std::optional<std::string>());
}

static QCoro::Task<void> syncCurrentPresetWork(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  if (const std::optional<PresetRef> shown = c.read(currentPresetProvider)) {
    qorLinkLog(c, "sync: current preset already shown (" + shown->label() + ")");
    co_return;
  }
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  const std::optional<int> index = co_await whileAlive(alive, service->requestCurrentPresetIndex());
  const std::vector<PresetRef> all = PresetRef::all();
  if (!index || *index < 0 || *index >= static_cast<int>(all.size())) {
    qorLinkLog(c, "sync: current preset 12 43: " +
                      (index ? "index " + std::to_string(*index) + " out of range" : std::string("no reply")));
    co_return;
  }
  const PresetRef preset = all[static_cast<std::size_t>(*index)];
  const std::optional<PresetRef> now = c.read(currentPresetProvider);
  if (now == preset) {
    qorLinkLog(c, "sync: current preset 12 43: " + preset.label() + " (applied by the hardware sync)");
    co_return;
  }
  if (now || c.read(presetLoadingProvider)) {
    qorLinkLog(c, "sync: current preset 12 43: " + preset.label() +
                      " (not applied: another preset is loading / shown)");
    co_return;
  }
  c.set(currentPresetProvider, std::optional<PresetRef>(preset));
  c.set(presetTabProvider, preset.bank);
  c.set(presetModifiedProvider, false);
  co_await whileAlive(alive, refreshDecodedState(c));
  qorLinkLog(c, "sync: current preset 12 43: " + preset.label() + ", state 12 41 " +
                    (c.read(currentPresetStateProvider) ? "loaded" : "NOT read"));
}

QCoro::Task<void> syncCurrentPreset(ProviderContainer& c) {
  return endsQuietly(syncCurrentPresetWork(c));
}

// ---- auto-connect and the user's connect ----

static QCoro::Task<void> autoConnectOnStartupWork(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  if (demoChosen(c)) co_return;
  std::optional<ConnectionProfile> profile;
  try {
    profile = c.read(connectionPrefsProvider)->autoConnectProfile();
  } catch (const UnimplementedError&) {
  }
  if (!profile) co_return;

  c.set(transportKindProvider, profile->kind);
  if (profile->kind == TransportKind::ble) c.set(lastBleTargetProvider, profile->bleName);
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
  const auto stop = [&c, &live] { return !live() || c.read(connectionStateProvider); };
  const int max = kind == TransportKind::ble ? 4 : 1;
  Clock& clock = clockOf(c);
  int failed = 0;
  std::string lastError;
  const auto runEnds = restoreOnExit(c, [&c, gen, run] { endAutoConnectRun(c, gen, run); });
  for (int i = 1; i <= max; ++i) {
    if (stop()) break;
    if (i >= 2) {
      setStatus(c, "auto-connect: looking again (" + std::to_string(i - 1) + "/3)…");
      co_await whileAlive(alive, clock.sleep(Millis(400 * (i - 1))));
      if (stop()) break;
    }
    ConnectOptions options;
    options.quiet = true;
    options.bleId = kind == TransportKind::ble ? profile->bleId : std::nullopt;
    try {
      QCoro::Task<ConnectOutcome> connecting = connectQuietly(c, "connected", profile->bleName, options);
      const ConnectOutcome outcome = co_await std::move(connecting);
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
  const std::optional<Completer<void>> run = c.read(autoConnectRunProvider);
  if (!run) co_return;
  qorLinkLog(c, "auto-connect: stopped by the user (B-084)");
  c.set(autoConnectGenProvider, c.read(autoConnectGenProvider) + 1);
  c.set(autoConnectingProvider, std::optional<std::string>());
  c.set(autoConnectRunProvider, std::optional<Completer<void>>());
  if (BleMidiTransport* ble = bleTransportOf(*c.read(deviceServiceProvider))) ble->abortConnect();
  setProgress(c, "Stopping the auto-connect…");
  try {
    const std::optional<bool> ended = co_await withTimeout(clockOf(c), autoConnectStopLimit, awaitRun(*run));
    (void)ended;  // the time-out is no error
  } catch (...) {
  }
  if (alive) setProgress(c, std::nullopt);
}

QCoro::Task<void> connectAndPersist(ProviderContainer& c, std::optional<std::string> name,
                                    std::optional<std::string> bleId) {
  const LiveToken alive = containerAlive(c);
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
    if (liveBle && c.read(transportKindProvider) == TransportKind::ble) {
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
  if (!outcome.connected) co_return;
  try {
    co_await c.read(connectionPrefsProvider)->saveProfile(kind, name, bleId);
  } catch (...) {
    // Not stored: the next start simply does not auto-connect to this pedal.
  }
}

// ---- drops, losses and the USB soft recovery ----

static QCoro::Task<void> handleConnectionDropWork(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  c.set(connectionStateProvider, false);
  c.set(detectedDeviceModelProvider, DeviceModel::unknown);
  const std::optional<std::string> target = c.read(lastBleTargetProvider);
  if (c.read(transportKindProvider) != TransportKind::ble || !target) {
    setStatus(c, "disconnected");
    co_return;
  }
  if (c.read(reconnectingProvider)) co_return;
  c.set(reconnectingProvider, true);
  Clock& clock = clockOf(c);
  const std::optional<std::string> bleId = lastBleDeviceId(c);
  const auto isBle = [&c] { return c.read(transportKindProvider) == TransportKind::ble; };
  int failed = 0;
  std::string lastError;
  const auto reconnectEnds = restoreOnExit(c, [&c] { c.set(reconnectingProvider, false); });
  for (int i = 1; i <= 3; ++i) {
    if (!isBle() || c.read(connectionStateProvider)) break;
    setStatus(c, "connection lost — reconnecting (" + std::to_string(i) + "/3)…");
    co_await whileAlive(alive, clock.sleep(Millis(400 * i)));
    if (!isBle()) break;
    ConnectOptions options;
    options.bleId = bleId;
    try {
      co_await connectAndSync(c, "reconnected", target, options);
      break;
    } catch (const std::exception& e) {
      lastError = e.what();
    }
    if (!alive) co_return;
    ++failed;
  }
  if (failed == 3) {
    if (factoryResetRestartExpected(c)) {
      c.set(factoryResetPendingProvider, std::optional<Millis>());
      setStatus(c, factoryResetRestartText);
    } else {
      setStatus(c, "reconnect failed (" + lastError + ") — tap Connect");
    }
  }
}

QCoro::Task<void> handleConnectionDrop(ProviderContainer& c) {
  return endsQuietly(handleConnectionDropWork(c));
}

static QCoro::Task<void> reportLinkLostWork(ProviderContainer& c, std::string reason, bool tryReconnect) {
  const LiveToken alive = containerAlive(c);
  if (demoChosen(c) || !c.read(connectionStateProvider) || c.read(reconnectingProvider)) co_return;
  const TransportKind kind = c.read(transportKindProvider);
  const std::optional<std::string> name =
      kind == TransportKind::ble ? c.read(lastBleTargetProvider) : c.read(connectedDeviceNameProvider);
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  // Read before the close, which forgets it: a reconnect must not take another pedal of the name.
  const std::optional<std::string> bleId = kind == TransportKind::ble ? lastBleDeviceId(c) : std::nullopt;

  qorLinkLog(c, "LINK LOST (" + transportKindName(kind) + namePart(name) + "): " + reason);
  for (const std::string& line : qorTrafficSnapshot(*service)) qorLinkLog(c, line);
  ++service->stats().linksLost;
  const auto stillKind = [&c, kind] { return c.read(transportKindProvider) == kind; };
  const auto markLost = [&c, service] {
    c.set(connectionStateProvider, false);
    c.set(detectedDeviceModelProvider, DeviceModel::unknown);
    if (!uploadRunning(c, *service)) c.set(presetLoadingProvider, false);
  };

  if (factoryResetRestartExpected(c)) {
    qorLinkLog(c, "link lost after 11 3F (confirm on the pedal): the pedal restarts after its factory reset");
    c.set(factoryResetPendingProvider, std::optional<Millis>());
    markLost();
    co_await whileAlive(alive, closeQuietly(c));
    if (stillKind()) c.set(connectedDeviceNameProvider, std::optional<std::string>());
    setStatus(c, factoryResetRestartText);
    co_return;
  }

  if (tryReconnect && name && kind == TransportKind::usb && service->canReopenPorts()) {
    if (co_await whileAlive(alive, softRecoverUsbLink(c))) co_return;
    markLost();
    // A recovery skipped for an upload leaves the ports open: the upload fails on the lost link.
    if (!uploadRunning(c, *service)) co_await whileAlive(alive, closeQuietly(c));
    if (stillKind()) {
      c.set(connectedDeviceNameProvider, std::optional<std::string>());
      const UsbDevicePresence presence = c.read(usbDevicePresenceProvider);
      const std::optional<bool> listed = co_await whileAlive(alive, presence(*name));
      if (listed == false) {
        qorLinkLog(c, "link lost: " + quoted(*name) + " is no longer listed (unplugged): no dialog, Connect is free");
        setStatus(c, "connection lost — tap Connect");
      } else {
        setStatus(c, "pedal not answering — see the message, then tap Connect");
        c.set(linkLostNoticeProvider, std::optional<LinkLostNotice>(LinkLostNotice{kind, reason, true}));
      }
    }
    co_return;
  }

  markLost();
  setStatus(c, "pedal not answering — link lost");
  co_await whileAlive(alive, closeQuietly(c));

  if (tryReconnect && name) {
    c.set(reconnectingProvider, true);
    bool back = false;
    const auto reconnectEnds = restoreOnExit(c, [&c] { c.set(reconnectingProvider, false); });
    setStatus(c, "pedal not answering — reconnecting…");
    co_await whileAlive(alive, clockOf(c).sleep(500ms));
    if (stillKind() && !c.read(connectionStateProvider)) {
      ConnectOptions options;
      options.reportNoAnswer = false;
      options.bleId = bleId;
      std::string failure;
      try {
        const bool ok = co_await whileAlive(alive, connectAndSync(c, "reconnected", name, options));
        if (ok && c.read(connectionStateProvider)) {
          qorLinkLog(c, "automatic reconnect: the pedal answers again");
          back = true;
        } else {
          qorLinkLog(c, "automatic reconnect: the pedal still does not answer");
        }
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (!alive) co_return;
      if (!failure.empty()) {
        qorLinkLog(c, "automatic reconnect failed: " + failure);
        co_await whileAlive(alive, closeQuietly(c));
      }
    }
    if (back || c.read(connectionStateProvider) || !stillKind()) co_return;
  }

  c.set(connectedDeviceNameProvider, std::optional<std::string>());
  setStatus(c, "pedal not answering — see the message, then tap Connect");
  c.set(linkLostNoticeProvider, std::optional<LinkLostNotice>(LinkLostNotice{kind, reason, false}));
}

QCoro::Task<void> reportLinkLost(ProviderContainer& c, std::string reason, bool tryReconnect) {
  return endsQuietly(reportLinkLostWork(c, std::move(reason), tryReconnect));
}

static QCoro::Task<bool> softRecoverUsbLinkWork(ProviderContainer& c) {
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  if (!service->canReopenPorts()) co_return false;
  Clock& clock = clockOf(c);
  const Millis started = clock.now();
  c.set(reconnectingProvider, true);
  ++service->stats().softRecoveries;
  service->health().holdForRecovery();
  qorLinkLog(c, "recover: soft recovery of the USB MIDI link (no replug): close the ports, wait, reopen, 12 30");
  setStatus(c, "pedal not answering — recovering the USB link…");
  const auto recoveryEnds = restoreOnExit(c, [&c, service] {
    if (!uploadRunning(c, *service)) c.set(presetLoadingProvider, false);
    c.set(reconnectingProvider, false);
  });
  co_return co_await softRecoverySteps(c, service, started);
}

QCoro::Task<bool> softRecoverUsbLink(ProviderContainer& c) {
  return endsQuietly(softRecoverUsbLinkWork(c), false);
}

std::vector<std::string> qorTrafficSnapshot(DeviceService& service) {
  const std::vector<LinkTrafficEntry> kept = service.traffic().entries();
  const LinkStats& stats = service.stats();
  std::size_t from = 0;
  for (std::size_t i = kept.size(); i > 0; --i) {
    if (kept[i - 1].kind == "RX") {
      from = i;
      break;
    }
  }
  int sent = 0;
  int refused = 0;
  int held = 0;
  for (std::size_t i = from; i < kept.size(); ++i) {
    if (kept[i].kind == "TX") ++sent;
    if (kept[i].kind == "REFUSED") ++refused;
    if (kept[i].kind == "HELD") ++held;
  }
  std::string refusal;
  if (stats.lastFailureAt) {
    const bool after = !stats.lastInboundAt || *stats.lastFailureAt > *stats.lastInboundAt;
    refusal = ", the last at " + linkClock(*stats.lastFailureAt) + " (" + (after ? "after" : "before") +
              " the last inbound): " + stats.lastFailure.value_or("");
  }
  const std::string count = std::to_string(kept.size());
  std::vector<std::string> lines;
  lines.push_back("traffic: last inbound " + (stats.lastInboundAt ? linkClock(*stats.lastInboundAt) : "never") +
                  "; after it " + std::to_string(sent) + " sent, " + std::to_string(refused) + " refused, " +
                  std::to_string(held) + " held back (of the last " + count + " events); refused in total " +
                  std::to_string(stats.sendFailures) + refusal);
  lines.push_back("traffic: the last " + count + " frames (time, direction, command, first bytes):");
  for (const LinkTrafficEntry& entry : kept) lines.push_back("traffic:   " + entry.format());
  return lines;
}

// ---- heartbeat and disconnect ----

static QCoro::Task<void> deviceHeartbeatWork(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  if (!c.read(connectionStateProvider)) co_return;
  co_await whileAlive(alive, checkUsbLiveness(c));
  if (!c.read(connectionStateProvider)) co_return;
  if (c.read(transportKindProvider) == TransportKind::usb && !demoChosen(c)) {
    const Millis now = clockOf(c).now();
    const std::optional<Millis> last = c.read(heartbeatPolledAtProvider);
    if (last && now - *last < heartbeatPollSpacing) co_return;
    c.set(heartbeatPolledAtProvider, std::optional<Millis>(now));
  }
  co_await pollGlobalSettings(c);
}

QCoro::Task<void> deviceHeartbeat(ProviderContainer& c) {
  return endsQuietly(deviceHeartbeatWork(c));
}

static QCoro::Task<void> checkUsbLivenessWork(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  const std::optional<std::string> name = c.read(connectedDeviceNameProvider);
  if (demoChosen(c) || c.read(transportKindProvider) != TransportKind::usb || !c.read(connectionStateProvider) ||
      c.read(reconnectingProvider) || !name) {
    co_return;
  }
  const UsbDevicePresence presence = c.read(usbDevicePresenceProvider);
  const std::optional<bool> listed = co_await whileAlive(alive, presence(*name));
  if (listed == false && c.read(transportKindProvider) == TransportKind::usb && c.read(connectionStateProvider)) {
    handleUsbConnectionLost(c);
  }
}

QCoro::Task<void> checkUsbLiveness(ProviderContainer& c) {
  return endsQuietly(checkUsbLivenessWork(c));
}

void handleUsbConnectionLost(ProviderContainer& c) {
  c.set(connectionStateProvider, false);
  c.set(detectedDeviceModelProvider, DeviceModel::unknown);
  c.set(connectedDeviceNameProvider, std::optional<std::string>());
  if (factoryResetRestartExpected(c)) {
    c.set(factoryResetPendingProvider, std::optional<Millis>());
    setStatus(c, factoryResetRestartText);
  } else {
    setStatus(c, "connection lost — tap Connect");
  }
}

void applyUserDisconnect(ProviderContainer& c) {
  c.set(lastBleTargetProvider, std::optional<std::string>());
  c.set(connectionStateProvider, false);
  c.set(detectedDeviceModelProvider, DeviceModel::unknown);
  setStatus(c, "disconnected");
}

QCoro::Task<void> disconnectDevice(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  applyUserDisconnect(c);
  try {
    co_await c.read(connectionPrefsProvider)->clearAutoConnect();
  } catch (...) {
    // A disconnect goes on even when auto-connect cannot be turned off.
  }
  if (!alive) co_return;
  co_await c.read(deviceServiceProvider)->disconnect();
}

}  // namespace zumbralo
