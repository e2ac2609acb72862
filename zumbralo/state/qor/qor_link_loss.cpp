#include "zumbralo/state/qor/qor_link_loss.h"

#include "zumbralo/device/device_service.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/state/connection_state.h"

namespace zumbralo {

namespace {

// One relay for the container's life, fed by the current service.
struct LinkLostRelay {
  Broadcast<LinkLost> events;
  // Declared after the relay: cancelled before it goes.
  Subscription feed;
};

const Provider<std::shared_ptr<LinkLostRelay>> linkLostRelayProvider(
    "linkLostRelayProvider", [](Ref&) { return std::make_shared<LinkLostRelay>(); });

}  // namespace

const Provider<std::shared_ptr<Broadcast<LinkLost>>> qorLinkLostEventsProvider(
    "qorLinkLostEventsProvider", [](Ref& ref) {
      const std::shared_ptr<LinkLostRelay> relay = ref.watch(linkLostRelayProvider);
      const std::shared_ptr<DeviceService> service = ref.watch(deviceServiceProvider);
      LinkLostRelay* feeding = relay.get();
      if (service) {
        relay->feed = service->linkLost().listen([feeding](const LinkLost& lost) { feeding->events.add(lost); });
      }
      // The feed ends before the service it listens to is let go.
      ref.onDispose([relay] { relay->feed.cancel(); });
      return std::shared_ptr<Broadcast<LinkLost>>(relay, &relay->events);
    });

std::string qorBleConnectFailedBody(const BleConnectException& failure) {
  return "The Bluetooth connection stopped at: " + description(failure.step()) +
         (failure.timedOut() ? " (no answer in time)" : "") + ".";
}

std::string qorBleConnectDetails(const BleConnectException& failure) {
  if (failure.step() == BleConnectStep::discoverServices &&
      asciiLower(failure.message()).find("not connected") != std::string::npos) {
    return "the pedal dropped the Bluetooth link while the device was reading its services";
  }
  return label(failure.step()) + ": " + failure.message();
}

}  // namespace zumbralo
