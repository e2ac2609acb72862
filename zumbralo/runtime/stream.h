// Single-subscription streams: one listener, events in order, an end. A transformation
// (map, transform) makes a new stream that starts its source when it is listened to and
// cancels the source when it is cancelled.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

#include "zumbralo/runtime/broadcast.h"

namespace zumbralo {

template <typename T>
class Stream {
 public:
  using OnData = std::function<void(const T&)>;
  using OnDone = std::function<void()>;
  // Starts delivery to the given sink and returns what cancels it.
  using Starter = std::function<Subscription(OnData, OnDone)>;

  explicit Stream(Starter start) : core_(std::make_shared<Core>(Core{std::move(start), false})) {}

  // A second listen is a programming error: the stream has exactly one listener.
  [[nodiscard]] Subscription listen(OnData onData, OnDone onDone = {}) {
    if (core_->listened) throw std::logic_error("stream has already been listened to");
    core_->listened = true;
    return core_->start(std::move(onData), onDone ? std::move(onDone) : OnDone([] {}));
  }

  bool isListened() const { return core_->listened; }

  // `step` receives each event and a function that emits into the new stream (any number of
  // times, 0 included).
  template <typename U>
  Stream<U> transform(std::function<void(const T&, const std::function<void(const U&)>&)> step) const {
    Stream<T> source = *this;
    return Stream<U>([source, step](typename Stream<U>::OnData onData,
                                    typename Stream<U>::OnDone onDone) mutable {
      auto push = std::make_shared<std::function<void(const U&)>>(std::move(onData));
      return source.listen([step, push](const T& v) { step(v, *push); }, std::move(onDone));
    });
  }

  template <typename F>
  auto map(F f) const {
    using U = std::decay_t<std::invoke_result_t<F, const T&>>;
    return transform<U>([f](const T& v, const std::function<void(const U&)>& push) { push(f(v)); });
  }

 private:
  struct Core {
    Starter start;
    bool listened;
  };
  std::shared_ptr<Core> core_;
};

// The writing end of a single-subscription stream. Events added before the stream is listened
// to are kept and delivered, in order, when it is; events after cancel or close are dropped.
template <typename T>
class StreamController {
 public:
  StreamController() : core_(std::make_shared<Core>()) {}
  StreamController(const StreamController&) = delete;
  StreamController& operator=(const StreamController&) = delete;
  ~StreamController() { close(); }

  Stream<T> stream() const {
    std::weak_ptr<Core> weak = core_;
    return Stream<T>([weak](typename Stream<T>::OnData onData, typename Stream<T>::OnDone onDone) {
      auto core = weak.lock();
      if (!core) {
        onDone();
        return Subscription();
      }
      core->onData = std::move(onData);
      core->onDone = std::move(onDone);
      core->listening = true;
      core->drain();
      return Subscription([weak] {
        if (auto c = weak.lock()) {
          c->listening = false;
          c->cancelled = true;
          c->buffer.clear();
          c->onData = nullptr;
          c->onDone = nullptr;
        }
      });
    });
  }

  void add(const T& value) {
    if (core_->closed || core_->cancelled) return;
    core_->buffer.push_back(value);
    core_->drain();
  }

  void close() {
    if (core_->closed) return;
    core_->closed = true;
    core_->drain();
  }

  bool hasListener() const { return core_->listening; }

 private:
  struct Core {
    std::deque<T> buffer;
    typename Stream<T>::OnData onData;
    typename Stream<T>::OnDone onDone;
    bool listening = false;
    bool cancelled = false;
    bool closed = false;
    bool draining = false;
    bool doneSent = false;

    void drain() {
      if (!listening || draining) return;
      draining = true;
      while (listening && !buffer.empty()) {
        T v = std::move(buffer.front());
        buffer.pop_front();
        auto fn = onData;  // the listener may cancel while handling the event
        fn(v);
      }
      draining = false;
      if (listening && closed && buffer.empty() && !doneSent) {
        doneSent = true;
        auto done = onDone;
        if (done) done();
      }
    }
  };
  std::shared_ptr<Core> core_;
};

}  // namespace zumbralo
