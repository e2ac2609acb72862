#include "zumbralo/runtime/animation.h"

#include <algorithm>
#include <cmath>

namespace zumbralo {

Animation::Animation(std::shared_ptr<Clock> clock, Millis duration)
    : clock_(std::move(clock)), duration_(duration), frames_(*clock_) {}

void Animation::forward() {
  if (status_ == Status::forward || value_ >= 1.0) return;
  status_ = Status::forward;
  startedAt_ = clock_->now();
  startValue_ = value_;
  frames_.startPeriodic(frameInterval, [this] { frame(); });
}

void Animation::stop() {
  frames_.stop();
  if (status_ == Status::forward) status_ = value_ >= 1.0 ? Status::completed : Status::dismissed;
}

void Animation::frame() {
  const double elapsed = static_cast<double>((clock_->now() - startedAt_).count());
  const double span = static_cast<double>(duration_.count());
  value_ = span <= 0 ? 1.0 : std::min(1.0, startValue_ + elapsed / span);
  const bool done = value_ >= 1.0;
  if (done) {
    frames_.stop();
    status_ = Status::completed;
  }
  // Either callback may destroy this animation with its owner.
  const LiveToken alive = liveness_.token();
  if (onTick_) onTick_();
  if (done && alive && onCompleted_) onCompleted_();
}

namespace curves {
namespace {

// A cubic Bézier from (0, 0) to (1, 1) with control points (a, b) and (c, d), solved for x by
// bisection to a thousandth, as easing curves are commonly evaluated.
double cubic(double a, double b, double c, double d, double t) {
  auto at = [](double p1, double p2, double m) {
    return 3 * p1 * (1 - m) * (1 - m) * m + 3 * p2 * (1 - m) * m * m + m * m * m;
  };
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  double lo = 0, hi = 1;
  for (;;) {
    const double mid = (lo + hi) / 2;
    const double x = at(a, c, mid);
    if (std::abs(t - x) < 0.001) return at(b, d, mid);
    if (x < t) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
}

}  // namespace

double easeInOut(double t) { return cubic(0.42, 0.0, 0.58, 1.0, t); }
double easeOut(double t) { return cubic(0.0, 0.0, 0.58, 1.0, t); }

}  // namespace curves
}  // namespace zumbralo
