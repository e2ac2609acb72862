// The virtual pedal as the wire, with what it does not simulate yet taken over: the footswitch
// group writes (11 4D) are applied to the groups that its STOMP reading (12 2E) reports, or
// refused with a status (and, as a real pedal does, undone by a push), or left unanswered, or
// never taken by the link; setting writes (11 2A) also change the info it reports. Its STOMP
// readings can report another capacity or go unanswered. Everything runs on the virtual clock.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/demo/fake_stock_engine.h"
#include "tests/qor/demo/mock_pedal_harness.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/demo/stock_engine_services.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo::testing {

// The store the virtual pedal reads its footswitch groups from.
struct FootswitchGroups final : FakeStockEngine {
  FootswitchGroups() { enable = 0x1BD; }
};

class FootswitchPedalWire final : public QorWire {
 public:
  // What the pedal does with one footswitch write.
  struct Answer {
    enum Kind { ack, nak, silent, hang } kind = ack;
    int code = 0;
    // After a refusal, the push that takes the module back off the switch.
    std::optional<Millis> undoAfter{};
  };

  FootswitchPedalWire(std::shared_ptr<VirtualClock> clock, QorMockVariant variant)
      : clock_(std::move(clock)), pedal(create(variant, clock_)), groups(std::make_shared<FootswitchGroups>()) {
    pedal->attachEngine(groups);
    replies_ = pedal->messages().listen([this](const Bytes& message) { relay(message); });
  }
  ~FootswitchPedalWire() override {
    liveness_.expire();
    for (Completer<void>& hung : std::exchange(hung_, {})) hung.complete();
    pedal->close();
  }
  FootswitchPedalWire(const FootswitchPedalWire&) = delete;
  FootswitchPedalWire& operator=(const FootswitchPedalWire&) = delete;

  Broadcast<Bytes>& messages() override { return messages_; }
  bool isMock() const override { return false; }

  QCoro::Task<void> sendFrame(std::string frame) override {
    frames.push_back(frame);
    const std::optional<QorFragment> fragment = QorProtocol::parseFragment(frame);
    if (fragment && fragment->count == 1 && fragment->payload.size() >= 2) {
      const Bytes& message = fragment->payload;
      heard.push_back({clock_->now(), message});
      if (message[0] == 0x11 && message[1] == 0x4D && message.size() == 5) {
        const auto it = answers.find(message);
        const Answer answer = it == answers.end() ? Answer{} : it->second;
        if (answer.kind == Answer::hang) {
          const LiveToken alive = liveness_.token();
          Completer<void> held;
          hung_.push_back(held);
          co_await held;
          if (!alive) co_return;
        }
        footswitchWrite(message, answer);
        co_return;
      }
      if (message[0] == 0x11 && message[1] == 0x2A && message.size() == 4 && pedal->info()) {
        pedal->setInfo(pedal->info()->withSetting(message[2], message[3]));
      }
    }
    co_await pedal->sendFrame(frame);
  }

  // A footswitch push as the pedal sends it after a change made on the pedal.
  void push(int fs, int module, bool on) {
    messages_.add(Bytes{0x12, 0x4D, static_cast<std::uint8_t>(fs), static_cast<std::uint8_t>(module),
                        static_cast<std::uint8_t>(on ? 1 : 0)});
  }

  // The app messages of one opcode the pedal took, in order.
  std::vector<Bytes> taken(std::uint8_t family, std::uint8_t op) const {
    std::vector<Bytes> found;
    for (const Heard& h : heard) {
      if (h.message[0] == family && h.message[1] == op) found.push_back(h.message);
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
  std::shared_ptr<FootswitchGroups> groups;
  // By the whole write [11 4D fs module on]; every other write is applied and acknowledged.
  std::map<Bytes, Answer> answers;
  // Reported in the STOMP readings instead of the pedal's own capacity.
  std::optional<int> capacity;
  bool stompReadsSilent = false;
  // Every section throws this instead of running.
  std::optional<std::string> sectionFault;
  // Every frame text the link took, and each single-frame message with the time it came.
  std::vector<std::string> frames;
  std::vector<Heard> heard;

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override {
    if (sectionFault) throw std::runtime_error(*sectionFault);
    co_await runInTurn(tail_, std::move(section));
  }

 private:
  void footswitchWrite(const Bytes& message, const Answer& answer) {
    const int fs = message[2];
    const int module = message[3];
    if (answer.kind == Answer::silent || answer.kind == Answer::hang) return;
    if (answer.kind == Answer::nak) {
      later(MockQorPedal::kReplyDelay, {0x14, 0x08, static_cast<std::uint8_t>(answer.code)});
      if (answer.undoAfter) later(*answer.undoAfter, buildQorStompFsPush(fs, module));
      return;
    }
    const int bit = 1 << module;
    int& mask = groups->masks[fs == 0 ? 0 : 1];
    mask = message[4] != 0 ? mask | bit : mask & ~bit;
    later(MockQorPedal::kReplyDelay, {0x14, 0x08, 0x00});
  }

  void later(Millis delay, Bytes message) {
    clock_->schedule(delay, [this, alive = liveness_.token(), message = std::move(message)] {
      if (alive) messages_.add(message);
    });
  }

  void relay(const Bytes& message) {
    if (message.size() >= 12 && message[0] == 0x12 && message[1] == 0x2E) {
      if (stompReadsSilent) return;
      Bytes reading = message;
      if (capacity) reading[7] = static_cast<std::uint8_t>(*capacity);
      messages_.add(reading);
      return;
    }
    messages_.add(message);
  }

  Broadcast<Bytes> messages_;
  Subscription replies_;
  Completer<void> tail_ = [] {
    Completer<void> done;
    done.complete();
    return done;
  }();
  std::vector<Completer<void>> hung_;
  Liveness liveness_;
};

}  // namespace zumbralo::testing
