/*
 * Keeps one MIDI device open and narrows the client's traffic down to it. The open device is the
 * shared state: connecting sets it after the port has opened, closing clears it before the port
 * goes, and sending, packet filtering and the port check all read it. Each change raises a
 * generation number, by which a port check recognises that its listing is outdated. Waiting steps
 * run under a liveness token, so a coroutine that outlives the transport ends without touching its
 * members.
 */
#include "zumbralo/device/usb_midi_transport.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

std::runtime_error closedError() { return std::runtime_error("USB MIDI: transport closed"); }

}  // namespace

// The prefix is optional: "8080F07EF7" and "F07EF7" both give the bytes F0 7E F7.
Bytes MidiFraming::toWire(const std::string& frame) {
  std::string_view text = frame;
  if (text.starts_with("8080")) text.remove_prefix(4);
  return bytesOfHex(text);
}

// Either match is enough, so a device listed again under a new identifier but the same name is not
// lost. An empty listing counts as lost.
bool midiPortsLost(const MidiDevice& open, const std::vector<MidiDevice>& listed) {
  const std::string name = asciiLower(open.name);
  return std::none_of(listed.begin(), listed.end(), [&](const MidiDevice& d) {
    return d.id == open.id || asciiLower(d.name) == name;
  });
}

UsbMidiTransport::UsbMidiTransport(std::shared_ptr<Clock> clock, std::unique_ptr<MidiPortClient> midi)
    : clock_(std::move(clock)), midi_(std::move(midi)) {
  attachToPackets();
}

UsbMidiTransport::~UsbMidiTransport() {
  // Expired first, so that a coroutine still waiting in whileAlive finds the token dead before the
  // members go.
  liveness_.expire();
  setupSubscription_.cancel();
  packetSubscription_.cancel();
}

void UsbMidiTransport::attachToPackets() {
  // Without this, a second connect would leave two listeners and pass each packet on twice.
  packetSubscription_.cancel();
  if (auto* received = midi_->receivedPackets()) {
    packetSubscription_ = received->listen([this](const MidiPacket& p) { onPacket(p); });
  }
}

void UsbMidiTransport::onPacket(const MidiPacket& packet) {
  // The client delivers every device's input; another device's traffic must never be taken
  // for the pedal's replies.
  if (!device_ || packet.deviceId != device_->id) {
    ++droppedPackets_;
    return;
  }
  packets_.add(packet.data);
}

void UsbMidiTransport::setDevice(std::optional<MidiDevice> device) {
  device_ = std::move(device);
  ++deviceGeneration_;
}

QCoro::Task<void> UsbMidiTransport::connect(std::optional<std::string> deviceName) {
  const LiveToken alive = liveness_.token();
  const std::string asked = deviceName.value_or(defaultTarget);
  const std::string target = asciiLower(asked);
  const std::vector<MidiDevice> devices =
      (co_await whileAlive(alive, midi_->devices(), closedError())).value_or(std::vector<MidiDevice>{});
  const auto found = std::find_if(devices.begin(), devices.end(),
                                  [&](const MidiDevice& d) { return asciiLower(d.name).find(target) != std::string::npos; });
  if (found == devices.end()) throw std::runtime_error("No MIDI device matching \"" + asked + "\"");
  const MidiDevice chosen = *found;
  co_await whileAlive(alive, midi_->connect(chosen), closedError());
  // Recorded after the client has opened the port, so a failed open leaves the previous state as
  // it was.
  setDevice(chosen);
  lastDeviceName_ = chosen.name;
  attachToPackets();
  startPortWatch();
}

void UsbMidiTransport::startPortWatch() {
  setupSubscription_.cancel();
  if (auto* changes = midi_->setupChanges()) {
    setupSubscription_ = changes->listen([this](const MidiSetupChange& change) {
      if (change.kind == MidiSetupChangeKind::deviceAppeared ||
          change.kind == MidiSetupChangeKind::deviceConnected) {
        return;
      }
      detach(checkPorts(), "USB MIDI port check");
    });
  }
}

QCoro::Task<void> UsbMidiTransport::checkPorts() {
  if (!device_ || checking_) co_return;
  checking_ = true;
  const LiveToken alive = liveness_.token();
  const MidiDevice open = *device_;
  // A reopen during the listing raises this twice, say from 4 to 6, once for the close and once
  // for the open, so the old result is discarded.
  const int generation = deviceGeneration_;
  bool lost = false;
  try {
    const auto listed = co_await whileAlive(alive, withTimeout(*clock_, listingTimeout, midi_->devices()));
    if (listed && generation == deviceGeneration_) {
      lost = midiPortsLost(open, listed->value_or(std::vector<MidiDevice>{}));
    }
  } catch (...) {
    // With the transport gone, even resetting `checking_` would write to freed memory.
    if (!alive) co_return;  // a failed listing reports nothing; the next change checks again
  }
  checking_ = false;
  if (lost) connection_.add(false);
}

// The watch ends and the device is cleared before the port closes, so the closing is not reported
// as a loss and late packets are dropped. `lastDeviceName_` stays, which lets reopenPorts work
// after a disconnect.
QCoro::Task<void> UsbMidiTransport::disconnect() {
  setupSubscription_.cancel();
  std::optional<MidiDevice> open = device_;
  setDevice(std::nullopt);
  if (open) midi_->disconnect(*open);
  co_return;
}

QCoro::Task<void> UsbMidiTransport::sendFrame(std::string frame) {
  if (!device_) throw std::runtime_error("USB MIDI: no device open (connection lost)");
  midi_->send(MidiFraming::toWire(frame), device_->id);
  co_return;
}

QCoro::Task<void> UsbMidiTransport::reopenPorts(bool newAccess, Log log, Millis pause) {
  const LiveToken alive = liveness_.token();
  const std::optional<std::string> name = device_ ? std::optional(device_->name) : lastDeviceName_;
  if (!name) throw std::runtime_error("USB MIDI: no device to reopen");
  const std::string quoted = "\"" + *name + "\"";
  auto say = [&log](const std::string& line) {
    if (log) log(line);
  };

  setupSubscription_.cancel();
  std::optional<MidiDevice> open = device_;
  setDevice(std::nullopt);
  if (open) {
    say("closing the MIDI input and output ports of " + quoted);
    midi_->disconnect(*open);
  }
  // The client keeps one MIDI access for its whole life; asking for a new one changes nothing.
  if (newAccess) say("keeping the MIDI access (native app: the MIDI plugin cannot be torn down and reused)");
  say("waiting " + std::to_string(pause.count()) + " ms with the ports closed");
  co_await whileAlive(alive, clock_->sleep(pause), closedError());
  say("reopening " + quoted);
  // Restores the packet listener and the port watch too. If the device is not listed, this throws
  // and the link stays closed, but the name is kept for another attempt.
  co_await whileAlive(alive, connect(*name), closedError());
  say("ports open again");
}

}  // namespace zumbralo
