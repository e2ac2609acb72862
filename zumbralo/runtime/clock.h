// The one source of time for all logic: "now", sleeps, timers and time-outs.
// The application owns a RealClock on the Qt event loop; tests own a VirtualClock and move
// time with advance(), so a three-minute time-out is tested in microseconds.
#pragma once

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <QCoroTask>

#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

using Millis = std::chrono::milliseconds;
using Micros = std::chrono::microseconds;
using TimerId = std::uint64_t;

class Clock {
 public:
  virtual ~Clock() = default;

  // Monotonic time since the clock's own epoch.
  virtual Millis now() const = 0;
  // The same time, as finely as the clock measures it: for stopwatches that time round trips
  // shorter than a millisecond. A clock that counts only milliseconds gives those.
  virtual Micros nowMicros() const { return now(); }

  // Runs `fn` once, no earlier than `delay` from now; never synchronously inside this call.
  // The returned id cancels it; ids are never reused, so cancelling a fired timer is harmless.
  virtual TimerId schedule(Millis delay, std::function<void()> fn) = 0;
  virtual void cancel(TimerId id) = 0;

  class SleepAwaiter {
   public:
    SleepAwaiter(Clock& clock, Millis delay) : clock_(clock), delay_(delay) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      clock_.schedule(delay_, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}

   private:
    Clock& clock_;
    Millis delay_;
  };

  // `co_await clock.sleep(500ms)` resumes the coroutine from the clock's timer.
  SleepAwaiter sleep(Millis delay) { return SleepAwaiter(*this, delay); }
};

// Time on the Qt event loop (QTimer and QElapsedTimer). Any delay a Millis holds is kept, however
// long; what a callback throws is reported (see reportingErrors), as Qt is the caller.
class RealClock final : public Clock {
 public:
  RealClock();
  ~RealClock() override;
  Millis now() const override;
  Micros nowMicros() const override;
  TimerId schedule(Millis delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Time that moves only when a test says so. advance() fires every due timer in time order
// (ties in scheduling order), setting now() to each timer's due time before it fires, so a
// coroutine resumed by a timer sees the time it asked for.
class VirtualClock final : public Clock {
 public:
  Millis now() const override { return now_; }
  TimerId schedule(Millis delay, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  void advance(Millis by);
  // Fires what is due right now (zero-delay timers) without moving time.
  void flush() { advance(Millis(0)); }
  std::size_t pendingTimers() const { return timers_.size(); }
  // When the next timer is due; none while no timer is pending.
  std::optional<Millis> nextDue() const;
  // Jumps from due timer to due timer until none is left (true). False when a timer is still
  // pending once `limit` has passed (time then stands at now + limit): a periodic timer that
  // nobody stopped, or one due later than anything the test waits for. After a test has
  // destroyed every owner of timers, a false here names a timer that outlived its owner.
  bool runUntilIdle(Millis limit);

 private:
  Millis now_{0};
  TimerId nextId_ = 1;
  // Ordered by (due time, id): the id breaks ties in scheduling order.
  std::map<std::pair<Millis, TimerId>, std::function<void()>> timers_;
  std::map<TimerId, Millis> dueById_;
};

// An owned timer: one-shot, periodic or restartable. Destroying it stops it; its callback may
// destroy the timer itself. Its owner holds the clock (a shared_ptr member declared before the
// timer, or a local of the coroutine that owns both).
class Timer {
 public:
  explicit Timer(Clock& clock);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void start(Millis delay, std::function<void()> fn);          // one shot; restarts if running
  // First tick after one period; a period of zero or less is refused (std::invalid_argument).
  void startPeriodic(Millis period, std::function<void()> fn);
  void restart();  // the last start again, counted from now
  void stop();
  bool isActive() const;

 private:
  struct State;
  void arm();
  static void armState(const std::shared_ptr<State>& state, Clock& clock);
  Clock& clock_;
  std::shared_ptr<State> state_;
};

// The value of `awaitable`, or an empty optional when `timeout` passes first. The awaitable
// keeps running after a time-out; its late result is dropped. A void awaitable yields true
// when it finished in time.
template <typename Awaitable>
auto withTimeout(Clock& clock, Millis timeout, Awaitable&& awaitable);

namespace detail {

template <typename R, typename A>
QCoro::Task<void> raceInner(A awaitable, Completer<std::optional<R>> race) {
  try {
    if constexpr (std::is_void_v<AwaitResult<A>>) {
      co_await std::move(awaitable);
      race.complete(true);
    } else {
      race.complete(std::optional<R>(co_await std::move(awaitable)));
    }
  } catch (...) {
    race.completeError(std::current_exception());
  }
}

template <typename R, typename A>
QCoro::Task<std::optional<R>> raceTimeout(Clock& clock, Millis timeout, A awaitable) {
  Completer<std::optional<R>> race;
  const TimerId timer = clock.schedule(timeout, [race]() mutable { race.complete(std::nullopt); });
  raceInner<R>(std::move(awaitable), race);
  auto result = co_await race;
  clock.cancel(timer);
  co_return result;
}

}  // namespace detail

template <typename Awaitable>
auto withTimeout(Clock& clock, Millis timeout, Awaitable&& awaitable) {
  using A = std::decay_t<Awaitable>;
  using R0 = detail::AwaitResult<A>;
  using R = std::conditional_t<std::is_void_v<R0>, bool, R0>;
  return detail::raceTimeout<R, A>(clock, timeout, A(std::forward<Awaitable>(awaitable)));
}

}  // namespace zumbralo
