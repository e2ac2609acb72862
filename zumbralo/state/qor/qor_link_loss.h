// What the link-loss dialogs read: the link health's link-lost events of whichever device service
// is current, and the texts of the failed Bluetooth connect.
#pragma once

#include <memory>
#include <string>

#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/link_health.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The link-lost events of the current device service, relayed for the container's life: a
// listener keeps hearing them when the service is rebuilt (another transport, demo mode).
extern const Provider<std::shared_ptr<Broadcast<LinkLost>>> qorLinkLostEventsProvider;

// "The Bluetooth connection stopped at: <the step's description>[ (no answer in time)]."
std::string qorBleConnectFailedBody(const BleConnectException& failure);
// "<the step's short text>: <message>", or, for a dropped link while the services were read,
// "the pedal dropped the Bluetooth link while the device was reading its services".
std::string qorBleConnectDetails(const BleConnectException& failure);

}  // namespace zumbralo
