// The custom firmware's link as sessions see it: inbound app messages, sending one frame, and
// exclusive use of the link for one exchange. Implemented over the device service and by the
// virtual pedal; the session and everything above it deal only with this interface.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <QCoroTask>

#include "zumbralo/device/link_health.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo {

class QorWire {
 public:
  virtual ~QorWire() = default;

  // Every inbound app message, in arrival order, to every listener; a listener sees only what
  // arrives after it subscribed.
  virtual Broadcast<Bytes>& messages() = 0;

  // Hands one frame text to the link and completes when the link has taken it. Fails with the
  // link's back-off error when the link refuses to send, or with the transport's error.
  virtual QCoro::Task<void> sendFrame(std::string frame) = 0;

  // The same, for a sender that may give up: once `ticket` is withdrawn, a frame the link has not
  // taken yet (held back, queued) fails with LinkSendWithdrawn and never reaches the pedal. A
  // wire that takes every frame at once ignores the ticket.
  virtual QCoro::Task<void> sendWithdrawable(std::string frame, LinkHoldTicket ticket) {
    (void)ticket;
    co_await sendFrame(std::move(frame));
  }

  // Completes once no frame sent before can still draw a reply that would pass for a reply to
  // `frame` (or when that takes too long to wait for): an acknowledgement, when `frame` is one
  // that the pedal acknowledges; the reply of an earlier read of the same command, when `frame`
  // is a read. A frame whose reply decides an outcome goes after it. At once on a wire that
  // never leaves a reply owed.
  virtual QCoro::Task<void> whenRepliesSettled(std::string frame) {
    (void)frame;
    co_return;
  }

  // Called while an acknowledgement (14 08 …) or the reply of a read is delivered to the
  // listeners of `messages`: whether nothing but `frame` can have drawn it. Always true on a
  // wire whose replies cannot be late, doubled or another sender's.
  virtual bool replyAnswers(const std::string& frame) const {
    (void)frame;
    return true;
  }

  // True only when the wire is the virtual pedal itself.
  virtual bool isMock() const = 0;

  // Runs fn(args...) while no other exclusive section of this wire runs; sections run one after
  // the other in the order they were asked for. Yields fn's result; an error of fn reaches only
  // this caller. fn is a coroutine function, so it takes what it needs as arguments.
  template <typename F, typename... Args>
  std::invoke_result_t<F&, Args&...> exclusive(F fn, Args... args) {
    using T = typename std::invoke_result_t<F&, Args&...>::value_type;
    // The sections are named locals: GCC 12 destroys a lambda made inside the co_await
    // expression twice, which frees every argument the section holds twice.
    if constexpr (std::is_void_v<T>) {
      std::function<QCoro::Task<void>()> section = [fn = std::move(fn), ... args = std::move(args)]() mutable {
        return fn(args...);
      };
      co_await runExclusive(std::move(section));
    } else {
      std::optional<T> result;
      std::function<QCoro::Task<void>()> section = [fn = std::move(fn), ... args = std::move(args),
                                                    out = &result]() mutable { return storeInto(fn(args...), out); };
      co_await runExclusive(std::move(section));
      co_return std::move(*result);
    }
  }

 protected:
  // Runs `section` once, to its end, under the wire's exclusion, and propagates what it throws.
  virtual QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) = 0;

  // A wire's exclusion kept as a chain of sections: `section` runs once every section queued on
  // `tail` before it has ended, and what it throws reaches only its caller. `tail` is read and
  // replaced before the first wait, so its owner may go while the section waits or runs.
  static QCoro::Task<void> runInTurn(Completer<void>& tail, std::function<QCoro::Task<void>()> section) {
    const Completer<void> previous = tail;
    Completer<void> mine;
    tail = mine;
    co_await previous;
    std::exception_ptr error;
    try {
      co_await section();
    } catch (...) {
      error = std::current_exception();
    }
    mine.complete();
    if (error) std::rethrow_exception(error);
  }

 private:
  template <typename T>
  static QCoro::Task<void> storeInto(QCoro::Task<T> task, std::optional<T>* out) {
    out->emplace(co_await std::move(task));
  }
};

}  // namespace zumbralo
