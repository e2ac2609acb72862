// A QorWire for session tests: each send follows a script (taken, failed, refused by link
// back-off, or never completed), the link may take time to take a frame, and a scripted pedal
// reacts to every frame the link took by pushing messages, at once or later on the virtual clock.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/task_outcome.h"
#include "zumbralo/device/link_health.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo::testing {

class ScriptedQorWire final : public QorWire {
 public:
  enum class Send { take, fail, refuse, hang };

  struct Sent {
    Millis at;
    // 0 for the first frame the link took.
    int number = 0;
    QorFragment fragment;
  };

  explicit ScriptedQorWire(std::shared_ptr<VirtualClock> clock) : clock_(std::move(clock)) {}

  ~ScriptedQorWire() override {
    liveness_.expire();
    // Hung sends end with the wire, so no coroutine is left waiting on it.
    for (Completer<void>& hung : hung_) hung.complete();
  }

  Broadcast<Bytes>& messages() override { return messages_; }
  bool isMock() const override { return false; }

  QCoro::Task<void> sendFrame(std::string frame) override { return sendWithdrawable(std::move(frame), {}); }

  // A hung send waits until `releaseHung` (then the link takes the frame, unless its sender has
  // withdrawn it) or the wire's end.
  QCoro::Task<void> sendWithdrawable(std::string frame, LinkHoldTicket ticket) override {
    ++attempts;
    const Send what = script.empty() ? Send::take : script.front();
    if (!script.empty()) script.pop_front();
    switch (what) {
      case Send::fail: throw std::runtime_error("MIDI port closed");
      case Send::refuse: throw LinkBackoffException("back-off: 3 frames without a reply from the pedal, read not sent");
      case Send::hang: {
        const LiveToken alive = liveness_.token();
        Completer<void> held;
        hung_.push_back(held);
        co_await held;
        if (!alive) co_return;  // released by the wire's destructor: nothing of the wire may be touched
        if (ticket.isWithdrawn()) {
          ++withdrawn;
          throw LinkSendWithdrawn();
        }
        break;
      }
      case Send::take: break;
    }
    if (takeTime > Millis(0)) {
      const LiveToken alive = liveness_.token();
      co_await clock_->sleep(takeTime);
      if (!alive) co_return;
    }
    const std::optional<QorFragment> fragment = QorProtocol::parseFragment(frame);
    if (!fragment) throw std::logic_error("the session sent a malformed frame: " + frame);
    sent.push_back({clock_->now(), static_cast<int>(sent.size()), *fragment});
    if (pedal) pedal(sent.back());
  }

  void push(const Bytes& message) { messages_.add(message); }

  // Lets the hung sends go on, as link health releases the frames it held.
  void releaseHung() {
    std::vector<Completer<void>> hung = std::move(hung_);
    hung_.clear();
    for (Completer<void>& h : hung) h.complete();
  }

  void pushAfter(Millis delay, Bytes message) {
    clock_->schedule(delay, [this, alive = liveness_.token(), message = std::move(message)] {
      if (alive) messages_.add(message);
    });
  }

  // The times at which the link took each frame.
  std::vector<Millis> sendTimes() const {
    std::vector<Millis> times;
    for (const Sent& s : sent) times.push_back(s.at);
    return times;
  }

  // What the next sends do, in order; once it is empty every send is taken.
  std::deque<Send> script;
  // How long the link takes to take a frame.
  Millis takeTime{0};
  // Reacts to every frame the link took.
  std::function<void(const Sent&)> pedal;
  std::vector<Sent> sent;
  int attempts = 0;
  // Hung sends that had been withdrawn when they were released.
  int withdrawn = 0;
  // While set, every exclusive section fails at once with this text, as a link that cannot be held
  // would.
  std::optional<std::string> sectionsFail;

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override {
    if (sectionsFail) throw std::runtime_error(*sectionsFail);
    co_await section();
  }

 private:
  std::shared_ptr<VirtualClock> clock_;
  Broadcast<Bytes> messages_;
  std::vector<Completer<void>> hung_;
  Liveness liveness_;
};

// The result of a task started by a test, and the virtual time it finished at.
using test_support::Outcome;
using test_support::start;

}  // namespace zumbralo::testing
