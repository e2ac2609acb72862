/*
 * Holds the helpers and providers that the connection operations build on. The helpers read and
 * write the state container, and they differ in how they fail: progress, syncing and log writes
 * swallow errors, because they accompany work whose result they must not change, while a status
 * write passes its error on. Closing the link is bounded in time for the same reason. The
 * providers carry the connect's progress, failures and notices to their readers, and supply the
 * recovery timings and the USB port lookup.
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
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {
namespace connection_detail {
namespace {

constexpr Millis kCloseLimit{2000};

}  // namespace

// The reference is borrowed: it stays valid only as long as the container keeps this clock.
Clock& clockOf(ProviderContainer& c) { return *c.read(clockProvider); }

std::string ms(Millis d) { return std::to_string(d.count()); }

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

// ", \"name\"", or nothing without a name.
std::string namePart(const std::optional<std::string>& name) { return name ? ", " + quoted(*name) : ""; }

// Called around awaits and in clean-up, where an exception would hide the connect's own result.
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

// Not guarded like the two setters above: an error from the container reaches the caller.
void setStatus(ProviderContainer& c, std::string text) {
  c.set(presetLoadStatusProvider, std::optional<std::string>(std::move(text)));
}

bool demoChosen(ProviderContainer& c) { return c.read(qorDemoActiveProvider); }

// Null when the service runs on another transport, so callers test the result. The pointer belongs
// to the service and must not outlive it.
BleMidiTransport* bleTransportOf(DeviceService& service) {
  return dynamic_cast<BleMidiTransport*>(&service.transport());
}

// The device the BLE transport last reached, so that a reconnect prefers it over another of the
// same name.
std::optional<std::string> lastBleDeviceId(ProviderContainer& c) {
  // The shared pointer from read is a temporary that ends with the condition; ble stays valid
  // because the provider still holds the service.
  if (BleMidiTransport* ble = bleTransportOf(*c.read(deviceServiceProvider))) return ble->deviceId();
  return std::nullopt;
}

// Waits for the disconnect for at most 2 s; never fails.
QCoro::Task<void> closeQuietly(ProviderContainer& c) {
  try {
    // The local copy keeps the service alive while its disconnect is awaited, even if the provider
    // lets go of it meanwhile.
    const std::shared_ptr<DeviceService> service = c.read(deviceServiceProvider);
    // An empty result means the 2 s ran out. It is dropped, as the caller goes on either way.
    const std::optional<bool> closed = co_await withTimeout(clockOf(c), kCloseLimit, service->disconnect());
    (void)closed;
  } catch (...) {
  }
}

// A chunked upload or a Qor operation runs: the ports stay open, and the loading flag is its own.
bool uploadRunning(ProviderContainer& c, DeviceService& service) {
  return service.uploadDepth() > 0 || c.read(qorControllerProvider).busy;
}

}  // namespace connection_detail

using namespace connection_detail;

// ---- providers ----

const StateProvider<std::optional<std::string>> connectProgressProvider("connectProgressProvider",
                                                                        std::optional<std::string>());
const StateProvider<std::optional<std::string>> autoConnectingProvider("autoConnectingProvider",
                                                                       std::optional<std::string>());
const StateProvider<std::optional<BleConnectException>> bleConnectFailedProvider(
    "bleConnectFailedProvider", std::optional<BleConnectException>());
const StateProvider<std::optional<LinkLostNotice>> linkLostNoticeProvider("linkLostNoticeProvider",
                                                                          std::optional<LinkLostNotice>());
// Handing the defaults out through a provider lets an override replace the waits without a change
// to the recovery code.
const Provider<LinkRecoveryTiming> linkRecoveryTimingProvider("linkRecoveryTimingProvider",
                                                              [](Ref&) { return LinkRecoveryTiming{}; });

const Provider<UsbDevicePresence> usbDevicePresenceProvider("usbDevicePresenceProvider", [](Ref& ref) {
  const std::shared_ptr<Clock> clock = ref.watch(clockProvider);
  const MidiPortClientFactory makeClient = ref.watch(midiPortClientProvider);
  // Clock and client factory are captured by value, so a copy of this function held across an
  // await, as in checkUsbLivenessWork, keeps working after the provider is rebuilt. Watching both
  // makes a changed clock or factory yield a new function.
  return UsbDevicePresence([clock, makeClient](std::string deviceName) {
    return usbInputPortPresent(clock, makeClient, std::move(deviceName));
  });
});

void qorLinkLog(ProviderContainer& container, const std::string& text) {
  try {
    container.notifier(linkLogProvider).add("link: " + text);
  } catch (...) {
  }
}

}  // namespace zumbralo
