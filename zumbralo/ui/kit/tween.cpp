/*
 * Moves a number towards a target over a fixed duration: animateTo() starts a clocked animation,
 * and value() maps its progress through the curve onto from_ to to_.
 */
#include "zumbralo/ui/kit/tween.h"

#include <cmath>

namespace zumbralo {

Curve cubicCurve(double a, double b, double c, double d) {
  return [a, b, c, d](double t) {
    auto at = [](double p1, double p2, double m) {
      return 3 * p1 * (1 - m) * (1 - m) * m + 3 * p2 * (1 - m) * m * m + m * m * m;
    };
    if (t <= 0) return 0.0;
    if (t >= 1) return 1.0;
    // x(m) rises monotonically for control points inside 0..1: bisect for the m of x = t.
    double lo = 0, hi = 1, mid = t;
    // Each pass halves the interval, so 40 passes bound the search even if the tolerance is not
    // met.
    for (int i = 0; i < 40; ++i) {
      mid = (lo + hi) / 2;
      const double x = at(a, c, mid);
      if (std::abs(x - t) < 1e-6) break;
      (x < t ? lo : hi) = mid;
    }
    return at(b, d, mid);
  };
}

Tween::Tween(Millis duration, Curve curve, double value)
    : duration_(duration), curve_(std::move(curve)), from_(value), to_(value) {}

double Tween::value() const {
  if (!animation_) return to_;
  const double t = animation_->value();
  return from_ + (to_ - from_) * (curve_ ? curve_(t) : t);
}

void Tween::animateTo(double target, std::shared_ptr<Clock> clock) {
  if (target == to_) return;
  // Read before to_ changes, so a retarget starts where the value stands: caught at 4 on the way
  // to 10, a move to 20 runs from 4.
  from_ = value();
  to_ = target;
  // Kept rather than destroyed, since this call may come from a callback of the old animation.
  retired_ = std::move(animation_);
  if (retired_) retired_->stop();
  animation_ = std::make_unique<Animation>(std::move(clock), duration_);
  animation_->onTick([this] {
    if (onTick_) onTick_();
  });
  animation_->onCompleted([this] {
    if (onDone_) onDone_();
  });
  animation_->forward();
}

void Tween::jumpTo(double value) {
  retired_ = std::move(animation_);
  if (retired_) retired_->stop();
  from_ = to_ = value;
}

}  // namespace zumbralo
