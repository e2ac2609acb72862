// Broadcast streams: every listener sees every event, in registration order. A listener may
// unsubscribe itself or others, or subscribe new listeners, while an event is delivered; a
// listener added during delivery sees only later events.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/runtime/checks.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo {

// Owns one registration (a listener, a timer, a watch). Cancelled when destroyed; cancelling
// twice, or after the source is gone, does nothing.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  ~Subscription() { cancel(); }
  Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      cancel();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  void cancel() {
    if (auto c = std::exchange(cancel_, nullptr)) c();
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

template <typename T>
class Broadcast {
 public:
  using Listener = std::function<void(const T&)>;

  Broadcast() : core_(std::make_shared<Core>()) {}
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  [[nodiscard]] Subscription listen(Listener fn) {
    auto entry = std::make_shared<Entry>(Entry{std::move(fn), true});
    core_->entries.push_back(entry);
    std::weak_ptr<Core> weakCore = core_;
    std::weak_ptr<Entry> weakEntry = entry;
    return Subscription([weakCore, weakEntry] {
      auto e = weakEntry.lock();
      if (e) e->active = false;
      if (auto c = weakCore.lock()) std::erase(c->entries, e);
    });
  }

  // Main thread only: listeners run where the event is added, and the views and the state
  // container they reach are not thread-safe.
  void add(const T& value) {
    ZUMB_DCHECK(onMainThread());
    auto keep = core_;  // a listener may destroy this broadcast
    const auto snapshot = keep->entries;
    for (const auto& e : snapshot) {
      if (e->active) e->fn(value);
    }
  }

  std::size_t listenerCount() const { return core_->entries.size(); }

  // The first event for which `predicate` holds, or none after `timeout`.
  QCoro::Task<std::optional<T>> next(Clock& clock, std::function<bool(const T&)> predicate,
                                     Millis timeout) {
    Completer<std::optional<T>> found;
    Subscription sub = listen([found, predicate](const T& v) mutable {
      if (!found.isCompleted() && predicate(v)) found.complete(v);
    });
    const TimerId timer = clock.schedule(timeout, [found]() mutable { found.complete(std::nullopt); });
    auto result = co_await found;
    clock.cancel(timer);
    co_return result;
  }

  // The first event for which `predicate` holds, without a time limit.
  QCoro::Task<T> next(std::function<bool(const T&)> predicate) {
    Completer<T> found;
    Subscription sub = listen([found, predicate](const T& v) mutable {
      if (!found.isCompleted() && predicate(v)) found.complete(v);
    });
    co_return co_await found;
  }

 private:
  struct Entry {
    Listener fn;
    bool active;
  };
  struct Core {
    std::vector<std::shared_ptr<Entry>> entries;
  };
  std::shared_ptr<Core> core_;
};

}  // namespace zumbralo
