// A value that runs from 0 to 1 over a duration on the Clock, one step per frame: the views'
// animations, so that a test moves them with a VirtualClock like every other timer.
//   Animation show(clock, 2610ms);
//   show.onTick([this] { update(); });
//   show.onCompleted([this] { leave(); });   // may destroy the animation's owner
//   show.forward();
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

class Animation {
 public:
  enum class Status { dismissed, forward, completed };
  static constexpr Millis frameInterval{16};

  Animation(std::shared_ptr<Clock> clock, Millis duration);
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  Millis duration() const { return duration_; }
  void setDuration(Millis duration) { duration_ = duration; }

  // Runs from the current value to 1 (nothing when already complete).
  void forward();
  // Stops where it is; the value stays.
  void stop();

  // 0..1.
  double value() const { return value_; }
  Status status() const { return status_; }
  bool isAnimating() const { return status_ == Status::forward; }

  // Called on every frame while it runs, the last time with the value 1.
  void onTick(std::function<void()> fn) { onTick_ = std::move(fn); }
  // Called once the value reaches 1, after the last tick.
  void onCompleted(std::function<void()> fn) { onCompleted_ = std::move(fn); }

 private:
  void frame();

  std::shared_ptr<Clock> clock_;
  Millis duration_;
  Timer frames_;
  Millis startedAt_{0};
  double startValue_ = 0;
  double value_ = 0;
  Status status_ = Status::dismissed;
  std::function<void()> onTick_;
  std::function<void()> onCompleted_;
  Liveness liveness_;
};

// The easing curves of the views' animations (cubic Béziers through (0, 0) and (1, 1)).
namespace curves {
double easeInOut(double t);  // control points (0.42, 0) and (0.58, 1)
double easeOut(double t);    // control points (0, 0) and (0.58, 1)
}  // namespace curves

}  // namespace zumbralo
