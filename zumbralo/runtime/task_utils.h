// Work that nobody awaits, and the tokens that tell such work whether its owner is still there.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <QCoroTask>

namespace zumbralo {

// Receives what a detached task threw: what the work was, and the error's text.
using DetachedErrorReporter = std::function<void(const std::string& what, const std::string& error)>;

// Replaces the reporter (the default writes a warning to the log); returns the previous one.
DetachedErrorReporter setDetachedErrorReporter(DetachedErrorReporter reporter);

// Reports an error that has nobody to go to, through the same reporter as detach(): what a
// listener, a clean-up, or a callback from Qt or RtMidi threw. Never throws.
void reportError(const std::string& what, std::exception_ptr error) noexcept;

// Runs `fn` and reports what it throws instead of letting it go on. Every place where Qt or
// RtMidi calls our code goes through this: an exception must not cross their event loops or
// threads.
template <typename F>
void reportingErrors(const char* what, F&& fn) noexcept {
  try {
    std::forward<F>(fn)();
  } catch (...) {
    reportError(what, std::current_exception());
  }
}

// Runs `task` to its end without anyone awaiting it. Anything it throws is reported, never
// propagated, so a fire-and-forget edit or poll cannot end the program.
void detach(QCoro::Task<void> task, std::string what = "background work");

template <typename T>
void detach(QCoro::Task<T> task, std::string what = "background work") {
  detach([](QCoro::Task<T> t) -> QCoro::Task<void> { (void)co_await std::move(t); }(std::move(task)),
         std::move(what));
}

class LiveToken;

// A member of an object whose asynchronous work must stop once the object is gone: work holds
// a token, and checks it after every co_await before touching the object.
class Liveness {
 public:
  Liveness() : alive_(std::make_shared<char>(0)) {}
  Liveness(const Liveness&) = delete;
  Liveness& operator=(const Liveness&) = delete;
  // Ends every token now (for owners that are disposed before they are destroyed).
  void expire() { alive_.reset(); }
  LiveToken token() const;

 private:
  std::shared_ptr<char> alive_;
};

class LiveToken {
 public:
  LiveToken() = default;
  bool alive() const { return !weak_.expired(); }
  explicit operator bool() const { return alive(); }

 private:
  friend class Liveness;
  explicit LiveToken(std::weak_ptr<char> w) : weak_(std::move(w)) {}
  std::weak_ptr<char> weak_;
};

inline LiveToken Liveness::token() const { return LiveToken(alive_); }

}  // namespace zumbralo
