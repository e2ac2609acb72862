/*
 * Simulates the system's MIDI ports with a device list and a set of open ids. A device must be
 * listed before connect opens it and open before send accepts data; sends are recorded first and
 * then broadcast, so a scripted device can answer through inject. Adding or removing a device
 * updates the lists before the change is reported, so listeners see the new state.
 */
#include "zumbralo/platform/fake_midi_port_client.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace zumbralo {

FakeMidiPortClient::FakeMidiPortClient(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

FakeMidiPortClient::~FakeMidiPortClient() { liveness_.expire(); }

QCoro::Task<std::optional<std::vector<MidiDevice>>> FakeMidiPortClient::devices() {
  calls_.push_back("devices");
  if (listingDelay_ > Millis(0)) {
    if (!clock_) throw std::logic_error("FakeMidiPortClient: a listing delay needs a clock");
    const LiveToken alive = liveness_.token();
    co_await clock_->sleep(listingDelay_);
    // The client may have been destroyed during the sleep, and the members read below would be
    // gone with it.
    if (!alive) throw std::runtime_error("MIDI client gone");
  }
  // Read after the delay, so a setListing or a device change made while the listing is under way
  // still shapes its answer.
  switch (listing_) {
    case Listing::absent:
      co_return std::nullopt;
    case Listing::fail:
      throw std::runtime_error(listingError_);
    case Listing::answer:
      break;
  }
  // A copy: QCoro moves from an lvalue of another type than the task's.
  co_return std::optional<std::vector<MidiDevice>>(devices_);
}

QCoro::Task<void> FakeMidiPortClient::connect(MidiDevice device) {
  calls_.push_back("connect " + device.id);
  // Failures go by device name, are used up by one connect and come before the listing check, so
  // they also hit a device that is not listed.
  if (auto it = connectFailures_.find(device.name); it != connectFailures_.end()) {
    const std::string error = it->second;
    connectFailures_.erase(it);
    throw std::runtime_error(error);
  }
  const bool listed = std::any_of(devices_.begin(), devices_.end(),
                                  [&device](const MidiDevice& d) { return d.id == device.id; });
  if (!listed) throw std::runtime_error("MIDI device not found: " + device.name);
  open_.insert(device.id);
  co_return;
}

void FakeMidiPortClient::disconnect(const MidiDevice& device) {
  calls_.push_back("disconnect " + device.id);
  open_.erase(device.id);
}

void FakeMidiPortClient::send(const Bytes& data, const std::string& deviceId) {
  // A refused message is neither recorded nor broadcast.
  if (!open_.contains(deviceId)) throw std::runtime_error("MIDI device not open: " + deviceId);
  sent_.push_back({deviceId, data});
  const Sent sent{deviceId, data};  // a listener may clear the record
  sends_.add(sent);
}

// Null stands for a client without streams. The broadcasts themselves live on, so packets injected
// meanwhile still reach earlier listeners.
Broadcast<MidiPacket>* FakeMidiPortClient::receivedPackets() { return streamsAbsent_ ? nullptr : &packets_; }

Broadcast<MidiSetupChange>* FakeMidiPortClient::setupChanges() { return streamsAbsent_ ? nullptr : &changes_; }

MidiDevice FakeMidiPortClient::addDevice(const std::string& name, std::string id, int inputs, int outputs) {
  // With the defaults, "Pad" gets the id "id-Pad" and the ports "Pad in 1" and "Pad out 1"; port
  // names count from 1.
  MidiDevice device{name, id.empty() ? "id-" + name : std::move(id), {}, {}};
  for (int i = 0; i < inputs; ++i) device.inputPorts.push_back({name + " in " + std::to_string(i + 1)});
  for (int i = 0; i < outputs; ++i) device.outputPorts.push_back({name + " out " + std::to_string(i + 1)});
  devices_.push_back(device);
  changes_.add({MidiSetupChangeKind::deviceAppeared, name});
  return device;
}

void FakeMidiPortClient::removeDevice(const std::string& id) {
  auto it = std::find_if(devices_.begin(), devices_.end(), [&](const MidiDevice& d) { return d.id == id; });
  if (it == devices_.end()) return;
  // Copied before the erase, which ends the iterator's validity, because the report needs the
  // name. An unknown id returns above without a report.
  const std::string name = it->name;
  devices_.erase(it);
  open_.erase(id);
  changes_.add({MidiSetupChangeKind::deviceDisappeared, name});
}

void FakeMidiPortClient::reportChange(MidiSetupChangeKind kind, const std::string& deviceName) {
  changes_.add({kind, deviceName});
}

void FakeMidiPortClient::setListing(Listing mode, std::string error) {
  listing_ = mode;
  listingError_ = std::move(error);
}

void FakeMidiPortClient::failNextConnect(const std::string& deviceName, std::string error) {
  connectFailures_[deviceName] = std::move(error);
}

// The device need not be open or even listed; for an unknown id the packet carries an empty name.
void FakeMidiPortClient::inject(const std::string& deviceId, const Bytes& data) {
  std::string name;
  for (const auto& d : devices_) {
    if (d.id == deviceId) name = d.name;
  }
  packets_.add({deviceId, name, data});
}

}  // namespace zumbralo
