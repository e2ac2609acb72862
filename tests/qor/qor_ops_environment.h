// The environment of the operations-batch tests: a virtual clock, the scripted wire with the
// slot-keeping pedal on it, the batch's log, and a batch over a USB-timed session.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/qor_test_bytes.h"
#include "tests/qor/scripted_qor_wire.h"
#include "tests/qor/slot_keeping_pedal.h"
#include "zumbralo/qor/qor_ops.h"

namespace zumbralo::testing {

using namespace std::chrono_literals;

inline Bytes cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Draws the given values in turn, over and over.
inline QorRandom drawing(std::vector<int> values) {
  auto next = std::make_shared<std::size_t>(0);
  return [values = std::move(values), next](int) { return values[(*next)++ % values.size()]; };
}

class QorOpsEnvironment : public ::testing::Test {
 protected:
  QorOpsEnvironment() { pedal.info = QorInfo{1, "Qor1.0", 0x1, 30, {}, 0}; }

  // A batch with the USB link's times; the temporary names it draws are "~tmpAB".
  std::unique_ptr<QorOps> makeOps(QorRandom random = drawing({0, 1})) {
    auto logger = [this](const std::string& line) { log.push_back(line); };
    QorOpsOptions options;
    options.log = logger;
    options.timing = QorLinkTiming::usb();
    options.random = std::move(random);
    return std::make_unique<QorOps>(QorSession::forLink(wire, clock, QorLinkTiming::usb(), logger), clock, options);
  }

  // Runs the task to its end (at most `limit` of virtual time) and gives its value.
  template <typename T>
  T run(QCoro::Task<T> task, Millis limit = 120s) {
    auto out = start(clock, std::move(task));
    clock->advance(limit);
    EXPECT_TRUE(out->done) << "the operation did not end within " << limit.count() << " ms";
    if (!out->error.empty()) throw std::runtime_error(out->error);
    finishedAt = out->at;
    return std::move(*out->value);
  }

  // The times at which the link took frame 0 of the messages that begin with these bytes.
  std::vector<Millis> sentAt(const Bytes& prefix) const {
    std::vector<Millis> times;
    for (const auto& s : wire->sent) {
      const Bytes& p = s.fragment.payload;
      if (s.fragment.index == 0 && p.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), p.begin())) {
        times.push_back(s.at);
      }
    }
    return times;
  }

  // The log lines that do not come from the session (which indents its own).
  std::vector<std::string> opsLines() const {
    std::vector<std::string> lines;
    for (const auto& l : log) {
      if (!l.starts_with("  ")) lines.push_back(l);
    }
    return lines;
  }

  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  void TearDown() override {
    EXPECT_EQ(wire->messages().listenerCount(), 0u) << "an inbox was left on the wire";
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<ScriptedQorWire> wire = std::make_shared<ScriptedQorWire>(clock);
  SlotKeepingPedal pedal{clock, wire};
  std::vector<std::string> log;
  Millis finishedAt{-1};
};

}  // namespace zumbralo::testing
