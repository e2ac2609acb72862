/*
 * Wires up the state of the pedal link and settles which pedal model is in effect. The device
 * service is built from the clock, the transport kind and the demo switch, and built again when
 * one of them changes; its messages pass through one lasting pair of relays, so listeners need not
 * subscribe again. The plain state values start out empty, false or at a default, and the connect
 * and recovery flows write most of those about the link. The model providers combine them with the
 * firmware's announcement, and share two helpers so that the model in effect and the report of an
 * ignored choice agree.
 */
#include "zumbralo/state/connection_state.h"

#include <algorithm>
#include <string>
#include <utility>

#include "zumbralo/device/link_health.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/qor/demo/demo_transport.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {
namespace {

// The relays behind inboundProvider and connectionEventsProvider: one pair for the container's
// life, fed by whichever device service is current.
struct ServiceStreams {
  Broadcast<InboundMessagePtr> inbound;
  Broadcast<bool> connection;
  // Declared after the relays: cancelled before they go.
  Subscription inboundFeed;
  Subscription connectionFeed;

  // Points the relays at a new service. The listeners capture this, so the object must not move
  // while it is fed; the shared_ptr that holds it sees to that. Without connection events the old
  // feed is cancelled, or the relay would stay subscribed to the previous service.
  void feedFrom(DeviceService& service) {
    inboundFeed = service.inbound().listen([this](const InboundMessagePtr& message) { inbound.add(message); });
    if (Broadcast<bool>* events = service.connectionEvents()) {
      connectionFeed = events->listen([this](const bool& up) { connection.add(up); });
    } else {
      connectionFeed.cancel();
    }
  }

  void stopFeeding() {
    inboundFeed.cancel();
    connectionFeed.cancel();
  }
};

// Watches nothing, so a rebuild of the device service leaves the same relays in place.
const Provider<std::shared_ptr<ServiceStreams>> serviceStreamsProvider(
    "serviceStreamsProvider", [](Ref&) { return std::make_shared<ServiceStreams>(); });

// Keeps the service (which keeps its clock) until its transport is closed.
QCoro::Task<void> disposeService(std::shared_ptr<DeviceService> service) { co_await service->dispose(); }

// Demo mode wins over the chosen kind, and the BLE health settings apply only to a real BLE link.
// The service is fed into the relays before it is returned, so whoever reads it finds the streams
// connected.
std::shared_ptr<DeviceService> buildDeviceService(Ref& ref) {
  const std::shared_ptr<Clock> clock = ref.watch(clockProvider);
  const TransportKind kind = ref.watch(transportKindProvider);
  const bool demo = ref.watch(qorDemoActiveProvider);
  const std::shared_ptr<ServiceStreams> streams = ref.watch(serviceStreamsProvider);

  std::unique_ptr<Transport> transport;
  std::unique_ptr<LinkHealth> health;  // none: the service's default (USB and demo) settings
  if (demo) {
    transport = createDemoTransport(ref);
  } else {
    transport = ref.watch(transportFactoryProvider)(kind);
    if (kind == TransportKind::ble) health = LinkHealth::ble(clock);
  }

  auto service = std::make_shared<DeviceService>(clock, std::move(transport), std::move(health));
  service->startListening();
  streams->feedFrom(*service);
  ref.onDispose([service, streams] {
    // What the old link says while it closes (a last "disconnected", say) is no news about the
    // new one.
    streams->stopFeeding();
    // The dispose callback does not wait for the transport to close, so that work is detached with
    // its own hold on the service.
    detach(disposeService(service), "disposing the device service");
  });
  return service;
}

// Takes the caller's ref, so the provider that asks is the one that depends on the override.
std::optional<DeviceModel> userChoice(Ref& ref) {
  std::optional<DeviceModel> chosen = ref.watch(deviceModelOverrideProvider);
  // Choosing `unknown` is choosing nothing.
  if (chosen == DeviceModel::unknown) return std::nullopt;
  return chosen;
}

// The model found from the connected name, and whether that name is the device's own.
const Provider<DeviceModelMatch> modelFromNameProvider("modelFromNameProvider", [](Ref& ref) {
  DeviceModel model = ref.watch(detectedDeviceModelProvider);
  const std::optional<std::string> name = ref.watch(connectedDeviceNameProvider);
  const std::optional<std::string> trustedName = ref.watch(trustedDeviceNameProvider);
  // Two empty optionals compare equal, so without has_value a missing name would count as trusted.
  const bool trusted = name.has_value() && name == trustedName;
  if (model == DeviceModel::unknown && name) {
    // The assets as they stand: a name seen before they loaded is matched once they have.
    const std::shared_ptr<const DataAssets> assets =
        ref.select(dataAssetsProvider, [](const AsyncValue<std::shared_ptr<const DataAssets>>& loaded) {
          return loaded.value() ? *loaded.value() : std::shared_ptr<const DataAssets>();
        });
    if (assets) {
      // The name alone does not tell which link it came from, so it is matched as a USB name first
      // and as a BLE name only if that finds nothing.
      model = assets->capabilities.detect(TransportKind::usb, *name);
      if (model == DeviceModel::unknown) model = assets->capabilities.detect(TransportKind::ble, *name);
    }
  }
  return DeviceModelMatch{model, trusted};
});

// A trusted name that matches no model must not push aside the user's choice.
bool trustedMatch(const DeviceModelMatch& byName) { return byName.trusted && byName.model != DeviceModel::unknown; }

}  // namespace

// ---- the link ----

const Provider<TransportFactory> transportFactoryProvider("transportFactoryProvider", [](Ref& ref) {
  const std::shared_ptr<Clock> clock = ref.watch(clockProvider);
  const MidiPortClientFactory makeMidi = ref.watch(midiPortClientProvider);
  const BleCentralFactory makeBle = ref.watch(bleCentralProvider);
  return TransportFactory(
      [clock, makeMidi, makeBle](TransportKind kind) { return createTransport(kind, clock, makeMidi, makeBle); });
});

const StateProvider<TransportKind> transportKindProvider("transportKindProvider", TransportKind::usb);

const Provider<std::shared_ptr<DeviceService>> deviceServiceProvider("deviceServiceProvider", buildDeviceService);

const Provider<std::shared_ptr<Broadcast<InboundMessagePtr>>> inboundProvider("inboundProvider", [](Ref& ref) {
  ref.watch(deviceServiceProvider);  // a service must exist to feed the stream
  const std::shared_ptr<ServiceStreams> streams = ref.watch(serviceStreamsProvider);
  // Points at the member but shares ownership of the whole ServiceStreams, so a listener's copy
  // keeps the relay alive.
  return std::shared_ptr<Broadcast<InboundMessagePtr>>(streams, &streams->inbound);
});

const Provider<std::shared_ptr<Broadcast<bool>>> connectionEventsProvider("connectionEventsProvider", [](Ref& ref) {
  ref.watch(deviceServiceProvider);
  const std::shared_ptr<ServiceStreams> streams = ref.watch(serviceStreamsProvider);
  return std::shared_ptr<Broadcast<bool>>(streams, &streams->connection);
});

// Turns true once the transport is open, before the pedal has answered.
const StateProvider<bool> connectionStateProvider("connectionStateProvider", false);
// While true, reportLinkLost returns at once, and a connect treats a silent pedal as a failed
// retry.
const StateProvider<bool> reconnectingProvider("reconnectingProvider", false);
const StateProvider<std::optional<std::string>> lastBleTargetProvider("lastBleTargetProvider",
                                                                      std::optional<std::string>());
const StateProvider<bool> connectSyncingProvider("connectSyncingProvider", false);
const StateProvider<std::optional<std::string>> connectedDeviceNameProvider("connectedDeviceNameProvider",
                                                                            std::optional<std::string>());
const StateProvider<std::optional<std::string>> trustedDeviceNameProvider("trustedDeviceNameProvider",
                                                                          std::optional<std::string>());
const StateProvider<DeviceModel> detectedDeviceModelProvider("detectedDeviceModelProvider", DeviceModel::unknown);

// ---- the pedal model in effect ----

const Provider<std::optional<DeviceModel>> qorAnnouncedFamilyProvider("qorAnnouncedFamilyProvider", [](Ref& ref) {
  // Selects the family alone, so other changes of the controller's state do not rebuild what
  // depends on it.
  return ref.select(qorControllerProvider, [](const QorState& state) {
    return qorAnnouncedFamily(state.caps ? state.caps->info : std::nullopt);
  });
});

const StateProvider<std::optional<DeviceModel>> deviceModelOverrideProvider("deviceModelOverrideProvider",
                                                                            std::optional<DeviceModel>());

const Provider<DeviceModel> effectiveDeviceModelProvider("effectiveDeviceModelProvider", [](Ref& ref) {
  // For example, an untrusted name for model A with B chosen gives B; the same name, once trusted,
  // gives A; an announced C beats both.
  if (const std::optional<DeviceModel> announced = ref.watch(qorAnnouncedFamilyProvider)) return *announced;
  const DeviceModelMatch byName = ref.watch(modelFromNameProvider);
  if (trustedMatch(byName)) return byName.model;
  if (const std::optional<DeviceModel> chosen = userChoice(ref)) return *chosen;
  return byName.model;
});

const Provider<std::optional<DeviceModel>> deviceModelOverrideIgnoredProvider(
    "deviceModelOverrideIgnoredProvider", [](Ref& ref) -> std::optional<DeviceModel> {
      // Follows the ranking of effectiveDeviceModelProvider, so the two must change together. With
      // B chosen and A announced the result is A; with B announced it is none, even if a trusted
      // name says A.
      const std::optional<DeviceModel> chosen = userChoice(ref);
      if (!chosen) return std::nullopt;
      if (const std::optional<DeviceModel> announced = ref.watch(qorAnnouncedFamilyProvider)) {
        if (*announced == *chosen) return std::nullopt;
        return announced;
      }
      const DeviceModelMatch byName = ref.watch(modelFromNameProvider);
      if (trustedMatch(byName) && byName.model != *chosen) return byName.model;
      return std::nullopt;
    });

const Provider<std::optional<bool>> deviceModelOverrideIgnoredByFirmwareProvider(
    "deviceModelOverrideIgnoredByFirmwareProvider", [](Ref& ref) -> std::optional<bool> {
      if (!ref.watch(deviceModelOverrideIgnoredProvider)) return std::nullopt;
      // False is a real answer here, so callers must test for a value before they read the bool.
      return ref.watch(qorAnnouncedFamilyProvider).has_value();
    });

}  // namespace zumbralo
