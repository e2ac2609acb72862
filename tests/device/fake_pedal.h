// A scripted stock pedal behind the fake MIDI client, for tests and benchmarks: it answers the
// stock requests from a small fixture, acknowledges writes and upload chunks, sends the commit
// notice after an upload's last chunk, and can be told to drop chunks, repeat acknowledgements,
// go silent or vanish from the port list. Replies go out on the clock, `latency` after the
// frame that asked for them, each chunk of a long reply as a packet of its own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/platform/fake_midi_port_client.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

class FakePedal {
 public:
  static constexpr const char* defaultName = "Ember Crate";
  static constexpr int currentPreset = 5;

  // The pedal is listed on its client at once, under `deviceName`.
  explicit FakePedal(std::shared_ptr<Clock> clock, std::string deviceName = defaultName);
  ~FakePedal();
  FakePedal(const FakePedal&) = delete;
  FakePedal& operator=(const FakePedal&) = delete;

  // A client that reaches this pedal, for a USB transport; the pedal must outlive it.
  std::unique_ptr<MidiPortClient> portClient();
  FakeMidiPortClient& midi() { return midi_; }
  const std::string& deviceId() const { return deviceId_; }

  // ---- the fixture ----
  // The reply to a read: matched by the whole request message first (12 40 01), then by its
  // first two bytes. An empty reply removes the entry, so that read goes unanswered.
  void setReply(const Bytes& request, Bytes reply);
  std::optional<Bytes> replyTo(const Bytes& request) const;
  // The fixture's replies, for assertions.
  static Bytes stateDump();
  static Bytes globalSettings();
  static Bytes presetNames(bool withFactory);
  static Bytes session();
  // Slot names: "IR 1" … for 12 20 (all used), clone slots 1 and 3 used for 12 24.
  static Bytes userNames(std::uint8_t command);

  // ---- behaviour ----
  Millis latency{5};
  // Time from the acknowledgement of an upload's last chunk to its commit notice; none: never.
  std::optional<Millis> commitDelay{Millis(10)};
  // Every acknowledgement goes out twice, 1 ms apart.
  bool repeatAcks = false;
  // Receives everything and answers nothing.
  bool silent = false;
  // Leaves chunk `index` of every upload unacknowledged, `times` times (−1: always).
  void ignoreChunk(int index, int times = -1);
  // Sends `message` now, unasked (a push).
  void push(const Bytes& message);
  // Sends `message` unasked every `period` until stopped.
  void startChatter(const Bytes& message, Millis period);
  void stopChatter();
  // Gone from the port list, as when the cable is pulled.
  void vanish();

  // ---- what the pedal received ----
  // Frame texts as the transport sent them: "8080", upper case.
  const std::vector<std::string>& received() const { return received_; }
  int receivedCount(const std::string& frame) const;
  // The app messages of the received single-chunk frames, in order.
  std::vector<Bytes> receivedMessages() const;
  void clearReceived() { received_.clear(); }

 private:
  class Port;
  void onFrame(const Bytes& wire);
  void answerChunk(int count, int index, const Bytes& payload);
  void sendLater(const Bytes& message, Millis after);
  void inject(const Bytes& message);

  std::shared_ptr<Clock> clock_;
  FakeMidiPortClient midi_;
  std::string deviceId_;
  std::map<std::string, Bytes> replies_;  // by the request's hex text
  std::map<int, int> ignoredChunks_;  // index -> remaining times (−1: always)
  std::uint8_t uploadCommand_ = 0;
  std::vector<std::string> received_;
  Timer chatter_;
  Liveness liveness_;
};

}  // namespace zumbralo
