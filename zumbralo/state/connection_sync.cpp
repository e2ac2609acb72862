/*
 * Brings a link up and fills the application's state from the pedal. A connect opens the
 * transport, records the device's name and model, checks that the pedal answers and reads the
 * global settings; the names, the current preset and the firmware probe are left to a detached
 * task. After its long waits it looks again at the transport kind, since the user may have
 * switched. A silent BLE pedal travels as a value inside the outcome and becomes an exception only
 * in connectAndSync. While a preset is loading, the pedal check and the settings read step aside.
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

// Used when the caller gives no name, so that a connected link has one to show and to match a
// model against.
constexpr const char* kUsbDefaultName = "Ember Crate";
constexpr const char* kBleDefaultName = "Ember Crate BLE";

// What the container hears of the BLE transport's connect: its log lines and, unless the connect
// is quiet, its steps as progress. Each connect's replace the last's; the container's end drops them.
struct BleHooks {
  Subscription log;
  Subscription steps;
};
const Provider<std::shared_ptr<BleHooks>> bleHooksProvider("_bleHooksProvider",
                                                           [](Ref&) { return std::make_shared<BleHooks>(); });

void hookBleSteps(ProviderContainer& c, DeviceService& service, bool quiet) {
  BleMidiTransport* ble = bleTransportOf(service);
  if (!ble) return;
  ProviderContainer* container = &c;
  const LiveToken alive = containerAlive(c);
  const std::shared_ptr<BleHooks> hooks = c.read(bleHooksProvider);
  hooks->log = ble->logLines().listen([container, alive](const std::string& line) {
    if (alive) qorLinkLog(*container, "ble " + line);
  });
  // A quiet connect stores an empty subscription, which also drops the progress hook an earlier
  // connect left behind. The log lines are followed either way.
  hooks->steps = quiet ? Subscription() : ble->steps().listen([container, alive](BleConnectStep step) {
    if (alive) setProgress(*container, "Bluetooth: " + description(step) + "…");
  });
}

QCoro::Task<void> syncNamesAndPreset(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  // The names come first; if reading them throws, the current preset is skipped too. The error is
  // logged, not passed on.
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
  // QCoro tasks start running when called, so both are under way before the first await.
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
    // Asked only after the probe, which can reveal the feature. The first read of the names may
    // have run without knowing it, so they are read once more.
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
  // Reached after a caught failure as well; otherwise the syncing mark would stay on.
  if (alive) setSyncing(c, false);
}

QCoro::Task<ConnectOutcome> connectAndSyncBody(ProviderContainer& c, std::string status,
                                               std::optional<std::string> name, ConnectOptions options) {
  const LiveToken alive = containerAlive(c);
  Clock& clock = clockOf(c);
  const TransportKind kind = c.read(transportKindProvider);
  // Kind and service are fixed here for the whole connect; switched compares the current kind with
  // this one after the waits.
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  const bool demo = demoChosen(c);
  const bool liveBle = kind == TransportKind::ble && !demo;
  const Millis start = clock.now();
  const auto switched = [&c, kind] { return c.read(transportKindProvider) != kind; };

  qorLinkLog(c, "sync: connect start (" + (demo ? std::string("demo") : transportKindName(kind)) + namePart(name) +
                    ")");
  // Hooked up before the connect, or its first steps would go unheard.
  if (liveBle) hookBleSteps(c, *service, options.quiet);

  co_await whileAlive(alive, service->connect(name, options.bleId));
  qorLinkLog(c, "sync: transport opened (" + ms(clock.now() - start) + " ms)");
  // After a switch the service in hand is no longer the current one, so this connect must not
  // write its name and state over the new link's.
  if (switched()) {
    qorLinkLog(c, "sync: the transport was switched meanwhile: stopped");
    co_return ConnectOutcome();
  }
  // Set before the pedal has answered: reportLinkLost, called below for a silent pedal, does
  // nothing unless the link counts as connected.
  c.set(connectionStateProvider, true);

  // Device names.
  bool trusted = true;
  if (kind == TransportKind::usb) {
    if (!name) name = kUsbDefaultName;
  } else {
    if (!name) name = kBleDefaultName;
    // Stored before the device's reported name can replace it, so a later reconnect asks for the
    // same name as this connect.
    c.set(lastBleTargetProvider, name);
    trusted = false;
    // The BLE name counts as the device's own only when the transport knows both the device's
    // identifier and its reported name.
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
  // Stays unknown when the data assets have not loaded yet; modelFromNameProvider tries the name
  // again once they have.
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
    // The second question is asked only when the first gets no reply, so the two limits add up: 3
    // + 3 = 6 s over live BLE, 1.5 + 2 = 3.5 s otherwise.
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
      // Decides who tells the user. A first BLE connect hands the silence back as silentPedal; a
      // reconnect, or a caller that turned reportNoAnswer off, just gets "not connected"; the
      // other cases go to reportLinkLost.
      const bool reconnecting = c.read(reconnectingProvider);
      if (liveBle && options.reportNoAnswer && !reconnecting) {
        c.set(connectionStateProvider, false);
        c.set(connectedDeviceNameProvider, std::optional<std::string>());
        c.set(detectedDeviceModelProvider, DeviceModel::unknown);
        setStatus(c, "Bluetooth: the pedal does not answer");
        co_await closeQuietly(c);
        // rfind at position 0 tests whether the reason begins with "sending failed", the prefix
        // pedalAnswersBody writes. A reason starting "no reply to the session init" gives true
        // here, "sending failed: ..." gives false, so the wording must stay the same in both
        // places.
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
      // Passes false, so the loss is marked and shown without a reconnect from inside this
      // connect.
      co_await reportLinkLost(c, "no answer right after Connect: " + *reason, false);
      co_return ConnectOutcome();
    }
  }

  // The global settings.
  if (c.read(presetLoadingProvider)) {
    qorLinkLog(c, "sync: global settings 12 10 SKIPPED: a preset load / write is in flight");
  } else {
    // A missing reply does not undo the connect; it is only logged.
    const bool read = co_await whileAlive(alive, refreshGlobalSettings(c));
    qorLinkLog(c, std::string("sync: global settings 12 10 ") +
                      (read ? "ok" : "no reply (kept the previous values)"));
  }

  // Detached, so the caller learns of the connection without waiting for the names and the preset,
  // which arrive later.
  detach(syncInBackground(c), "background reads after a connect");
  co_return ConnectOutcome{.connected = true};
}

QCoro::Task<std::optional<std::string>> pedalAnswersBody(ProviderContainer& c, WorkContext context,
                                                         Millis sessionTimeout, Millis globalTimeout) {
  // The result reads the other way round from the name: nothing means the pedal answers, a text is
  // the reason why it does not.
  const LiveToken alive = containerAlive(c);
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  try {
    const std::optional<std::string> session =
        co_await whileAlive(alive, service->enterEditSession(sessionTimeout, context));
    if (session) co_return std::nullopt;
    qorLinkLog(c, "connect step 1: no reply to the session init 12 30 within " + ms(sessionTimeout) + " ms");
    // A second chance with another command. Any reply shows that the pedal is there; its content
    // is not used here.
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
    // With the container gone, c must not be touched and there is nobody to tell, so no reason is
    // given.
    if (!alive) co_return std::nullopt;
    qorLinkLog(c, std::string("connect: sending failed: ") + e.what());
    co_return std::string("sending failed: ") + e.what();
  }
}

}  // namespace

static QCoro::Task<ConnectOutcome> connectOutcome(ProviderContainer& container, std::string status,
                                                  std::optional<std::string> name, ConnectOptions options) {
  const LiveToken alive = containerAlive(container);
  // Copied because options is moved into the body below, while the cleanup still needs the flag.
  const bool quiet = options.quiet;
  const auto progressEnds = restoreOnExit(container, [&container, quiet] {
    if (!quiet) setProgress(container, std::nullopt);
  });
  try {
    // Awaited inside the try, so that a failure in the body reaches this handler; returning the
    // task unawaited would bypass it.
    co_return co_await connectAndSyncBody(container, std::move(status), std::move(name), std::move(options));
  } catch (const std::exception& e) {
    // A BLE step's failure is told in its own words by the caller.
    if (alive && !dynamic_cast<const BleConnectException*>(&e)) {
      qorLinkLog(container, std::string("sync: connect FAILED: ") + e.what());
    }
    throw;
  }
}

QCoro::Task<ConnectOutcome> connection_detail::connectQuietly(ProviderContainer& container, std::string status,
                                                             std::optional<std::string> name,
                                                             ConnectOptions options) {
  // The fallback is an empty outcome, so a connect that is cut short reads as neither connected
  // nor silent.
  return endsQuietly(connectOutcome(container, std::move(status), std::move(name), std::move(options)),
                     ConnectOutcome());
}

QCoro::Task<bool> connectAndSync(ProviderContainer& container, std::string status, std::optional<std::string> name,
                                 ConnectOptions options) {
  QCoro::Task<ConnectOutcome> connecting =
      connectQuietly(container, std::move(status), std::move(name), std::move(options));
  const ConnectOutcome outcome = co_await std::move(connecting);
  // Callers of connectQuietly find the silent pedal in the outcome; callers of this function have
  // to catch it.
  if (outcome.silentPedal) throw *outcome.silentPedal;
  co_return outcome.connected;
}

QCoro::Task<std::optional<std::string>> pedalAnswersAfterConnect(ProviderContainer& container, Millis sessionTimeout,
                                                                 Millis globalTimeout) {
  // Essential: link health lets these frames through whatever its phase.
  return endsQuietly(pedalAnswersBody(container, WorkContext().essential(), sessionTimeout, globalTimeout),
                     std::optional<std::string>());
}

// Fills in the current preset only when none is shown, which is asked at the start and again after
// the request: a preset that appeared in between wins.
static QCoro::Task<void> syncCurrentPresetWork(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  if (const std::optional<PresetRef> shown = c.read(currentPresetProvider)) {
    qorLinkLog(c, "sync: current preset already shown (" + shown->label() + ")");
    co_return;
  }
  const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
  const std::optional<int> index = co_await whileAlive(alive, service->requestCurrentPresetIndex());
  const std::vector<PresetRef> all = PresetRef::all();
  // The index is a position in PresetRef::all(): with n presets, 0 to n - 1 is valid. The check
  // has to come first, because the element access below does no checking of its own.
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
  // Another preset is shown or on its way; writing the index read earlier would put an outdated
  // choice over it.
  if (now || c.read(presetLoadingProvider)) {
    qorLinkLog(c, "sync: current preset 12 43: " + preset.label() +
                      " (not applied: another preset is loading / shown)");
    co_return;
  }
  // Preset, tab and the cleared modified mark are set before the state is read, so a state that
  // does not arrive still leaves the preset selected, and the log line tells the difference.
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

}  // namespace zumbralo
