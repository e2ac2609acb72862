// The shared state of the pedal link: the chosen transport, the one device service built for it,
// the streams every listener subscribes to, whether a pedal is connected and under which name,
// and the one pedal model the application works with, decided from the custom firmware's
// announcement, the device name and the user's own choice.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zumbralo/device/device_service.h"
#include "zumbralo/device/inbound_message.h"
#include "zumbralo/device/transport.h"
#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// ---- the link ----

using TransportFactory = std::function<std::unique_ptr<Transport>(TransportKind kind)>;

// `createTransport` over the platform clients of the container.
extern const Provider<TransportFactory> transportFactoryProvider;
extern const StateProvider<TransportKind> transportKindProvider;
// Rebuilt, unconnected, whenever the transport kind or demo mode changes; the previous service
// is disposed (its link health disarmed, its transport disconnected).
extern const Provider<std::shared_ptr<DeviceService>> deviceServiceProvider;
// Every inbound message of the current device service. The stream stays the same across
// rebuilds of the service, so a listener keeps receiving from each new one; a disposed
// service's last messages reach nobody.
extern const Provider<std::shared_ptr<Broadcast<InboundMessagePtr>>> inboundProvider;
// The current device service's connection events, likewise; silent while its transport has none.
extern const Provider<std::shared_ptr<Broadcast<bool>>> connectionEventsProvider;

extern const StateProvider<bool> connectionStateProvider;
extern const StateProvider<bool> reconnectingProvider;
extern const StateProvider<std::optional<std::string>> lastBleTargetProvider;
extern const StateProvider<bool> connectSyncingProvider;
extern const StateProvider<std::optional<std::string>> connectedDeviceNameProvider;
// The connected name when it is the device's own (always over USB; over BLE only when the
// device reported it), else none.
extern const StateProvider<std::optional<std::string>> trustedDeviceNameProvider;
extern const StateProvider<DeviceModel> detectedDeviceModelProvider;

// ---- the pedal model in effect ----

// The family announced by the info in the Qor controller's capabilities; depends on that alone.
extern const Provider<std::optional<DeviceModel>> qorAnnouncedFamilyProvider;
// The user's own choice; the root of the container seeds it from the connection preferences.
extern const StateProvider<std::optional<DeviceModel>> deviceModelOverrideProvider;
// The firmware's announced family, else a trusted name's model, else the user's choice, else
// the name's model even when untrusted or `unknown`.
extern const Provider<DeviceModel> effectiveDeviceModelProvider;
// The model that wins over the user's choice (the announced family, or a trusted name's model
// when nothing is announced), when it differs from that choice.
extern const Provider<std::optional<DeviceModel>> deviceModelOverrideIgnoredProvider;
// Why the choice is ignored: true for the firmware, false for the device name; none when not.
extern const Provider<std::optional<bool>> deviceModelOverrideIgnoredByFirmwareProvider;

}  // namespace zumbralo
