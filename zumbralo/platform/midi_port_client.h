// The platform's MIDI port client: lists the system's MIDI devices, opens and closes one,
// sends bytes to it and delivers what arrives. The USB transport, the device scans and the
// firmware flasher each make an instance of their own; several may exist at once.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/broadcast.h"

namespace zumbralo {

struct MidiPort {
  std::string name;

  bool operator==(const MidiPort&) const = default;
};

// One device as the client lists it. The identifier is the client's own; a device that is
// plugged in again may come back under another identifier.
struct MidiDevice {
  std::string name;
  std::string id;
  std::vector<MidiPort> inputPorts;
  std::vector<MidiPort> outputPorts;

  bool operator==(const MidiDevice&) const = default;
};

// One inbound message, with the device it came from.
struct MidiPacket {
  std::string deviceId;
  std::string deviceName;
  Bytes data;
};

enum class MidiSetupChangeKind { deviceAppeared, deviceConnected, deviceDisappeared, deviceDisconnected, deviceStateChanged };

struct MidiSetupChange {
  MidiSetupChangeKind kind;
  std::string deviceName;
};

class MidiPortClient {
 public:
  virtual ~MidiPortClient() = default;

  // The devices in the platform's order; none when the platform gives no list.
  virtual QCoro::Task<std::optional<std::vector<MidiDevice>>> devices() = 0;
  // Opens the device's ports; fails with the platform's error.
  virtual QCoro::Task<void> connect(MidiDevice device) = 0;
  // Closes the device's ports; a device that is not open is ignored.
  virtual void disconnect(const MidiDevice& device) = 0;
  // Sends the bytes as one message on the output port of the open device with this identifier;
  // throws when the platform refuses them.
  virtual void send(const Bytes& data, const std::string& deviceId) = 0;

  // Every received message, on the event loop's thread; null when the platform offers none.
  virtual Broadcast<MidiPacket>* receivedPackets() = 0;
  // Changes of the system's MIDI devices; null when the platform offers none.
  virtual Broadcast<MidiSetupChange>* setupChanges() = 0;
};

}  // namespace zumbralo
