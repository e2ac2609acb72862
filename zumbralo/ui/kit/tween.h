// A value that eases toward a target on the Clock, one step per frame: the kit's implicit
// animations (the switch's knob and fill, the dropdown's arrow, a dialog's fade). A new target
// starts from wherever the value stands, so a change mid-way never jumps.
//   Tween knob(160ms, cubicCurve(0.4, 0.15, 0.3, 1.0));
//   knob.onTick([this] { update(); });
//   knob.animateTo(on ? 1 : 0, ClockScope::of(this));
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "zumbralo/runtime/animation.h"

namespace zumbralo {

using Curve = std::function<double(double)>;

// The cubic Bézier easing curve from (0, 0) to (1, 1) through control points (a, b) and (c, d).
Curve cubicCurve(double a, double b, double c, double d);

class Tween {
 public:
  // A curve left empty is straight.
  explicit Tween(Millis duration, Curve curve = {}, double value = 0);
  Tween(const Tween&) = delete;
  Tween& operator=(const Tween&) = delete;

  // Runs from the current value to `target` on `clock`; nothing when already heading there.
  void animateTo(double target, std::shared_ptr<Clock> clock);
  // Stands at `value` at once.
  void jumpTo(double value);

  double value() const;
  double target() const { return to_; }
  bool isAnimating() const { return animation_ && animation_->isAnimating(); }

  // Called on every frame while it runs.
  void onTick(std::function<void()> fn) { onTick_ = std::move(fn); }
  // Called once an animation reaches its target; may destroy the tween's owner.
  void onDone(std::function<void()> fn) { onDone_ = std::move(fn); }

 private:
  Millis duration_;
  Curve curve_;
  double from_ = 0;
  double to_ = 0;
  std::unique_ptr<Animation> animation_;
  // The animation replaced last, kept until the next one: it may still be running its callback.
  std::unique_ptr<Animation> retired_;
  std::function<void()> onTick_;
  std::function<void()> onDone_;
};

}  // namespace zumbralo
