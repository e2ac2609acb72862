// A silent spell of the fake pedal that begins when a later pass of a transfer begins (the scenes
// pass of a backup or of a restore), drawn per transfer: the line's spells otherwise fall within
// the first 1.5 s, in the record pass.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "tests/device/soak_support.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo::soak {

class PassSpell {
 public:
  // A spell of 300 ms to 4 s with `percent` chance, for the next transfer; true when drawn.
  bool draw(Draws& draws, int percent) {
    clear();
    if (draws.chance(percent)) lasting_ = draws.between(300ms, 4000ms);
    return lasting_.has_value();
  }
  // The pass begins: the pedal goes silent now, once per transfer.
  void start(FakePedal& pedal, Clock& clock) {
    if (!lasting_ || !timers_.empty()) return;
    pedal.silent = true;
    silenced_ = &pedal;
    timers_.push_back(std::make_unique<Timer>(clock));
    timers_.back()->start(*lasting_, [&pedal] { pedal.silent = false; });
  }
  // No spell any more: a pedal still silent speaks again.
  void clear() {
    timers_.clear();
    lasting_.reset();
    if (silenced_) silenced_->silent = false;
    silenced_ = nullptr;
  }

 private:
  std::optional<Millis> lasting_;
  std::vector<std::unique_ptr<Timer>> timers_;
  FakePedal* silenced_ = nullptr;
};

}  // namespace zumbralo::soak
