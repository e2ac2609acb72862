/*
 * Finds a MIDI device by part of its name, connects it and passes on the SysEx messages it sends.
 * ports and open share one time-limited listing, each on a new client from the factory; open then
 * gives its connected client to the link. From there packets run through receive and the assembler
 * to messages_, until close or the destructor shuts the link.
 */
#include "zumbralo/qor/flash/fw_midi_link.h"

#include <stdexcept>
#include <utility>

#include "zumbralo/protocol/text.h"

namespace zumbralo {

namespace {

// The listing runs on after a time-out; it holds the client, so it never outlives it.
QCoro::Task<std::optional<std::vector<MidiDevice>>> listDevices(std::shared_ptr<MidiPortClient> client) {
  co_return co_await client->devices();
}

// The listing, or none when it did not answer within the limit.
QCoro::Task<std::vector<MidiDevice>> listWithin(Clock& clock, std::shared_ptr<MidiPortClient> client) {
  // The outer optional is empty after a time-out, the inner one when the client answered without a
  // list. Both end as an empty vector, so callers need no separate case.
  std::optional<std::optional<std::vector<MidiDevice>>> answer =
      co_await withTimeout(clock, FwMidiLink::listingLimit, listDevices(std::move(client)));
  if (!answer || !*answer) co_return std::vector<MidiDevice>{};
  co_return std::vector<MidiDevice>(std::move(**answer));
}

bool nameHas(const std::string& name, const std::string& lowerFragment) {
  return asciiLower(name).find(lowerFragment) != std::string::npos;
}

}  // namespace

QCoro::Task<std::vector<std::string>> FwMidiLink::ports(std::shared_ptr<Clock> clock, FwMidiClientFactory makeClient,
                                                        std::string fragment) {
  const std::string wanted = asciiLower(fragment);
  std::vector<std::string> names;
  try {
    std::shared_ptr<MidiPortClient> client = makeClient(clock);
    const std::vector<MidiDevice> devices = co_await listWithin(*clock, std::move(client));
    for (const MidiDevice& device : devices) {
      if (nameHas(device.name, wanted) && !device.inputPorts.empty() && !device.outputPorts.empty()) {
        names.push_back(device.name);
      }
    }
  } catch (...) {
    // Drops names gathered before the error, so the result is never a partial list.
    names.clear();
  }
  co_return names;
}

QCoro::Task<std::unique_ptr<FwMidiLink>> FwMidiLink::open(std::shared_ptr<Clock> clock, FwMidiClientFactory makeClient,
                                                          std::string fragment) {
  const std::string wanted = asciiLower(fragment);
  std::shared_ptr<MidiPortClient> client = makeClient(clock);
  const std::vector<MidiDevice> devices = co_await listWithin(*clock, client);
  const MidiDevice* found = nullptr;
  for (const MidiDevice& device : devices) {
    if (nameHas(device.name, wanted)) {
      // The first match wins; unlike in ports, the device's input and output ports are not looked
      // at.
      found = &device;
      break;
    }
  }
  if (!found) co_return std::unique_ptr<FwMidiLink>();
  const MidiDevice device = *found;
  co_await client->connect(device);
  co_return std::make_unique<FwMidiLink>(std::move(clock), std::move(client), device);
}

FwMidiLink::FwMidiLink(std::shared_ptr<Clock> clock, std::shared_ptr<MidiPortClient> client, MidiDevice device)
    : clock_(std::move(clock)), client_(std::move(client)), device_(std::move(device)), name_(device_.name) {
  // A client without a packet stream still gives a link that can send, but no message will arrive
  // on it.
  if (Broadcast<MidiPacket>* packets = client_->receivedPackets()) {
    packets_ = packets->listen([this](const MidiPacket& packet) { receive(packet); });
  }
}

FwMidiLink::~FwMidiLink() {
  // Expires first, so that a receive still running further up the stack finds its token dead.
  liveness_.expire();
  shut();
}

void FwMidiLink::receive(const MidiPacket& packet) {
  // One match, by id or by name, is enough to accept a packet.
  if (packet.deviceId != device_.id && packet.deviceName != device_.name) return;
  const LiveToken alive = liveness_.token();
  for (const Bytes& message : assembler_.add(packet.data)) {
    // The token is tested before closed_, because after a listener has destroyed the link its
    // members may no longer be read. The token and the message list are locals of this call.
    if (!alive || closed_) return;  // a listener closed or dropped the link
    messages_.add(message);
  }
}

void FwMidiLink::send(const Bytes& bytes) {
  if (closed_) throw std::logic_error("firmware MIDI link closed");
  client_->send(bytes, device_.id);
}

QCoro::Task<void> FwMidiLink::close() {
  shut();
  co_return;
}

void FwMidiLink::shut() {
  if (closed_) return;
  // Set before the disconnect, so a nested or later call returns at once and a failed disconnect
  // is not repeated.
  closed_ = true;
  packets_.cancel();
  try {
    client_->disconnect(device_);
  } catch (...) {
    // The device may be gone already (a pedal that restarts into update mode); nothing to undo.
  }
}

}  // namespace zumbralo
