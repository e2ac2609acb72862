// The MIDI port client on RtMidi. RtMidi lists ports, not devices: ports are grouped into
// devices by the system's client name. It reports no hot-plug either, so while a device is
// open the client compares the port lists once a second and reports the differences as setup
// changes. A machine without a MIDI service lists no devices and keeps the error text.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/platform/midi_port_client.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

class QObject;

namespace zumbralo {

// Groups port names, as RtMidi lists them, into devices in order of first appearance. An
// ALSA port name "Client:Port C:P" belongs to the device "Client" with the identifier
// "Client C" (the client number changes when the device is plugged in again); any other
// name is a device of its own, named and identified by the whole name.
std::vector<MidiDevice> groupMidiPorts(const std::vector<std::string>& inputs,
                                       const std::vector<std::string>& outputs);

// The setup changes that turn the listing `before` into `after`: devices gone, devices new,
// and devices whose ports changed.
std::vector<MidiSetupChange> midiSetupChanges(const std::vector<MidiDevice>& before,
                                              const std::vector<MidiDevice>& after);

class RtMidiPortClient;

// The tests' stand-in for RtMidi's input thread. Defined beside the client; the application never
// uses it.
struct RtMidiPortClientProbe {
  // Delivers a message as RtMidi's callback does for an open input port of the device.
  static void receive(RtMidiPortClient& client, const std::string& deviceId, Bytes bytes);
};

class RtMidiPortClient final : public MidiPortClient {
 public:
  // The clock drives the port poll. Build the client on the thread of the event loop: received
  // packets are handed to that thread.
  explicit RtMidiPortClient(std::shared_ptr<Clock> clock);
  ~RtMidiPortClient() override;

  QCoro::Task<std::optional<std::vector<MidiDevice>>> devices() override;
  QCoro::Task<void> connect(MidiDevice device) override;
  void disconnect(const MidiDevice& device) override;
  void send(const Bytes& data, const std::string& deviceId) override;
  Broadcast<MidiPacket>* receivedPackets() override { return &packets_; }
  Broadcast<MidiSetupChange>* setupChanges() override { return &changes_; }

  // Why the client cannot reach the system's MIDI service; empty while it can.
  const std::string& lastError() const { return lastError_; }

  static constexpr Millis pollInterval{1000};

 private:
  friend struct RtMidiPortClientProbe;
  struct Access;
  struct Connection;

  bool ensureAccess();
  std::vector<MidiDevice> listNow();
  void updatePoll();
  void poll();
  void noteError(const std::string& message);

  std::shared_ptr<Clock> clock_;  // before the poll timer, which runs on it
  Liveness liveness_;
  std::unique_ptr<Access> access_;
  bool accessTried_ = false;
  std::string lastError_;
  // By device identifier.
  std::map<std::string, std::unique_ptr<Connection>> connections_;
  std::vector<MidiDevice> polled_;
  Timer pollTimer_;
  Broadcast<MidiPacket> packets_;
  Broadcast<MidiSetupChange> changes_;
  // The receiver of the input threads' packets, living on the event loop's thread; queued
  // deliveries die with it.
  std::unique_ptr<QObject> receiver_;
};

}  // namespace zumbralo
