// The virtual pedal as the wire, with a script for the messages it should not simply take: a
// message that starts with a scripted prefix is acknowledged without being taken, refused with a
// status, or left unanswered, and a read can be answered by the test instead. Every
// single-frame message the link took is kept with its time, so a test reads the exact writes (and
// every message, those of several chunks joined, in `whole`).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/demo/mock_pedal_harness.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo::testing {

class AnsweringPedalWire final : public QorWire {
 public:
  // What the pedal does with a scripted message: acknowledge it and do nothing, refuse it with
  // `code`, or say nothing.
  struct Answer {
    enum Kind { ack, nak, silent } kind = nak;
    int code = 0;
  };

  AnsweringPedalWire(std::shared_ptr<VirtualClock> clock, QorMockVariant variant)
      : clock_(std::move(clock)), pedal(create(variant, clock_)) {
    replies_ = pedal->messages().listen([this](const Bytes& message) { messages_.add(message); });
  }
  ~AnsweringPedalWire() override {
    liveness_.expire();
    pedal->close();
  }
  AnsweringPedalWire(const AnsweringPedalWire&) = delete;
  AnsweringPedalWire& operator=(const AnsweringPedalWire&) = delete;

  Broadcast<Bytes>& messages() override { return messages_; }
  bool isMock() const override { return false; }

  QCoro::Task<void> sendFrame(std::string frame) override {
    const std::optional<QorFragment> fragment = QorProtocol::parseFragment(frame);
    if (fragment && fragment->count > 1) {
      if (fragment->index == 0) joining_.clear();
      joining_.insert(joining_.end(), fragment->payload.begin(), fragment->payload.end());
      if (fragment->index == fragment->count - 1 && joining_.size() >= 2) {
        whole.push_back({clock_->now(), joining_});
        // A scripted answer takes the whole message: its last chunk never reaches the pedal.
        if (answered(joining_)) co_return;
      }
    }
    if (fragment && fragment->count == 1 && fragment->payload.size() >= 2) whole.push_back({clock_->now(), fragment->payload});
    if (fragment && fragment->count == 1 && fragment->payload.size() >= 2) {
      const Bytes& message = fragment->payload;
      heard.push_back({clock_->now(), message});
      if (answered(message)) co_return;
    }
    co_await pedal->sendFrame(frame);
  }

  // A push of the pedal, as it sends it.
  void push(const Bytes& message) { messages_.add(message); }

  std::vector<std::string> taken(std::uint8_t family, std::uint8_t op) const {
    std::vector<std::string> found;
    for (const Heard& h : heard) {
      if (h.message[0] == family && h.message[1] == op) found.push_back(spacedHex(h.message));
    }
    return found;
  }
  // The same over every message, those of several chunks joined.
  std::vector<std::string> takenWhole(std::uint8_t family, std::uint8_t op) const {
    std::vector<std::string> found;
    for (const Heard& h : whole) {
      if (h.message[0] == family && h.message[1] == op) found.push_back(spacedHex(h.message));
    }
    return found;
  }
  std::vector<Millis> takenAt(std::uint8_t family, std::uint8_t op) const {
    std::vector<Millis> times;
    for (const Heard& h : heard) {
      if (h.message[0] == family && h.message[1] == op) times.push_back(h.at);
    }
    return times;
  }
  std::shared_ptr<VirtualClock> clock_;
  std::shared_ptr<MockQorPedal> pedal;
  // By message prefix; the first prefix that matches decides.
  std::map<Bytes, Answer> answers;
  // The test's reply to a message, sent in place of the pedal's; none lets the pedal answer.
  std::function<std::optional<Bytes>(const Bytes& message)> reply;
  std::vector<Heard> heard;
  // Every message the link took, each whole.
  std::vector<Heard> whole;

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override {
    co_await runInTurn(tail_, std::move(section));
  }

 private:
  // Whether the test's reply or a scripted answer took the message.
  bool answered(const Bytes& message) {
    if (reply) {
      if (std::optional<Bytes> answer = reply(message)) {
        later(std::move(*answer));
        return true;
      }
    }
    for (const auto& [prefix, answer] : answers) {
      if (message.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), message.begin())) continue;
      if (answer.kind == Answer::nak) later({0x14, 0x08, static_cast<std::uint8_t>(answer.code)});
      if (answer.kind == Answer::ack) later({0x14, 0x08, 0x00});
      return true;
    }
    return false;
  }

  void later(Bytes message) {
    clock_->schedule(MockQorPedal::kReplyDelay, [this, alive = liveness_.token(), message = std::move(message)] {
      if (alive) messages_.add(message);
    });
  }

  Broadcast<Bytes> messages_;
  Bytes joining_;
  Subscription replies_;
  Completer<void> tail_ = [] {
    Completer<void> done;
    done.complete();
    return done;
  }();
  Liveness liveness_;
};

}  // namespace zumbralo::testing
