// The platform's Bluetooth LE central client: scans for advertising devices, opens a GATT link
// to one, lists its services, switches on notifications of a characteristic and writes to it.
// The BLE MIDI transport and the device dialog's scan use it; each makes an instance of its own.
// Time limits passed in are the caller's; the client holds nothing but the platform's state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

// One advertisement seen by a scan. The identifier is the client's own (an address here, a
// per-host identifier on other systems) and is what the GATT operations take.
struct BleScanResult {
  std::string id;
  std::optional<std::string> name;
  std::optional<int> rssi;

  bool operator==(const BleScanResult&) const = default;
};

// The bytes of one notification; UUIDs are lower-case, without braces.
struct BleNotification {
  std::string deviceId;
  std::string characteristicUuid;
  Bytes data;
};

// The GATT link of a device came up (true) or went away (false).
struct BleConnectionChange {
  std::string deviceId;
  bool connected = false;
};

class BleCentral {
 public:
  virtual ~BleCentral() = default;

  // Starts scanning for devices that advertise one of these services (every LE device when the
  // list is empty); results arrive on `scanResults` until `stopScan`. Fails with the platform's
  // error (no adapter, Bluetooth off, no permission).
  virtual QCoro::Task<void> startScan(std::vector<std::string> serviceUuids) = 0;
  virtual Broadcast<BleScanResult>& scanResults() = 0;
  // Ends the scan; harmless when none runs. May throw; callers ignore its errors.
  virtual void stopScan() = 0;

  // Completes when the GATT link is up; fails with the platform's error, or when `limit` passes.
  virtual QCoro::Task<void> connect(std::string deviceId, Millis limit) = 0;
  // The UUIDs of the connected device's services; fails as `connect` does.
  virtual QCoro::Task<std::vector<std::string>> discoverServices(std::string deviceId, Millis limit) = 0;
  // Switches on notifications of the characteristic; they arrive on `notifications`.
  virtual QCoro::Task<void> subscribe(std::string deviceId, std::string serviceUuid,
                                      std::string characteristicUuid) = 0;
  // Writes the bytes as one write without response; fails when the platform refuses them.
  virtual QCoro::Task<void> writeWithoutResponse(std::string deviceId, std::string serviceUuid,
                                                 std::string characteristicUuid, Bytes data) = 0;
  // Closes the GATT link (or stops a connect that runs); gives up after `limit`.
  virtual QCoro::Task<void> disconnect(std::string deviceId, Millis limit) = 0;

  // Every device's notifications and link changes, on the event loop's thread.
  virtual Broadcast<BleNotification>& notifications() = 0;
  virtual Broadcast<BleConnectionChange>& connectionStates() = 0;

  // Why the client cannot reach the platform's Bluetooth, or its last failure; empty while
  // nothing failed.
  virtual std::string lastError() const = 0;
};

}  // namespace zumbralo
