/*
 * Scrolls a list by itself while a dragged pointer is held near its edge, and lets a row carry
 * another widget. update() turns the pointer's place into a speed and starts one timer, step()
 * moves the list at each tick, and stop() ends the run.
 */
#include "zumbralo/ui/presets/presets_seams.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

QorReorderScroller::QorReorderScroller(KitScrollView* controller, QString listKey)
    : controller_(controller), listKey_(std::move(listKey)) {}

QorReorderScroller::~QorReorderScroller() = default;

void QorReorderScroller::update(QPointF pointer) {
  if (!controller_ || controller_->height() <= 0) return;
  const double y = controller_->mapFromGlobal(pointer).y();
  speed_ = qorReorderScrollSpeed(y, controller_->height());
  if (speed_ == 0) {
    stop();
    return;
  }
  if (timer_) return;  // the running timer takes the new speed at its next tick
  // The position is read from the list once a run: at 0.4 px a tick, reading the rounded offset
  // back would leave the list where it is.
  position_ = controller_->offset();
  clock_ = ClockScope::of(controller_);
  timer_ = std::make_unique<Timer>(*clock_);
  timer_->startPeriodic(tick, [this] { step(); });
}

void QorReorderScroller::step() {
  if (!controller_) return stop();
  position_ = std::clamp(position_ + speed_, 0.0, static_cast<double>(controller_->maxOffset()));
  controller_->setOffset(static_cast<int>(std::lround(position_)));
}

void QorReorderScroller::stop() {
  ++stops_;
  speed_ = 0;
  timer_.reset();
}

QorReorderRow::QorReorderRow(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  if (params_.child) holdChild(this, params_.child);
}

void QorReorderRow::setParams(Params params) {
  // This row already holds its child, so one in the new values is ignored.
  params.child = params_.child;
  params_ = std::move(params);
}

}  // namespace zumbralo
