#include "zumbralo/runtime/clock.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

// ---- RealClock ----

struct RealClock::Impl {
  QElapsedTimer elapsed;
  QObject context;  // timers die with the clock
  TimerId nextId = 1;
  std::unordered_map<TimerId, QTimer*> timers;
};

RealClock::RealClock() : impl_(std::make_unique<Impl>()) { impl_->elapsed.start(); }

RealClock::~RealClock() = default;

Millis RealClock::now() const { return Millis(impl_->elapsed.elapsed()); }

Micros RealClock::nowMicros() const { return Micros(impl_->elapsed.nsecsElapsed() / 1000); }

namespace {

// When a timer scheduled now is due: never before now, and at the end of time rather than
// wrapping round for a delay as long as a Millis holds.
Millis dueAfter(Millis now, Millis delay) {
  if (delay <= Millis(0)) return now;
  return delay >= Millis::max() - now ? Millis::max() : now + delay;
}

// A QTimer counts in an int of milliseconds (some 24 days); a longer delay runs in steps.
int qtInterval(Millis remaining) {
  return static_cast<int>(std::clamp<Millis::rep>(remaining.count(), 0, std::numeric_limits<int>::max()));
}

}  // namespace

TimerId RealClock::schedule(Millis delay, std::function<void()> fn) {
  const TimerId id = impl_->nextId++;
  auto* timer = new QTimer(&impl_->context);
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  Impl* impl = impl_.get();
  const Millis due = dueAfter(now(), delay);
  QObject::connect(timer, &QTimer::timeout, timer, [this, impl, id, timer, due, fn = std::move(fn)]() mutable {
    if (const Millis left = due - now(); left > Millis(0)) {
      timer->start(qtInterval(left));
      return;
    }
    impl->timers.erase(id);
    timer->deleteLater();
    // Moved out first: the callback may destroy this clock, and with it this connection. Qt
    // calls us here, so what the callback throws is reported, never thrown through the loop.
    const std::function<void()> call = std::move(fn);
    reportingErrors("clock timer", call);
  });
  impl_->timers.emplace(id, timer);
  timer->start(qtInterval(due - now()));
  return id;
}

void RealClock::cancel(TimerId id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  it->second->stop();
  it->second->deleteLater();
  impl_->timers.erase(it);
}

// ---- VirtualClock ----

TimerId VirtualClock::schedule(Millis delay, std::function<void()> fn) {
  const TimerId id = nextId_++;
  const Millis due = dueAfter(now_, delay);
  timers_.emplace(std::make_pair(due, id), std::move(fn));
  dueById_.emplace(id, due);
  return id;
}

void VirtualClock::cancel(TimerId id) {
  auto it = dueById_.find(id);
  if (it == dueById_.end()) return;
  timers_.erase(std::make_pair(it->second, id));
  dueById_.erase(it);
}

void VirtualClock::advance(Millis by) {
  const Millis target = dueAfter(now_, by);
  // A fired timer may schedule more timers, due before the target: they fire in this call too.
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    auto node = timers_.extract(timers_.begin());
    dueById_.erase(node.key().second);
    now_ = node.key().first;
    node.mapped()();
  }
  now_ = target;
}

std::optional<Millis> VirtualClock::nextDue() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.first;
}

bool VirtualClock::runUntilIdle(Millis limit) {
  const Millis end = dueAfter(now_, limit);
  while (const std::optional<Millis> due = nextDue()) {
    if (*due > end) {
      now_ = end;
      return false;
    }
    advance(*due - now_);
  }
  return true;
}

// ---- Timer ----

struct Timer::State {
  std::function<void()> fn;
  Millis interval{0};
  bool periodic = false;
  bool hasStart = false;
  TimerId pending = 0;
};

Timer::Timer(Clock& clock) : clock_(clock), state_(std::make_shared<State>()) {}

Timer::~Timer() { stop(); }

void Timer::start(Millis delay, std::function<void()> fn) {
  stop();
  state_->fn = std::move(fn);
  state_->interval = delay;
  state_->periodic = false;
  state_->hasStart = true;
  arm();
}

void Timer::startPeriodic(Millis period, std::function<void()> fn) {
  // A period of zero would be due again at once, for ever: VirtualClock::advance() would not
  // return, and the real clock would spin the event loop.
  if (period <= Millis(0)) throw std::invalid_argument("a periodic timer needs a period above zero");
  stop();
  state_->fn = std::move(fn);
  state_->interval = period;
  state_->periodic = true;
  state_->hasStart = true;
  arm();
}

void Timer::restart() {
  if (!state_->hasStart) return;
  stop();
  arm();
}

void Timer::stop() {
  if (state_->pending != 0) {
    clock_.cancel(state_->pending);
    state_->pending = 0;
  }
}

bool Timer::isActive() const { return state_->pending != 0; }

void Timer::arm() { armState(state_, clock_); }

void Timer::armState(const std::shared_ptr<State>& state, Clock& clock) {
  std::weak_ptr<State> weak = state;
  Clock* c = &clock;
  state->pending = clock.schedule(state->interval, [weak, c] {
    auto s = weak.lock();
    if (!s) return;
    s->pending = 0;
    auto fn = s->fn;  // the callback may destroy or restart the timer
    // A periodic tick arms the next one first, so stop() inside the callback cancels it.
    if (s->periodic) armState(s, *c);
    fn();
  });
}

}  // namespace zumbralo
