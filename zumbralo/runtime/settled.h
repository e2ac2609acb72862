// The outcome of a task as a value: its result, or the error it ended with. Awaited through
// whileAlive, an error too is seen only while the owner stands (whileAlive lets an error of the
// awaited task pass at once, owner or not):
//   const Settled<Reply> got = co_await whileAlive(life, settled(wire->exclusive(...)));
//   if (got.error) log(errorText(got.error));   // reached only while the owner stands
// Main thread only.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <QCoroTask>

namespace zumbralo {

template <typename T>
struct Settled {
  std::optional<T> value;
  std::exception_ptr error;

  // The value, or the error thrown again.
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <typename T>
[[nodiscard]] QCoro::Task<Settled<T>> settled(QCoro::Task<T> task) {
  Settled<T> out;
  try {
    out.value.emplace(co_await std::move(task));
  } catch (...) {
    out.error = std::current_exception();
  }
  co_return out;
}

}  // namespace zumbralo
