/*
 * Answers messages sent through the port the way a pedal would, on the clock it is given. A sent
 * message goes to the fake client first and then, if it is addressed to this pedal, to onFrame,
 * which records it and sorts it into upload chunk, write or read. The resulting answers pass
 * through sendLater, which checks again at delivery time whether they may still go out, and then
 * through inject, which splits them into frames and hands these to the client. Pushes and chatter
 * are not scheduled answers and go to inject directly.
 */
#include "tests/device/fake_pedal.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "zumbralo/device/link_stats.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo {

// The transport's client: the fake client's system, with every sent message handed to the
// pedal as well.
class FakePedal::Port final : public MidiPortClient {
 public:
  explicit Port(FakePedal& pedal) : pedal_(pedal) {}

  QCoro::Task<std::optional<std::vector<MidiDevice>>> devices() override { return pedal_.midi_.devices(); }
  QCoro::Task<void> connect(MidiDevice device) override { return pedal_.midi_.connect(std::move(device)); }
  void disconnect(const MidiDevice& device) override { pedal_.midi_.disconnect(device); }
  void send(const Bytes& data, const std::string& deviceId) override {
    pedal_.midi_.send(data, deviceId);
    if (deviceId == pedal_.deviceId_) pedal_.onFrame(data);
  }
  Broadcast<MidiPacket>* receivedPackets() override { return pedal_.midi_.receivedPackets(); }
  Broadcast<MidiSetupChange>* setupChanges() override { return pedal_.midi_.setupChanges(); }

 private:
  FakePedal& pedal_;
};

namespace {

// The size counts the head too. Filler depends on its position, so a misplaced byte shows: index 2
// gives 14 and index 19 gives 133 & 0x7F = 5. The mask keeps the filler within seven bits, and a
// head that is already long enough comes back unchanged.
Bytes withBody(Bytes head, std::size_t size) {
  for (std::size_t i = head.size(); i < size; ++i) head.push_back(static_cast<std::uint8_t>((i * 7) & 0x7F));
  return head;
}

// Undoes the frame text: the leading "8080" is skipped and each pair of hex digits becomes a byte,
// so "8080F0F7" gives F0 F7.
Bytes wireOf(const std::string& frame) {
  Bytes bytes;
  for (std::size_t i = 4; i + 1 < frame.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoi(frame.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

}  // namespace

// The client and the timer are built from the member clock_, not from the parameter, which has
// been moved from by then. This works because clock_ is declared before both fields.
FakePedal::FakePedal(std::shared_ptr<Clock> clock, std::string deviceName)
    : clock_(std::move(clock)), midi_(clock_), deviceName_(std::move(deviceName)), chatter_(*clock_) {
  deviceId_ = midi_.addDevice(deviceName_).id;
  setReply({0x12, 0x30}, session());
  setReply({0x12, 0x10}, globalSettings());
  setReply({0x12, 0x40}, presetNames(false));
  // A request of exactly these three bytes finds this entry first; 12 40 with another tail falls
  // back to the entry above.
  setReply({0x12, 0x40, 0x01}, presetNames(true));
  setReply({0x12, 0x41}, stateDump());
  setReply({0x12, 0x20}, userNames(0x20));
  setReply({0x12, 0x24}, userNames(0x24));
  setReply({0x12, 0x43}, {0x12, 0x43, currentPreset});
}

// Deliveries still on the clock capture this pedal by pointer; expiring the token makes them
// return before they touch it.
FakePedal::~FakePedal() { liveness_.expire(); }

std::unique_ptr<MidiPortClient> FakePedal::portClient() { return std::make_unique<Port>(*this); }

Bytes FakePedal::session() { return {0x12, 0x30, 0x01, 0x02}; }

Bytes FakePedal::globalSettings() { return withBody({0x12, 0x10}, 24); }

Bytes FakePedal::presetNames(bool withFactory) {
  return withBody(withFactory ? Bytes{0x12, 0x40, 0x01} : Bytes{0x12, 0x40}, withFactory ? 60 : 40);
}

// Long enough to come as several chunks.
Bytes FakePedal::stateDump() { return withBody({0x12, 0x41}, 120); }

// The message is 87 bytes long: two command bytes, five flags and five names of 16 bytes. For 0x24
// the flags are 0 1 0 1 0, and unused slots still carry a name.
Bytes FakePedal::userNames(std::uint8_t command) {
  Bytes message{0x12, command};
  for (int slot = 1; slot <= 5; ++slot) {
    const bool used = command == 0x20 || slot % 2 == 1;
    message.push_back(used ? 0 : 1);  // a clone slot's flag byte is 0 when it holds a clone
  }
  for (int slot = 1; slot <= 5; ++slot) {
    std::string name = (command == 0x20 ? "IR " : "Clone ") + std::to_string(slot);
    // Zero padding keeps the names at fixed offsets: slot 1 starts at byte 7, slot 2 at byte 23.
    name.resize(16, '\0');
    message.insert(message.end(), name.begin(), name.end());
  }
  return message;
}

void FakePedal::setReply(const Bytes& request, Bytes reply) {
  const std::string key = SysexChunkUpload::hex(request);
  if (reply.empty()) {
    replies_.erase(key);
  } else {
    replies_[key] = std::move(reply);
  }
}

std::optional<Bytes> FakePedal::replyTo(const Bytes& request) const {
  const std::string key = SysexChunkUpload::hex(request);
  if (auto whole = replies_.find(key); whole != replies_.end()) return whole->second;
  // Four hex digits are the first two bytes, so 12 41 05 falls back from "124105" to "1241". A
  // two-byte request has no shorter key to try, hence the length check.
  if (auto byCommand = replies_.find(key.substr(0, 4)); key.size() > 4 && byCommand != replies_.end()) {
    return byCommand->second;
  }
  return std::nullopt;
}

void FakePedal::ignoreChunk(int index, int times) { ignoredChunks_[index] = times; }

void FakePedal::push(const Bytes& message) { inject(message); }

// The timer keeps running while the pedal is gone, with inject dropping each message, so chatter
// resumes after reappear unless it is stopped.
void FakePedal::startChatter(const Bytes& message, Millis period) {
  chatter_.startPeriodic(period, [this, message] { inject(message); });
}

void FakePedal::stopChatter() { chatter_.stop(); }

void FakePedal::vanish() {
  present_ = false;
  // Checking present_ alone would let an old answer out after a quick return. One scheduled at
  // presence 0 sees 1 after vanish, and reappear does not set it back.
  ++presence_;
  upload_.reset();
  midi_.removeDevice(deviceId_);
}

void FakePedal::reappear() {
  if (present_) return;
  present_ = true;
  midi_.addDevice(deviceName_, deviceId_);
}

int FakePedal::receivedCount(const std::string& frame) const {
  std::string wanted = frame;
  // Recorded frames are in upper case, so the wanted text is raised to match in either case.
  std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](unsigned char c) { return std::toupper(c); });
  return static_cast<int>(std::count(received_.begin(), received_.end(), wanted));
}

std::vector<Bytes> FakePedal::receivedMessages() const {
  std::vector<Bytes> messages;
  for (const auto& frame : received_) {
    const auto parts = linkFrameParts(frame);
    if (parts && parts->total <= 1) messages.push_back(parts->payload);
  }
  return messages;
}

void FakePedal::onFrame(const Bytes& wire) {
  const std::string frame = "8080" + SysexChunkUpload::hex(wire);
  if (!present_ || (faults.loseOutgoing && faults.loseOutgoing(frame))) return;
  // Recorded before parsing and before the silent check, so unreadable frames and those sent to a
  // silent pedal count as received, while lost ones do not.
  received_.push_back(frame);
  const Millis delay = latency + (faults.answerLate ? faults.answerLate(frame) : Millis(0));
  const auto parts = linkFrameParts(frame);
  if (!parts) return;
  // Chunks branch off ahead of the silent check because a silent pedal still stores uploads.
  if (parts->total > 1) {
    answerChunk(frame, parts->total, parts->index, parts->payload, delay);
    return;
  }
  const Bytes& message = parts->payload;
  if (message.empty() || silent) return;
  if (message[0] == 0x11) {
    acknowledge(frame, delay);
  } else if (message[0] == 0x12) {
    // Asked now, not at delivery, so the reply shows the state at the moment the read arrived.
    std::optional<Bytes> reply = answerRead ? answerRead(message) : std::nullopt;
    if (!reply) reply = replyTo(message);
    if (!reply) return;
    sendLater(*reply, delay);
    if (faults.doubleReply && faults.doubleReply(frame)) sendLater(*reply, delay + repeatGap);
  }
}

void FakePedal::answerChunk(const std::string& frame, int count, int index, const Bytes& payload, Millis delay) {
  // A positive count runs down to 0, after which the chunk is taken normally; a negative one is
  // never lowered.
  if (auto ignored = ignoredChunks_.find(index); ignored != ignoredChunks_.end() && ignored->second != 0) {
    if (ignored->second > 0) --ignored->second;
    return;
  }
  if (const std::optional<int> status = faults.refuseChunk ? faults.refuseChunk(frame) : std::nullopt) {
    sendLater({0x14, 0x08, static_cast<std::uint8_t>(*status)}, delay);
    return;
  }
  // Chunk 0 discards whatever an unfinished upload had kept. A refused or ignored chunk 0 never
  // gets here and leaves the open upload as it was.
  if (index == 0) {
    upload_.emplace();
    if (payload.size() >= 2) uploadCommand_ = payload[1];
  }
  const bool open = upload_.has_value();
  if (open && (upload_->empty() || upload_->back() != frame)) upload_->push_back(frame);
  if (!silent) acknowledge(frame, delay);
  // A last chunk resent after the commit finds no open upload, so it is acknowledged without a
  // second commit.
  if (!open || index != count - 1) return;
  commits_.push_back(std::move(*upload_));
  upload_.reset();
  if (commitDelay && !silent) {
    // Clone uploads (11 25 …) commit in domain 3, impulse responses in domain 4.
    const std::uint8_t domain = uploadCommand_ == 0x25 ? 0x03 : 0x04;
    // With the default times the acknowledgement leaves after 5 ms and this notice after 15 ms.
    sendLater({0x12, 0x1B, domain}, delay + *commitDelay);
  }
}

void FakePedal::acknowledge(const std::string& frame, Millis delay) {
  const Bytes ack{0x14, 0x08, 0x00};
  sendLater(ack, delay);
  if (repeatAcks || (faults.doubleAck && faults.doubleAck(frame))) sendLater(ack, delay + repeatGap);
}

void FakePedal::sendLater(const Bytes& message, Millis after) {
  const LiveToken alive = liveness_.token();
  const int presence = presence_;
  clock_->schedule(after, [this, alive, presence, message] {
    // Checked when the answer is due, so going silent or vanishing also stops answers that were
    // scheduled earlier.
    if (!alive || silent || presence != presence_) return;
    if (faults.loseIncoming && faults.loseIncoming(message)) return;
    inject(message);
  });
}

void FakePedal::inject(const Bytes& message) {
  if (!present_) return;
  for (const auto& frame : QorProtocol::frames(message)) midi_.inject(deviceId_, wireOf(frame));
}

}  // namespace zumbralo
