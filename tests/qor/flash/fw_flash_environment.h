// The flasher's tests on the virtual clock: one scripted MIDI system that every client the code
// under test makes looks at (each a forwarder of its own, as the link and the listing each make
// a client), the scripted pedal on it, and helpers that run the clock until a task ends.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/qor/flash/scripted_fw_pedal.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/device/transport_factory.h"
#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/qor/flash/fw_midi_link.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo::test_support {

// A client of its own over the one scripted system.
class ForwardingMidiClient final : public MidiPortClient {
 public:
  explicit ForwardingMidiClient(FakeMidiPortClient& system) : system_(system) {}
  QCoro::Task<std::optional<std::vector<MidiDevice>>> devices() override;
  QCoro::Task<void> connect(MidiDevice device) override;
  void disconnect(const MidiDevice& device) override { system_.disconnect(device); }
  void send(const Bytes& data, const std::string& deviceId) override { system_.send(data, deviceId); }
  Broadcast<MidiPacket>* receivedPackets() override { return system_.receivedPackets(); }
  Broadcast<MidiSetupChange>* setupChanges() override { return system_.setupChanges(); }

 private:
  FakeMidiPortClient& system_;
};

class FwFlashEnvironment : public ::testing::Test {
 protected:
  ~FwFlashEnvironment() override;

  MidiPortClientFactory factory();
  // Adds the scripted pedal (listed under its name) to the system.
  ScriptedFwPedal& addPedal(ScriptedFwPedal::Options options = {});
  // Opens the link by name as the controller does, running the clock until it is open.
  std::unique_ptr<FwMidiLink> openLink(const std::string& fragment = "Ember Crate");

  template <typename T>
  std::shared_ptr<Outcome<T>> startTask(QCoro::Task<T> task) {
    return start<T>(sharedClock, std::move(task));
  }
  template <typename T>
  void runUntilDone(const std::shared_ptr<Outcome<T>>& out, Millis limit = std::chrono::hours(2)) {
    ASSERT_TRUE(runUntil(clock, [&out] { return out->done; }, limit));
  }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  FakeMidiPortClient midi{sharedClock};
  int clientsMade = 0;
  std::unique_ptr<ScriptedFwPedal> pedal;
};

}  // namespace zumbralo::test_support
