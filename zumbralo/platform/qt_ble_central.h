// The Bluetooth LE central client on Qt Bluetooth: a low-energy device discovery agent for
// scans, one low-energy controller per device for the GATT link, and one service object per
// service whose notifications are switched on. Device identifiers are Bluetooth addresses
// (where the system hides them, Qt's device UUIDs). A machine without a Bluetooth adapter or
// service scans nothing: the start of the scan fails with the reason, kept in lastError().
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zumbralo/platform/ble_central.h"
#include "zumbralo/runtime/task_utils.h"

class QObject;

namespace zumbralo {

class QtBleCentral;

// The tests' hold on the Qt objects behind a client, to emit their signals as the platform
// would. Defined beside the client; the application never uses it.
struct QtBleCentralProbe {
  // A link to the device as connect() makes it, without asking the platform to connect (build
  // machines have no adapter); its controller (a QLowEnergyController).
  static QObject* openLink(QtBleCentral& central, const std::string& deviceId);
};

class QtBleCentral final : public BleCentral {
 public:
  // The clock bounds the waits for the platform's answers. Build the client on the event
  // loop's thread.
  explicit QtBleCentral(std::shared_ptr<Clock> clock);
  ~QtBleCentral() override;

  QCoro::Task<void> startScan(std::vector<std::string> serviceUuids) override;
  Broadcast<BleScanResult>& scanResults() override { return scanResults_; }
  void stopScan() override;
  QCoro::Task<void> connect(std::string deviceId, Millis limit) override;
  QCoro::Task<std::vector<std::string>> discoverServices(std::string deviceId, Millis limit) override;
  QCoro::Task<void> subscribe(std::string deviceId, std::string serviceUuid, std::string characteristicUuid) override;
  QCoro::Task<void> writeWithoutResponse(std::string deviceId, std::string serviceUuid,
                                         std::string characteristicUuid, Bytes data) override;
  QCoro::Task<void> disconnect(std::string deviceId, Millis limit) override;
  Broadcast<BleNotification>& notifications() override { return notifications_; }
  Broadcast<BleConnectionChange>& connectionStates() override { return connectionStates_; }
  std::string lastError() const override { return lastError_; }

 private:
  friend struct QtBleCentralProbe;
  struct Impl;
  struct Link;

  void noteError(const std::string& text);
  Link* link(const std::string& deviceId);
  void dropLink(const std::string& deviceId, const void* controller);

  std::shared_ptr<Clock> clock_;
  Liveness liveness_;
  std::unique_ptr<Impl> impl_;
  std::string lastError_;
  Broadcast<BleScanResult> scanResults_;
  Broadcast<BleNotification> notifications_;
  Broadcast<BleConnectionChange> connectionStates_;
};

}  // namespace zumbralo
