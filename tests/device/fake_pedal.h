// A scripted stock pedal behind the fake MIDI client, for tests and benchmarks: it answers the
// stock requests from a small fixture, acknowledges writes and upload chunks, stores the chunks
// of an upload as they reach it and sends the commit notice after an upload's last chunk, and
// can be told to drop or refuse chunks, repeat acknowledgements, go silent, vanish from the port
// list and come back, or suffer faults of the line (frames lost on the way out, replies late,
// doubled or lost on the way back). Replies go out on the clock, `latency` after the frame that asked for them,
// each chunk of a long reply as a packet of its own.
#pragma once

#include <functional>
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
  // Answers a read from what the pedal holds when the read reaches it, before the fixture does;
  // none: the fixture's reply.
  std::function<std::optional<Bytes>(const Bytes& request)> answerRead;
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
  // Every acknowledgement goes out twice, `repeatGap` apart.
  bool repeatAcks = false;
  Millis repeatGap{1};
  // Receives (and stores) everything and sends nothing, not even what was due before.
  bool silent = false;
  // Neither stores nor acknowledges chunk `index` of every upload, `times` times (−1: always).
  void ignoreChunk(int index, int times = -1);
  // Sends `message` now, unasked (a push).
  void push(const Bytes& message);
  // Sends `message` unasked every `period` until stopped.
  void startChatter(const Bytes& message, Millis period);
  void stopChatter();
  // Gone from the port list, as when the cable is pulled: nothing it would still send reaches
  // the app, and an upload it was receiving is forgotten.
  void vanish();
  // Listed again after `vanish`, under the same id; the app has to connect again.
  void reappear();
  bool present() const { return present_; }

  // Faults of the line, each decided as it happens (unset: none).
  struct LineFaults {
    // Whether a frame from the app is lost before it reaches the pedal.
    std::function<bool(const std::string& frame)> loseOutgoing;
    // How much later than usual the pedal answers a frame; every message of that answer alike.
    std::function<Millis(const std::string& frame)> answerLate;
    // Whether one message from the pedal is lost on its way back.
    std::function<bool(const Bytes& message)> loseIncoming;
    // Whether the acknowledgement of a frame goes out twice, `repeatGap` apart.
    std::function<bool(const std::string& frame)> doubleAck;
    // Whether the reply to a read goes out twice, `repeatGap` apart.
    std::function<bool(const std::string& frame)> doubleReply;
    // The status with which the pedal refuses a chunk (14 08 status) and does not keep it; none:
    // it takes the chunk.
    std::function<std::optional<int>(const std::string& frame)> refuseChunk;
  };
  LineFaults faults;

  // ---- what the pedal stored ----
  // Each upload the pedal committed: the chunk frames it kept, in the order they reached it.
  // An upload starts at chunk 0; a chunk that repeats the one just kept is a resend and kept
  // once; a chunk that comes while no upload is open is acknowledged but kept nowhere; the last
  // chunk (index count − 1) commits whatever was kept, gaps and all.
  const std::vector<std::vector<std::string>>& commits() const { return commits_; }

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
  void answerChunk(const std::string& frame, int count, int index, const Bytes& payload, Millis delay);
  void acknowledge(const std::string& frame, Millis delay);
  void sendLater(const Bytes& message, Millis after);
  void inject(const Bytes& message);

  std::shared_ptr<Clock> clock_;
  FakeMidiPortClient midi_;
  std::string deviceName_;
  std::string deviceId_;
  std::map<std::string, Bytes> replies_;  // by the request's hex text
  std::map<int, int> ignoredChunks_;  // index -> remaining times (−1: always)
  std::uint8_t uploadCommand_ = 0;
  std::optional<std::vector<std::string>> upload_;  // the chunks kept of the open upload
  std::vector<std::vector<std::string>> commits_;
  std::vector<std::string> received_;
  bool present_ = true;
  int presence_ = 0;  // raised by `vanish`: what was due before never goes out
  Timer chatter_;
  Liveness liveness_;
};

}  // namespace zumbralo
