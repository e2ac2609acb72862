// What the files of the connection operations share: the texts, the container's setters that
// never fail, the closing of the link and the connect's outcome. Not for use outside them.
#pragma once

#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/connection_ops.h"

namespace zumbralo::connection_detail {

inline constexpr const char* kFactoryResetRestartText =
    "factory reset — the pedal is restarting; tap Connect when it is back";

// What a connect came to. A first BLE connect whose pedal stays silent is an expected outcome,
// shown to the user as the failed first-reply step; exceptions are left for faults.
struct ConnectOutcome {
  bool connected = false;
  std::optional<BleConnectException> silentPedal = {};
};

// The outcome of a connect; a container gone meanwhile leaves it not connected.
QCoro::Task<ConnectOutcome> connectQuietly(ProviderContainer& container, std::string status,
                                           std::optional<std::string> name, ConnectOptions options);

Clock& clockOf(ProviderContainer& c);
std::string ms(Millis d);
std::string quoted(const std::string& name);
// ", \"name\"", or nothing without a name.
std::string namePart(const std::optional<std::string>& name);
// The setters of the connect's progress and syncing flags never fail.
void setProgress(ProviderContainer& c, std::optional<std::string> text);
void setSyncing(ProviderContainer& c, bool flag);
void setStatus(ProviderContainer& c, std::string text);
bool demoChosen(ProviderContainer& c);
BleMidiTransport* bleTransportOf(DeviceService& service);
// The device the BLE transport last reached, so that a reconnect prefers it over another of the
// same name.
std::optional<std::string> lastBleDeviceId(ProviderContainer& c);
// Waits for the disconnect for at most 2 s; never fails.
QCoro::Task<void> closeQuietly(ProviderContainer& c);
// A chunked upload or a Qor operation runs: the ports stay open, and the loading flag is its own.
bool uploadRunning(ProviderContainer& c, DeviceService& service);

}  // namespace zumbralo::connection_detail
