// The transport for pedals reached over Bluetooth LE MIDI. Its connect is a sequence of named
// steps (find the pedal by scanning, GATT connect, discover services, subscribe to
// notifications), each with its own time limit and log lines, retried when the pedal drops the
// link during GATT connect or discovery; every failure is a BleConnectException naming its
// step, and a connect that runs can be stopped from outside. Frames go out whole as BLE-MIDI
// packets; inbound notifications are trimmed to start at F0. The device service owns it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "zumbralo/device/transport.h"
#include "zumbralo/platform/ble_central.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

// The service and data characteristic of the published BLE-MIDI specification.
struct BleMidiUuids {
  static constexpr const char* service = "03b80e5a-ede8-4b33-a751-6ce34ec4c700";
  static constexpr const char* characteristic = "7772e5db-3868-4112-a1a9-f2669d106bf3";
};

enum class BleConnectStep { chooser, gattConnect, discoverServices, subscribe, firstReply };

// The log label ("GATT connect"), used in log lines and in the exception's text.
std::string label(BleConnectStep step);
// The user's words ("connecting (GATT)"), shown as "Bluetooth: " + description + "…".
std::string description(BleConnectStep step);
// "BleConnectStep.gattConnect"
std::string name(BleConnectStep step);

// Where a Bluetooth connect stopped and why. `timedOut`: the step ran out of time (or its
// error said so); `cancelled`: the user or the application stopped it.
class BleConnectException : public std::runtime_error {
 public:
  BleConnectException(BleConnectStep step, std::string message, bool timedOut, bool cancelled);

  BleConnectStep step() const { return step_; }
  const std::string& message() const { return message_; }
  bool timedOut() const { return timedOut_; }
  bool cancelled() const { return cancelled_; }

 private:
  BleConnectStep step_;
  std::string message_;
  bool timedOut_;
  bool cancelled_;
};

// Whether a chooser's error means that the user closed it without a pick.
bool isBleChooserCancel(const std::string& errorText);

struct BleConnectTimings {
  int gattAttempts = 3;
  Millis gattRetryPause{800};
  Millis scanWindow{10000};
  Millis gattConnectLimit{20000};
  Millis discoverLimit{15000};
  Millis subscribeLimit{10000};
  Millis subscribeRetryPause{600};
  int subscribeAttempts = 2;
  Millis cleanupDisconnectLimit{3000};
  // A step gives up this long after its own limit, in case the platform ignores that limit.
  Millis stepGrace{1000};
  // With the identifier of the device the user picked, how long a scan waits for that device
  // before it takes another whose name matches: as long as the device dialog's own scan, in
  // which the picked device was seen advertising.
  Millis pickedDeviceWait{3000};
};

struct BleFraming {
  // The frame text as bytes, nothing dropped or added: the leading 8080 are the BLE-MIDI header
  // and timestamp bytes in front of F0. Throws FormatError for an odd length or a bad pair.
  static Bytes toWire(const std::string& frame);
  // The packet from its first F0 on, when F0 is not its first byte; otherwise unchanged.
  static Bytes toF0Led(const Bytes& packet);
};

// A device a scan found: its identifier and advertised name.
struct BleFoundDevice {
  std::string id;
  std::optional<std::string> name;
};

// The scan and GATT calls of the transport in one place, with the BLE-MIDI filter and limits.
class BleBackend {
 public:
  explicit BleBackend(std::unique_ptr<BleCentral> central);

  // A scan filtered to the BLE-MIDI service.
  QCoro::Task<void> startScan();
  void stopScan();
  [[nodiscard]] Subscription listenScanResults(std::function<void(const BleFoundDevice&)> fn);
  QCoro::Task<void> connect(std::string deviceId);
  QCoro::Task<std::vector<std::string>> discoverServices(std::string deviceId);

  BleCentral& central() { return *central_; }

 private:
  std::unique_ptr<BleCentral> central_;
};

class BleMidiTransport final : public Transport {
 public:
  static constexpr const char* defaultTarget = "Ember Crate BLE";
  static constexpr BleConnectTimings timings{};

  // The clock runs every limit, pause and wait of the connect.
  BleMidiTransport(std::shared_ptr<Clock> clock, std::unique_ptr<BleBackend> backend);
  ~BleMidiTransport() override;

  // One connect attempt to the first advertised device whose name contains `deviceName`.
  QCoro::Task<void> connect(std::optional<std::string> deviceName = std::nullopt) override;
  // The same, preferring the device with `preferredId` (the one the user picked) while a scan
  // offers it, so that another pedal of the same name is not taken silently.
  QCoro::Task<void> connect(std::optional<std::string> deviceName, std::optional<std::string> preferredId);
  // Stops a connect that runs: its current step fails as cancelled.
  void abortConnect();
  QCoro::Task<void> disconnect() override;
  // Fails when no device is connected or the platform refuses the write.
  QCoro::Task<void> sendFrame(std::string frame) override;
  // Notifications of the connected device, each from its first F0.
  Broadcast<Bytes>& rawPackets() override { return packets_; }
  // The connected device's link states.
  Broadcast<bool>* connectionEvents() override { return &connection_; }

  // Whether the failure is the pedal dropping the link during GATT connect or discovery.
  static bool isBleLinkDrop(const BleConnectException& e);

  // The device of the last connect that fully succeeded: its identifier and advertised name.
  const std::optional<std::string>& deviceId() const { return deviceId_; }
  const std::optional<std::string>& deviceName() const { return deviceName_; }

  BleBackend& backend() { return *backend_; }

  // The connect's log lines, and each step as it begins; what a listener throws is ignored.
  Broadcast<std::string>& logLines() { return logLines_; }
  Broadcast<BleConnectStep>& steps() { return steps_; }

 private:
  struct Abort;
  template <typename T>
  struct StepRace;
  template <typename T>
  using StepValue = std::conditional_t<std::is_void_v<T>, bool, T>;  // QCoro has no Task<std::monostate>

  template <typename T>
  QCoro::Task<StepValue<T>> runStep(BleConnectStep step, std::optional<Millis> limit,
                                    std::function<QCoro::Task<T>()> action, int attempt = 1);
  template <typename T>
  static QCoro::Task<void> runAction(QCoro::Task<T> action, std::shared_ptr<StepRace<T>> race);
  QCoro::Task<std::optional<BleFoundDevice>> scanForDevice(std::string target, std::optional<std::string> preferredId);
  QCoro::Task<std::vector<std::string>> connectAndDiscover(std::string deviceId);
  QCoro::Task<void> subscribeNotifications(std::string deviceId);
  QCoro::Task<void> cleanup(std::string deviceId);
  void say(const std::string& line);
  void forgetSubscriptions();

  std::shared_ptr<Clock> clock_;
  Liveness liveness_;
  std::unique_ptr<BleBackend> backend_;
  Broadcast<Bytes> packets_;
  Broadcast<bool> connection_;
  Broadcast<std::string> logLines_;
  Broadcast<BleConnectStep> steps_;
  Subscription valueSubscription_;
  Subscription connectionSubscription_;
  std::optional<std::string> deviceId_;
  std::optional<std::string> deviceName_;
  std::shared_ptr<Abort> abort_;
  std::optional<Completer<std::optional<BleFoundDevice>>> scanResult_;
};

}  // namespace zumbralo
