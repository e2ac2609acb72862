// A value that is completed once, by whoever holds the completer, and awaited by any number of
// coroutines. Copies share one state. Waiters resume synchronously inside complete(), in the
// order they started waiting; completions after the first are ignored.
#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zumbralo {

namespace detail {

struct CompleterCore {
  bool done = false;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  void resumeAll(const std::shared_ptr<CompleterCore>& keepAlive) {
    (void)keepAlive;  // a resumed waiter may drop the last completer
    auto waiting = std::move(waiters);
    waiters.clear();
    for (auto h : waiting) h.resume();
  }
};

}  // namespace detail

template <typename T>
class Completer {
  // Declared before the awaiter that names it: clang does not look ahead in the enclosing class
  // from a nested class's member declarations.
  struct State : detail::CompleterCore {
    std::optional<T> value;
  };

 public:
  Completer() : state_(std::make_shared<State>()) {}

  bool complete(T value) {
    if (state_->done) return false;
    state_->value.emplace(std::move(value));
    state_->done = true;
    auto keep = state_;
    keep->resumeAll(keep);
    return true;
  }

  bool completeError(std::exception_ptr error) {
    if (state_->done) return false;
    state_->error = std::move(error);
    state_->done = true;
    auto keep = state_;
    keep->resumeAll(keep);
    return true;
  }

  template <typename E>
  bool completeError(E error) {
    return completeError(std::make_exception_ptr(std::move(error)));
  }

  bool isCompleted() const { return state_->done; }

  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<typename Completer::State> s) : s_(std::move(s)) {}
    bool await_ready() const noexcept { return s_->done; }
    void await_suspend(std::coroutine_handle<> h) { s_->waiters.push_back(h); }
    T await_resume() const {
      if (s_->error) std::rethrow_exception(s_->error);
      return *s_->value;
    }

   private:
    std::shared_ptr<typename Completer::State> s_;
  };

  Awaiter operator co_await() const { return Awaiter(state_); }

 private:
  std::shared_ptr<State> state_;
};

template <>
class Completer<void> {
 public:
  Completer() : state_(std::make_shared<detail::CompleterCore>()) {}

  bool complete() {
    if (state_->done) return false;
    state_->done = true;
    auto keep = state_;
    keep->resumeAll(keep);
    return true;
  }

  bool completeError(std::exception_ptr error) {
    if (state_->done) return false;
    state_->error = std::move(error);
    state_->done = true;
    auto keep = state_;
    keep->resumeAll(keep);
    return true;
  }

  template <typename E>
  bool completeError(E error) {
    return completeError(std::make_exception_ptr(std::move(error)));
  }

  bool isCompleted() const { return state_->done; }

  class Awaiter {
   public:
    explicit Awaiter(std::shared_ptr<detail::CompleterCore> s) : s_(std::move(s)) {}
    bool await_ready() const noexcept { return s_->done; }
    void await_suspend(std::coroutine_handle<> h) { s_->waiters.push_back(h); }
    void await_resume() const {
      if (s_->error) std::rethrow_exception(s_->error);
    }

   private:
    std::shared_ptr<detail::CompleterCore> s_;
  };

  Awaiter operator co_await() const { return Awaiter(state_); }

 private:
  std::shared_ptr<detail::CompleterCore> state_;
};

}  // namespace zumbralo
