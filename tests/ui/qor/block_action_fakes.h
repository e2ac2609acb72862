// Stand-ins the editors' tests put in place of the custom firmware's controller and scenes: a
// controller whose footswitch assignment answers what the test scripts (and can be held until the
// test lets it finish), and a scenes controller that publishes the test's state and records the
// scene picks and on/off edits it gets.
#pragma once

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "zumbralo/runtime/completer.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_scenes.h"

namespace zumbralo::test {

class AssigningQorController final : public QorController {
 public:
  QCoro::Task<QorOpResult> assignFootswitch(int module, FootswitchAssignment target) override {
    assigned.emplace_back(module, target);
    if (hold) {
      Completer<void> held = *std::exchange(hold, std::nullopt);
      co_await held;
    }
    co_return QorOpResult(result);
  }

  QorOpResult result{true, "FS1 → DRV", std::nullopt, QorOpCode::done};
  // Completed by the test: the assignment answers then.
  std::optional<Completer<void>> hold;
  std::vector<std::pair<int, FootswitchAssignment>> assigned;
};

class RecordingScenes final : public QorScenesController {
 public:
  // Holds what the test publishes; reads nothing from a pedal.
  QorScenesState build(Ref&) override { return QorScenesState{}; }
  void publish(QorScenesState state) { setState(std::move(state)); }
  QCoro::Task<QorOpResult> select(int scene) override {
    selected.push_back(scene);
    co_return QorOpResult{true, "Scene", std::nullopt, QorOpCode::done};
  }
  void setOnOff(int block, int scene, std::optional<bool> on) override { onOffs.emplace_back(block, scene, on); }
  void setEnabled(int block, bool on) override { enables.emplace_back(block, on); }
  void clearOnOff(int block) override { cleared.push_back(block); }

  std::vector<int> selected;
  std::vector<std::tuple<int, int, std::optional<bool>>> onOffs;
  std::vector<std::pair<int, bool>> enables;
  std::vector<int> cleared;
};

}  // namespace zumbralo::test
