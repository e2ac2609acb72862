// The USB transport: the pedal's MIDI device through a MIDI port client of its own. It sends a
// frame as the bare SysEx message, publishes what the open device sends, and watches the
// system's MIDI setup so that a vanished port is reported as a false connection event. The
// device service never holds it bare: the paced transport wraps it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/device/transport.h"
#include "zumbralo/platform/midi_port_client.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

struct MidiFraming {
  // The USB form of a frame text: the SysEx message alone (a leading "8080" is dropped).
  // Throws FormatError for an odd length or a pair that is not a hex byte.
  static Bytes toWire(const std::string& frame);
};

// Whether the open device is gone from a listing: neither its identifier nor its name (case
// ignored) is listed any more.
bool midiPortsLost(const MidiDevice& open, const std::vector<MidiDevice>& listed);

class UsbMidiTransport final : public Transport, public ReopenableTransport {
 public:
  static constexpr const char* defaultTarget = "Ember Crate";
  static constexpr Millis listingTimeout{2000};

  // The clock runs the port check's time limit and the reopen pause.
  UsbMidiTransport(std::shared_ptr<Clock> clock, std::unique_ptr<MidiPortClient> midi);
  ~UsbMidiTransport() override;

  QCoro::Task<void> connect(std::optional<std::string> deviceName = std::nullopt) override;
  QCoro::Task<void> disconnect() override;
  QCoro::Task<void> sendFrame(std::string frame) override;
  Broadcast<Bytes>& rawPackets() override { return packets_; }
  // Only ever carries false: the transport notices losses, reconnecting is its owner's job.
  Broadcast<bool>* connectionEvents() override { return &connection_; }

  bool canReopenPorts() const override { return true; }
  QCoro::Task<void> reopenPorts(bool newAccess, Log log, Millis pause) override;

  const std::optional<MidiDevice>& device() const { return device_; }
  const std::optional<std::string>& lastDeviceName() const { return lastDeviceName_; }
  // Packets of other devices, and packets while no device is open, are not passed on.
  int droppedPackets() const { return droppedPackets_; }

 private:
  void attachToPackets();
  void onPacket(const MidiPacket& packet);
  void startPortWatch();
  void setDevice(std::optional<MidiDevice> device);
  QCoro::Task<void> checkPorts();

  std::shared_ptr<Clock> clock_;
  Liveness liveness_;
  std::unique_ptr<MidiPortClient> midi_;
  Broadcast<Bytes> packets_;
  Subscription packetSubscription_;
  std::optional<MidiDevice> device_;
  // Changes with every open, close and reopen, so a port check can tell it is stale.
  int deviceGeneration_ = 0;
  std::optional<std::string> lastDeviceName_;
  Broadcast<bool> connection_;
  Subscription setupSubscription_;
  bool checking_ = false;
  int droppedPackets_ = 0;
};

}  // namespace zumbralo
