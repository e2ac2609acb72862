// What became of a task a test started and left running on the virtual clock: its value or
// error, and the clock's time when it ended.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <QCoroTask>

#include "zumbralo/runtime/clock.h"

namespace zumbralo::test_support {

template <typename T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
  std::string error;
  Millis at{-1};
};

template <>
struct Outcome<void> {
  bool done = false;
  std::string error;
  Millis at{-1};
};

template <typename T>
QCoro::Task<void> track(QCoro::Task<T> task, Clock& clock, std::shared_ptr<Outcome<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
    } else {
      out->value.emplace(co_await std::move(task));
    }
  } catch (const std::exception& e) {
    out->error = e.what();
  }
  out->at = clock.now();
  out->done = true;
}

}  // namespace zumbralo::test_support
