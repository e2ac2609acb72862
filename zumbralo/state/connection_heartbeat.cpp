/*
 * Keeps the shown connection state in line with the link while connected, and carries out the
 * user's disconnect. A heartbeat first checks that the USB port is still listed, then polls the
 * global settings if the state still says connected. Both ways of ending a connection change the
 * container's state synchronously; only the user's disconnect goes on to close the transport.
 * State is read again after each wait, because the user can disconnect or switch the transport in
 * between.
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

// With a beat every 2 s, a poll at 0 s makes the beat at 2 s skip (2000 < 3500) and the one at 4 s
// poll again, so USB is polled on every second beat.
constexpr Millis kHeartbeatPollSpacing{3500};

// When (on the application's clock) the heartbeat last read the global settings over USB.
const StateProvider<std::optional<Millis>> heartbeatPolledAtProvider("_heartbeatPolledAtProvider",
                                                                     std::optional<Millis>());



}  // namespace

// ---- heartbeat and disconnect ----

static QCoro::Task<void> deviceHeartbeatWork(ProviderContainer& c) {
  const LiveToken alive = containerAlive(c);
  if (!c.read(connectionStateProvider)) co_return;
  co_await whileAlive(alive, checkUsbLiveness(c));
  // The liveness check may just have found the port gone and cleared the flag; polling would then
  // address a lost link.
  if (!c.read(connectionStateProvider)) co_return;
  // Only a real USB link is spaced out; BLE and demo mode poll on each beat.
  if (c.read(transportKindProvider) == TransportKind::usb && !demoChosen(c)) {
    const Millis now = clockOf(c).now();
    const std::optional<Millis> last = c.read(heartbeatPolledAtProvider);
    if (last && now - *last < kHeartbeatPollSpacing) co_return;
    // Stamped before the poll, so a slow or failing poll also counts and an overlapping beat does
    // not start a second one.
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
  // Without a name there is nothing to look up, and while a reconnect is flagged a missing port is
  // not taken for a loss.
  if (demoChosen(c) || c.read(transportKindProvider) != TransportKind::usb || !c.read(connectionStateProvider) ||
      c.read(reconnectingProvider) || !name) {
    co_return;
  }
  const UsbDevicePresence presence = c.read(usbDevicePresenceProvider);
  const std::optional<bool> listed = co_await whileAlive(alive, presence(*name));
  // An empty optional does not equal false, so a listing without an answer never counts as a loss.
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
  // A port that vanishes after a factory reset is expected. The pending mark is used up here, so
  // the next loss gets the ordinary text.
  if (factoryResetRestartExpected(c)) {
    c.set(factoryResetPendingProvider, std::optional<Millis>());
    setStatus(c, kFactoryResetRestartText);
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
  // The state changes before the first wait, so a heartbeat that starts while the transport closes
  // returns at once.
  applyUserDisconnect(c);
  try {
    co_await c.read(connectionPrefsProvider)->clearAutoConnect();
  } catch (...) {
    // A disconnect goes on even when auto-connect cannot be turned off.
  }
  if (!alive) co_return;
  // Unlike closeQuietly, this has no time limit, and a failure reaches the caller.
  co_await c.read(deviceServiceProvider)->disconnect();
}

}  // namespace zumbralo
