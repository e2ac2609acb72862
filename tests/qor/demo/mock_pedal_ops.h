// The operations batch over a USB-timed session on a virtual pedal in virtual time, as the
// controller builds it.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/qor/demo/mock_pedal_harness.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/qor/qor_session.h"

namespace zumbralo::testing {

// A batch over a USB-timed session on the variant's pedal, as the controller builds it.
class OpsOnMockPedal {
 public:
  // `adjust` changes the pedal before the session starts, e.g. takes a feature from its info.
  explicit OpsOnMockPedal(QorMockVariant variant, const std::function<void(MockQorPedal&)>& adjust = {})
      : h(variant) {
    if (adjust) adjust(*h.pedal);
    auto logger = [this](const std::string& line) { log.push_back(line); };
    QorOpsOptions options;
    options.log = logger;
    options.timing = QorLinkTiming::usb();
    // Temporary names come out as "~tmpAA".
    options.random = [](int) { return 0; };
    ops = std::make_unique<QorOps>(QorSession::forLink(h.pedal, h.clock, QorLinkTiming::usb(), logger), h.clock,
                                   options);
    // The controller lets no upload settle on the virtual pedal.
    ops->uploadSettle = Millis{0};
  }

  // Runs the task to its end and gives its value and how long it took.
  template <typename T>
  std::pair<T, Millis> run(QCoro::Task<T> task) {
    const Millis began = h.clock->now();
    auto out = test_support::start(h.clock, std::move(task));
    h.clock->advance(60s);
    if (!out->done) throw std::runtime_error("the operation did not end within 60 s");
    if (!out->error.empty()) throw std::runtime_error(out->error);
    return {std::move(*out->value), out->at - began};
  }

  // Runs the task only until it ends, so that the pedal's clock stands where the task left it.
  template <typename T>
  T runNow(QCoro::Task<T> task) {
    auto out = test_support::start(h.clock, std::move(task));
    for (int ms = 0; ms < 60000 && !out->done; ++ms) h.clock->advance(1ms);
    if (!out->done) throw std::runtime_error("the operation did not end within 60 s");
    if (!out->error.empty()) throw std::runtime_error(out->error);
    return std::move(*out->value);
  }

  bool logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }

  PedalHarness h;
  std::vector<std::string> log;
  std::unique_ptr<QorOps> ops;
};

}  // namespace zumbralo::testing
