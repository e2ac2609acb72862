// A stand-in the panels' tests and pictures put in place of the tuner controller: it publishes the
// test's state and records what the views ask of it, answering every write at once.
#pragma once

#include <string>
#include <vector>

#include "zumbralo/state/qor/qor_tuner_state.h"

namespace zumbralo::test {

class RecordingTuner final : public QorTunerController {
 public:
  QorTunerState build(Ref&) override { return QorTunerState{}; }
  void publish(QorTunerState state) { setState(std::move(state)); }
  QCoro::Task<void> openView() override {
    calls.push_back("openView");
    co_return;
  }
  QCoro::Task<void> closeView(bool closePedal) override {
    calls.push_back(closePedal ? "closeView(pedal)" : "closeView(view only)");
    co_return;
  }
  void viewGone() override { calls.push_back("viewGone"); }
  QCoro::Task<QorOpResult> close() override {
    calls.push_back("close");
    co_return closeResult;
  }
  QCoro::Task<QorOpResult> setA4(int hz) override {
    calls.push_back("setA4 " + std::to_string(hz));
    co_return QorOpResult{true, "A4", std::nullopt, QorOpCode::done};
  }
  QCoro::Task<QorOpResult> setBypass(bool bypass) override {
    calls.push_back(bypass ? "bypass" : "mute");
    co_return QorOpResult{true, "Output", std::nullopt, QorOpCode::done};
  }

  std::vector<std::string> calls;
  QorOpResult closeResult{true, "Tuner closed", std::nullopt, QorOpCode::done};
};

}  // namespace zumbralo::test
