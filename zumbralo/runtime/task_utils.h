// Work that nobody awaits, and the tokens that tell such work whether its owner is still there.
//
// Liveness / LiveToken: work that may outlive its owner. The owner's last member is a Liveness,
// so it expires first; a destructor that can resume waiters calls expire() first. The work takes
// a token before its first co_await and awaits through it:
//   co_await whileAlive(liveness_.token(), clock_->sleep(1s));
//   refresh();   // reached only while the owner stands
// When the owner died during the await, whileAlive ends the coroutine with OwnerGone (or the
// error it is given). OwnerGone is no failure: detach() drops it, and each public operation's
// wrapper (endsQuietly) turns it into the operation's quiet answer, so it is caught nowhere
// else; a catch (...) between the await and the wrapper lets it pass. Main thread only.
// whileShown is the same for a flow that belongs to a view: the view's QPointer is its token.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <QCoroTask>
#include <QPointer>

namespace zumbralo {

namespace detail {

template <typename A>
using AwaitResult = QCoro::detail::awaitable_return_type_t<std::decay_t<A>>;

}  // namespace detail

// Thrown by whileAlive when the owner of the work died while it waited. Deliberately no
// std::exception: a handler for failures must not mistake it for one.
struct OwnerGone {};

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
  [[nodiscard]] LiveToken token() const;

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

namespace detail {

template <typename Stands, typename A, typename Gone>
auto whileStanding(Stands stands, A awaitable, Gone gone) -> QCoro::Task<AwaitResult<A>> {
  using R = AwaitResult<A>;
  if constexpr (std::is_void_v<R>) {
    co_await std::move(awaitable);
    if (!stands()) throw gone;
  } else {
    R value = co_await std::move(awaitable);
    if (!stands()) throw gone;
    co_return R(std::move(value));
  }
}

}  // namespace detail

// The result of `awaitable`, reached only while `alive` still stands; otherwise the coroutine
// ends with `gone` (OwnerGone unless the layer has its own error for a closed owner). What the
// awaitable throws passes unchanged.
template <typename A, typename Gone = OwnerGone>
[[nodiscard]] auto whileAlive(LiveToken alive, A awaitable, Gone gone = {}) -> QCoro::Task<detail::AwaitResult<A>> {
  return detail::whileStanding([alive] { return alive.alive(); }, std::move(awaitable), std::move(gone));
}

// The result of `awaitable`, reached only while the view `shown` still exists; otherwise the flow
// ends with `gone`, as whileAlive does for its owner. A view flow takes the pointer before its
// first await and goes on touching the view only through awaits like this one.
template <typename V, typename A, typename Gone = OwnerGone>
[[nodiscard]] auto whileShown(QPointer<V> shown, A awaitable, Gone gone = {}) -> QCoro::Task<detail::AwaitResult<A>> {
  return detail::whileStanding([shown] { return !shown.isNull(); }, std::move(awaitable), std::move(gone));
}

// The public face of an operation that may outlive its owner: the operation's answer, or
// `ifGone` when it ended because its owner died.
template <typename T>
[[nodiscard]] QCoro::Task<T> endsQuietly(QCoro::Task<T> work, T ifGone) {
  try {
    co_return T(co_await std::move(work));
  } catch (const OwnerGone&) {
  }
  co_return T(std::move(ifGone));
}

[[nodiscard]] QCoro::Task<void> endsQuietly(QCoro::Task<void> work);

}  // namespace zumbralo
