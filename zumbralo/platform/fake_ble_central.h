// A scripted Bluetooth LE central client for tests: devices that advertise (or not) a service
// after a while, GATT connects, discoveries and subscribes that succeed, fail, drop the link or
// never answer, writes recorded or refused, and notifications injected as if a device sent them.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zumbralo/platform/ble_central.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

class FakeBleCentral final : public BleCentral {
 public:
  struct Device {
    std::string id;
    std::optional<std::string> name;
    // What the advertisements list (the scan filter looks here) …
    std::vector<std::string> advertised;
    // … and what service discovery finds once connected.
    std::vector<std::string> services;
    std::optional<int> rssi;
    // How long after a scan starts the first advertisement arrives.
    Millis advertiseAfter{0};
  };

  // What one GATT operation does, after `after`.
  struct Outcome {
    enum class Kind { succeed, fail, drop, hang };
    Kind kind = Kind::succeed;
    Millis after{0};
    std::string error;

    static Outcome succeed(Millis after = Millis(0)) { return {Kind::succeed, after, {}}; }
    static Outcome fail(std::string error, Millis after = Millis(0)) { return {Kind::fail, after, std::move(error)}; }
    // The device drops the link: a false connection state, then the operation fails.
    static Outcome drop(Millis after = Millis(0), std::string error = "device is not connected") {
      return {Kind::drop, after, std::move(error)};
    }
    // Never answers; a disconnect of the device (or the client's end) fails it.
    static Outcome hang() { return {Kind::hang, Millis(0), {}}; }
  };

  struct Write {
    std::string deviceId;
    std::string serviceUuid;
    std::string characteristicUuid;
    Bytes data;
    bool operator==(const Write&) const = default;
  };

  // Delays run on the clock.
  explicit FakeBleCentral(std::shared_ptr<Clock> clock);
  ~FakeBleCentral() override;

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

  // ---- the scripted radio ----
  void addDevice(Device device);
  // Another advertisement of a known device, now, if a scan that it matches runs.
  void advertise(const std::string& deviceId);
  void failNextStartScan(std::string error);
  // Queued per device: each operation takes the next outcome; with none queued it succeeds at once.
  void scriptConnect(const std::string& deviceId, Outcome outcome);
  void scriptDiscover(const std::string& deviceId, Outcome outcome);
  void scriptSubscribe(const std::string& deviceId, Outcome outcome);
  void scriptDisconnect(const std::string& deviceId, Outcome outcome);
  void failNextWrite(std::string error);
  // A connected device loses its link.
  void dropLink(const std::string& deviceId);
  // Bytes as if the device had notified them on the characteristic.
  void notify(const std::string& deviceId, const std::string& characteristicUuid, const Bytes& data);

  // ---- what the code under test did ----
  // "startScan <uuids>", "stopScan", "connect <id>", "discover <id>", "subscribe <id> <uuid>",
  // "disconnect <id>", in call order (writes are in `writes`).
  const std::vector<std::string>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  const std::vector<Write>& writes() const { return writes_; }
  // The limits that connect, discover and disconnect were given, in call order.
  const std::vector<Millis>& limits() const { return limits_; }
  bool scanning() const { return scanning_; }
  bool isConnected(const std::string& deviceId) const { return connected_.contains(deviceId); }
  bool isSubscribed(const std::string& deviceId) const { return subscribed_.contains(deviceId); }

 private:
  struct Pending {
    std::string deviceId;
    Completer<void> done;
  };

  const Device* find(const std::string& deviceId) const;
  bool advertisesFiltered(const Device& device) const;
  Outcome next(std::map<std::string, std::deque<Outcome>>& script, const std::string& deviceId);
  QCoro::Task<void> play(std::string deviceId, Outcome outcome);
  void failPending(const std::string& deviceId, const std::string& error);
  void setDisconnected(const std::string& deviceId);

  std::shared_ptr<Clock> clock_;
  Liveness liveness_;
  std::vector<Device> devices_;
  std::vector<std::string> filter_;
  bool scanning_ = false;
  std::vector<TimerId> advertTimers_;
  std::optional<std::string> startScanFailure_;
  std::optional<std::string> writeFailure_;
  std::map<std::string, std::deque<Outcome>> connectScript_;
  std::map<std::string, std::deque<Outcome>> discoverScript_;
  std::map<std::string, std::deque<Outcome>> subscribeScript_;
  std::map<std::string, std::deque<Outcome>> disconnectScript_;
  std::vector<Pending> pending_;
  std::set<std::string> connected_;
  std::set<std::string> subscribed_;
  std::vector<std::string> calls_;
  std::vector<Write> writes_;
  std::vector<Millis> limits_;
  std::string lastError_;
  Broadcast<BleScanResult> scanResults_;
  Broadcast<BleNotification> notifications_;
  Broadcast<BleConnectionChange> connectionStates_;
};

}  // namespace zumbralo
