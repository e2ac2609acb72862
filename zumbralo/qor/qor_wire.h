// The custom firmware's link as sessions see it: inbound app messages, sending one frame, and
// exclusive use of the link for one exchange. Implemented over the device service and by the
// virtual pedal; the session and everything above it deal only with this interface.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/broadcast.h"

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

  // True only when the wire is the virtual pedal itself.
  virtual bool isMock() const = 0;

  // Runs fn(args...) while no other exclusive section of this wire runs; sections run one after
  // the other in the order they were asked for. Yields fn's result; an error of fn reaches only
  // this caller. fn is a coroutine function, so it takes what it needs as arguments.
  template <typename F, typename... Args>
  std::invoke_result_t<F&, Args&...> exclusive(F fn, Args... args) {
    using T = typename std::invoke_result_t<F&, Args&...>::value_type;
    // The sections are named locals: GCC 12 destroys a lambda made inside a co_await twice.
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

 private:
  template <typename T>
  static QCoro::Task<void> storeInto(QCoro::Task<T> task, std::optional<T>* out) {
    out->emplace(co_await std::move(task));
  }
};

}  // namespace zumbralo
