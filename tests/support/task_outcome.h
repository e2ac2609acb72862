// What became of a task a test started and left running on the virtual clock: its value or
// error, and the clock's time when it ended.
//   auto out = start(sharedClock, service->connect());
//   clock.advance(1s);
//   ASSERT_TRUE(out->done);
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <QCoroTask>

#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo::test_support {

// How a task ended, whatever its value.
struct Ending {
  bool done = false;
  std::string error;             // what the task threw, in words; empty when it threw nothing
  std::exception_ptr exception;  // and the exception itself, for its type
  Millis at{-1};                 // the clock's time when it ended (-1 without a clock)

  // The exception the task ended with, when it is an E.
  template <typename E>
  std::optional<E> errorAs() const {
    if (!exception) return std::nullopt;
    try {
      std::rethrow_exception(exception);
    } catch (const E& e) {
      return e;
    } catch (...) {
    }
    return std::nullopt;
  }
};

template <typename T>
struct Outcome : Ending {
  std::optional<T> value;
};

template <>
struct Outcome<void> : Ending {};

// The clock is held, so a task that ends after the test dropped its clock still reads a live one.
template <typename T>
QCoro::Task<void> track(QCoro::Task<T> task, std::shared_ptr<const Clock> clock, std::shared_ptr<Outcome<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      out->value.emplace(co_await std::move(task));
    }
  } catch (const std::exception& e) {
    out->error = e.what();
    out->exception = std::current_exception();
  }
  if (clock) out->at = clock->now();
  out->done = true;
}

// Starts `task` and leaves it running; the outcome fills in when it ends.
template <typename T>
std::shared_ptr<Outcome<T>> start(std::shared_ptr<const Clock> clock, QCoro::Task<T> task) {
  auto out = std::make_shared<Outcome<T>>();
  detach(track<T>(std::move(task), std::move(clock), out));
  return out;
}

// For tests whose tasks end without a clock's time to note.
template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
  return start<T>(nullptr, std::move(task));
}

}  // namespace zumbralo::test_support
