// A scripted MIDI port client for tests: devices that come and go, listings that answer late,
// fail or give nothing, connects that fail, a record of every call and every sent message,
// and packets injected as if a device had sent them.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zumbralo/platform/midi_port_client.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

class FakeMidiPortClient final : public MidiPortClient {
 public:
  struct Sent {
    std::string deviceId;
    Bytes data;
    bool operator==(const Sent&) const = default;
  };

  // A clock is needed only for listings that answer late.
  explicit FakeMidiPortClient(std::shared_ptr<Clock> clock = nullptr);
  ~FakeMidiPortClient() override;

  QCoro::Task<std::optional<std::vector<MidiDevice>>> devices() override;
  QCoro::Task<void> connect(MidiDevice device) override;
  void disconnect(const MidiDevice& device) override;
  void send(const Bytes& data, const std::string& deviceId) override;
  Broadcast<MidiPacket>* receivedPackets() override;
  Broadcast<MidiSetupChange>* setupChanges() override;

  // ---- the scripted system ----
  // Adds a device (identifier defaults to "id-" + name) and reports it as appeared.
  MidiDevice addDevice(const std::string& name, std::string id = {}, int inputs = 1, int outputs = 1);
  // Removes the device, closes it if open, and reports it as disappeared.
  void removeDevice(const std::string& id);
  void reportChange(MidiSetupChangeKind kind, const std::string& deviceName = {});

  enum class Listing { answer, absent, fail };
  void setListing(Listing mode, std::string error = "MIDI listing failed");
  // Listings answer this long after they were asked (on the clock given at construction).
  void setListingDelay(Millis delay) { listingDelay_ = delay; }
  // The next connect to a device of this name fails with the error.
  void failNextConnect(const std::string& deviceName, std::string error);
  // Without streams the client offers no received packets and no setup changes.
  void setStreamsAbsent(bool absent) { streamsAbsent_ = absent; }

  // Delivers bytes as if the device with this identifier had sent them.
  void inject(const std::string& deviceId, const Bytes& data);

  // ---- what the code under test did ----
  const std::vector<Sent>& sent() const { return sent_; }
  // Every message sent, as it is sent: a scripted device behind the fake answers from here.
  Broadcast<Sent>& sends() { return sends_; }
  void clearSent() { sent_.clear(); }
  // "devices", "connect <id>", "disconnect <id>", in call order.
  const std::vector<std::string>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  bool isOpen(const std::string& id) const { return open_.contains(id); }

 private:
  std::shared_ptr<Clock> clock_;
  Liveness liveness_;
  std::vector<MidiDevice> devices_;
  std::set<std::string> open_;
  std::map<std::string, std::string> connectFailures_;  // device name -> error
  Listing listing_ = Listing::answer;
  std::string listingError_;
  Millis listingDelay_{0};
  bool streamsAbsent_ = false;
  std::vector<Sent> sent_;
  std::vector<std::string> calls_;
  Broadcast<MidiPacket> packets_;
  Broadcast<MidiSetupChange> changes_;
  Broadcast<Sent> sends_;
};

}  // namespace zumbralo
