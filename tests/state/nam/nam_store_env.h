// The NAM store's state on a virtual NAM edition pedal, reached through a wire that can answer
// chosen requests in the pedal's place (a missing page, silence) and counts what was sent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/state/qor/qor_controller_env.h"
#include "zumbralo/model/nam_store_messages.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/qor/demo/nam_mock_store.h"
#include "zumbralo/state/nam/nam_store.h"

namespace zumbralo::testing {

// The virtual pedal behind a filter: a frame a rule takes does not reach the pedal; the rule's
// reply, when it gives one, comes back 4 ms later.
class FilterWire final : public QorWire, public std::enable_shared_from_this<FilterWire> {
 public:
  // For a frame: none lets it through; a value takes it, with the reply or silence (empty).
  using Rule = std::function<std::optional<std::optional<Bytes>>(const std::string& frame)>;

  FilterWire(std::shared_ptr<MockQorPedal> pedal, std::shared_ptr<VirtualClock> clock)
      : pedal(std::move(pedal)), clock_(std::move(clock)) {
    relay_ = this->pedal->messages().listen([this](const Bytes& m) { messages_.add(m); });
  }

  Broadcast<Bytes>& messages() override { return messages_; }
  bool isMock() const override { return true; }

  QCoro::Task<void> sendFrame(std::string frame) override {
    sent.push_back(frame);
    for (const Rule& rule : rules) {
      const std::optional<std::optional<Bytes>> taken = rule(frame);
      if (!taken) continue;
      if (*taken) {
        std::weak_ptr<FilterWire> self = weak_from_this();
        clock_->schedule(Millis(4), [self, reply = **taken] {
          if (auto wire = self.lock()) wire->messages_.add(reply);
        });
      }
      co_return;
    }
    co_await pedal->sendFrame(std::move(frame));
  }

  // The frames of one app message as the session sends them.
  static bool isMessage(const std::string& frame, const Bytes& message) {
    for (const std::string& f : QorProtocol::frames(message)) {
      if (f == frame) return true;
    }
    return false;
  }
  int sentCount(const Bytes& message) const {
    return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const std::string& f) { return isMessage(f, message); }));
  }

  std::shared_ptr<MockQorPedal> pedal;
  std::vector<Rule> rules;
  std::vector<std::string> sent;
  // While set, every exclusive section fails at once with this text, as a link that cannot be
  // held would.
  std::optional<std::string> sectionsFail;

 protected:
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override {
    if (sectionsFail) throw std::runtime_error(*sectionsFail);
    co_await runInTurn(tail_, std::move(section));
  }

 private:
  std::shared_ptr<VirtualClock> clock_;
  Broadcast<Bytes> messages_;
  Subscription relay_;
  Completer<void> tail_ = [] {
    Completer<void> done;
    done.complete();
    return done;
  }();
};

// A rule: the pedal stays silent to the message.
inline FilterWire::Rule silentTo(Bytes message) {
  return [message](const std::string& frame) -> std::optional<std::optional<Bytes>> {
    if (FilterWire::isMessage(frame, message)) return std::optional<Bytes>();
    return std::nullopt;
  };
}

// A rule: the slot has no DSP page.
inline FilterWire::Rule noDspPage(int slot) {
  return [slot](const std::string& frame) -> std::optional<std::optional<Bytes>> {
    for (int chunk = 0; chunk < kNamPageChunks; ++chunk) {
      if (FilterWire::isMessage(frame, namDspReadRequest(slot, chunk))) {
        return std::optional<Bytes>(buildNamDspReadReply(slot, chunk, 1));
      }
    }
    return std::nullopt;
  };
}

// A rule: the slot has no MCU page.
inline FilterWire::Rule noMcuPage(int slot) {
  return [slot](const std::string& frame) -> std::optional<std::optional<Bytes>> {
    for (int chunk = 0; chunk < kNamPageChunks; ++chunk) {
      if (FilterWire::isMessage(frame, namMcuReadRequest(slot, chunk))) {
        return std::optional<Bytes>(buildNamMcuReadReply(slot, chunk, std::nullopt));
      }
    }
    return std::nullopt;
  };
}

class NamStoreEnv : public QorControllerEnv {
 protected:
  // A virtual NAM edition pedal of the image behind a filter wire; the store exists from the start.
  void openNam(NamMockImage image = NamMockImage::m1l, bool fx = false, bool ir = false) {
    filter = std::make_shared<FilterWire>(MockQorPedal::namQor(clock, fx, ir, image), clock);
    other = std::make_shared<FilterWire>(MockQorPedal::namQor(clock, fx, ir, image), clock);
    openWires(filter, other);
    (void)container->read(namStoreProvider);
  }
  void detect() {
    auto done = begin(controller().detect());
    ASSERT_TRUE(test_support::runUntil(*clock, [&] { return done->done; }, 30s));
  }
  // Detects the pedal and lets the first read of the slot list run.
  void connect() {
    detect();
    ASSERT_TRUE(test_support::runUntil(*clock, [&] { return !store().slots.empty() && !store().busy; }, 30s));
  }

  NamStoreNotifier& notifier() { return container->notifier(namStoreProvider); }
  NamStoreState store() { return container->read(namStoreProvider); }
  NamMockStore& mockStore() { return *filter->pedal->namStore(); }

  // Runs the operation to its end.
  template <typename T>
  T finish(QCoro::Task<T> task) {
    auto out = begin(std::move(task));
    EXPECT_TRUE(test_support::runUntil(*clock, [&] { return out->done; }, 10min));
    if (!out->error.empty()) throw std::runtime_error(out->error);
    return *out->value;
  }

  void finish(QCoro::Task<void> task) {
    auto out = begin(std::move(task));
    EXPECT_TRUE(test_support::runUntil(*clock, [&] { return out->done; }, 10min));
  }

  std::shared_ptr<FilterWire> filter;
  // The wire testWireChoice 1 gives: another pedal of the same kind.
  std::shared_ptr<FilterWire> other;
};

}  // namespace zumbralo::testing
