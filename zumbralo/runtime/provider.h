// The state container. Providers are global definitions (`connectionStateProvider`, …); their
// state lives in a ProviderContainer, created on first read, rebuilt when something it watches
// changes, and disposed with the container (or, for auto-dispose providers, when nothing
// watches or listens to it any more).
//
// Kinds: Provider<T> (computed), StateProvider<T> (settable), NotifierProvider<N> (an object
// with state and methods, kept across rebuilds), FutureProvider<T> (loading / value / error),
// and Family<Arg, P> (one provider per argument).
//
// Every public call (and a notifier's setState, a load that settles, a cancelled subscription)
// is one operation. Auto-dispose providers that an operation leaves unused are disposed when the
// outermost operation ends, never while a change is being delivered. A change marks every
// dependent before any listener runs; a provider is rebuilt only once all it watches is up to
// date; listeners never run while a build is under way. What a listener or a clean-up throws is
// reported (reportError) and the change goes on to everyone else.
#pragma once

#include <concepts>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/runtime/async_value.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

class ProviderContainer;
class ProviderBase;
class Ref;
template <typename T>
class StateProvider;
template <typename N>
class NotifierProviderOf;
template <typename T>
class FutureProvider;

namespace detail {

template <typename T>
bool sameValue(const T& a, const T& b) {
  if constexpr (std::equality_comparable<T>) {
    return a == b;
  } else {
    return false;  // not comparable: every new value is a change
  }
}

class ElementBase;

// One registration on an element: a dependent's edge or a listener. `onChange` receives the
// previous value (a `const Value*`, type-erased).
struct Watcher {
  std::function<void(const void* previous)> onChange;
  ElementBase* dependent = nullptr;  // the provider this edge rebuilds; none for a listener
  bool active = true;
};

class ElementBase {
 public:
  ElementBase(ProviderContainer& container, const ProviderBase& provider);
  virtual ~ElementBase();
  ElementBase(const ElementBase&) = delete;
  ElementBase& operator=(const ElementBase&) = delete;

  const ProviderBase& provider() const { return provider_; }
  ProviderContainer& container() const { return container_; }
  Ref& ref() { return *ref_; }
  [[nodiscard]] LiveToken token() const { return liveness_.token(); }

  // Keeps the element from auto-disposal while it lives: a notifier's own method goes on using
  // it after its setState has told everyone.
  class Hold {
   public:
    explicit Hold(ElementBase& e) : e_(e) { ++e_.pins; }
    ~Hold() { --e_.pins; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ElementBase& e_;
  };

 protected:
  friend class zumbralo::ProviderContainer;
  friend class zumbralo::Ref;

  // Computes the value from scratch; reads through ref() record dependencies.
  virtual void performBuild() = 0;
  // The value from before the current build, taken out of the element so that nothing done
  // while its watchers are told (a rebuild, say) can free it.
  virtual std::shared_ptr<const void> takeStash() = 0;

  // Tells watchers of a change made outside a build, then rebuilds what depends on it. With
  // `valueChanged` false only dependents hear it (a recovery to the value listeners last saw).
  void changed(std::shared_ptr<const void> previous, bool valueChanged);
  // A read of a provider that has no value yet: it is being built, and reads itself.
  [[noreturn]] void throwReadDuringFirstBuild() const;

  ProviderContainer& container_;
  const ProviderBase& provider_;
  std::unique_ptr<Ref> ref_;
  Liveness liveness_;

  std::uint64_t order = 0;  // creation order: the older of two independent providers goes first
  std::uint64_t walk = 0;   // the last refresh walk that visited this element
  bool dirty = false;
  bool building = false;
  bool built = false;
  bool disposed = false;
  bool queued = false;  // waits in the container's disposal queue
  bool changedDuringBuild = false;
  int pins = 0;  // waits and holds that keep an auto-dispose element alive
  std::exception_ptr buildError;

  std::vector<std::shared_ptr<Watcher>> watchers;
  struct Dependency {
    ElementBase* element;
    std::shared_ptr<Watcher> watcher;
  };
  std::vector<Dependency> dependencies;
  std::vector<std::function<void()>> disposeCallbacks;
  std::vector<Subscription> ownedSubscriptions;
};

// An element whose value is a plain T held in place.
template <typename T>
class ValueElement : public ElementBase {
 public:
  using ElementBase::ElementBase;

  const T& value() const {
    if (buildError) std::rethrow_exception(buildError);
    if (!value_) throwReadDuringFirstBuild();
    return *value_;
  }
  bool hasValue() const { return value_.has_value(); }

  // Replaces the value; a value equal to the current one is no change (but ends an error).
  void setValue(T next) {
    if (value_ && sameValue(*value_, next)) {
      if (!building && buildError) {
        buildError = nullptr;
        changed(nullptr, false);
      }
      return;
    }
    // The old value moves straight into shared ownership: listeners and a build's stash share it.
    std::shared_ptr<const T> previous = value_ ? std::make_shared<const T>(std::move(*value_)) : nullptr;
    value_.emplace(std::move(next));
    if (building) {
      if (!stash_) stash_ = std::move(previous);
      changedDuringBuild = true;
      return;
    }
    buildError = nullptr;
    changed(std::move(previous), true);
  }

 protected:
  std::shared_ptr<const void> takeStash() override {
    return std::exchange(stash_, nullptr);
  }
  std::optional<T> value_;
  std::shared_ptr<const T> stash_;
};

// Adds a parameter of type A at the end of a std::function signature.
template <typename F, typename A>
struct AppendArg;
template <typename R, typename... Args, typename A>
struct AppendArg<std::function<R(Args...)>, A> {
  using type = std::function<R(Args..., const A&)>;
};

}  // namespace detail

// What replaces a provider's creation in one container (tests, demo mode).
struct Override {
  const void* target;  // a provider, or a family for all its members
  std::function<std::unique_ptr<detail::ElementBase>(ProviderContainer&, const ProviderBase&)> make;
};

class ProviderBase {
 public:
  ProviderBase(std::string name, bool autoDispose) : name_(std::move(name)), autoDispose_(autoDispose) {}
  virtual ~ProviderBase() = default;
  ProviderBase(const ProviderBase&) = delete;
  ProviderBase& operator=(const ProviderBase&) = delete;

  const std::string& name() const { return name_; }
  bool isAutoDispose() const { return autoDispose_; }
  const void* family() const { return family_; }

 protected:
  friend class ProviderContainer;
  template <typename, typename>
  friend class Family;
  virtual std::unique_ptr<detail::ElementBase> createElement(ProviderContainer& c) const = 0;

 private:
  std::string name_;
  bool autoDispose_;
  const void* family_ = nullptr;
};

struct ProviderOptions {
  bool autoDispose = false;
};

// ---------------------------------------------------------------------------------------------
// Ref: what a provider's creation (and a notifier) uses to reach other providers.

class Ref {
 public:
  explicit Ref(detail::ElementBase& element) : element_(element) {}

  // The value of `p`; a change of it rebuilds this provider.
  template <typename P>
  typename P::Value watch(const P& p);
  // The value of `p`, without depending on it.
  template <typename P>
  typename P::Value read(const P& p);
  // Depends only on `select(value)`: this provider is rebuilt when that answer changes.
  template <typename P, typename F>
  auto select(const P& p, F select) -> std::decay_t<std::invoke_result_t<F, const typename P::Value&>>;
  // Listens to `p` for as long as this build stands (cancelled on rebuild and disposal).
  template <typename P>
  void listen(const P& p, std::function<void(const typename P::Value* previous, const typename P::Value& next)> fn);
  template <typename N>
  N& notifier(const NotifierProviderOf<N>& p);

  void onDispose(std::function<void()> fn) { element_.disposeCallbacks.push_back(std::move(fn)); }
  // Rebuilds this provider (after the current build or callback returns).
  void invalidateSelf();
  ProviderContainer& container() { return element_.container(); }
  [[nodiscard]] LiveToken token() const { return element_.token(); }

 private:
  detail::ElementBase& element_;
};

// ---------------------------------------------------------------------------------------------
// The container.

class ProviderContainer {
 public:
  explicit ProviderContainer(std::vector<Override> overrides = {});
  ~ProviderContainer();
  ProviderContainer(const ProviderContainer&) = delete;
  ProviderContainer& operator=(const ProviderContainer&) = delete;

  template <typename P>
  typename P::Value read(const P& p) {
    Operation op(*this);
    detail::ElementBase& e = element(p);
    queueDisposal(e);  // a bare read of an auto-dispose provider drops it again
    return P::valueOf(e);
  }

  template <typename P>
  using Listener = std::function<void(const typename P::Value* previous, const typename P::Value& next)>;

  // Calls `fn` with the previous and the new value on every change, in registration order;
  // with `fireImmediately`, once now with no previous value. When that first call fails (the
  // provider is in error, or `fn` throws) the error is thrown here and nothing stays registered.
  template <typename P>
  [[nodiscard]] Subscription listen(const P& p, Listener<P> fn, bool fireImmediately = false) {
    Operation op(*this);
    detail::ElementBase& e = element(p);
    detail::ElementBase* ep = &e;
    queueDisposal(e);
    Subscription subscription = watcherSubscription(e, addWatcher(e, [ep, fn](const void* previous) {
      // A failed build has no value to report; its readers get the error.
      if (ep->buildError) return;
      fn(static_cast<const typename P::Value*>(previous), P::valueOf(*ep));
    }));
    if (fireImmediately) fn(nullptr, P::valueOf(e));
    return subscription;
  }

  // Calls `fn` only when the selected answer changes.
  template <typename P, typename F>
  [[nodiscard]] Subscription listenSelect(const P& p, F select,
                            std::function<void(const std::invoke_result_t<F, const typename P::Value&>& previous,
                                               const std::invoke_result_t<F, const typename P::Value&>& next)> fn) {
    using U = std::decay_t<std::invoke_result_t<F, const typename P::Value&>>;
    Operation op(*this);
    detail::ElementBase& e = element(p);
    detail::ElementBase* ep = &e;
    queueDisposal(e);
    auto last = std::make_shared<U>(select(P::valueOf(e)));
    return watcherSubscription(e, addWatcher(e, [ep, select, fn, last](const void*) {
      if (ep->buildError) return;
      U now = select(P::valueOf(*ep));
      if (detail::sameValue(*last, now)) return;
      U before = std::exchange(*last, now);
      fn(before, now);
    }));
  }

  template <typename T>
  void set(const StateProvider<T>& p, T value);
  template <typename T, typename F>
  void update(const StateProvider<T>& p, F f);

  template <typename N>
  N& notifier(const NotifierProviderOf<N>& p);

  // Waits for the provider's value (the current one if loaded); rethrows its error.
  template <typename T>
  QCoro::Task<T> future(const FutureProvider<T>& p);

  // Rebuilds the provider now, if it exists.
  void invalidate(const ProviderBase& p);
  bool exists(const ProviderBase& p) const { return elements_.count(&p) != 0; }
  // Disposes every provider's state, each dependent before what it depends on. Not allowed
  // from inside one of this container's own calls (a listener, a build, a clean-up).
  void dispose();

 private:
  friend class Ref;
  friend class detail::ElementBase;
  template <typename>
  friend class FutureProvider;

  // One container call. When the outermost one ends, the auto-dispose providers it left unused
  // are disposed: nothing of the call is on the stack any more to use them.
  class Operation {
   public:
    explicit Operation(ProviderContainer& c) : c_(c) { ++c_.operations_; }
    ~Operation() { c_.endOperation(); }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

   private:
    ProviderContainer& c_;
  };

  detail::ElementBase& element(const ProviderBase& p);
  std::shared_ptr<detail::Watcher> addWatcher(detail::ElementBase& e, std::function<void(const void*)> fn);
  Subscription watcherSubscription(detail::ElementBase& e, std::shared_ptr<detail::Watcher> w);
  void removeWatcher(detail::ElementBase& e, const std::shared_ptr<detail::Watcher>& w);
  void addDependency(detail::ElementBase& dependent, detail::ElementBase& dep,
                     std::function<bool()> filter = nullptr);
  void markDirty(detail::ElementBase& e);
  void refresh(detail::ElementBase& e);
  void refreshFrom(detail::ElementBase& e, std::uint64_t walk);
  void rebuild(detail::ElementBase& e);
  void notify(detail::ElementBase& e, std::shared_ptr<const void> previous, bool toListeners);
  void markDependents(detail::ElementBase& e, const void* previous);
  void tellListeners(detail::ElementBase& e, std::shared_ptr<const void> previous);
  void callListeners(detail::ElementBase& e, const void* previous,
                     const std::vector<std::shared_ptr<detail::Watcher>>& watchers);
  void deliverPending();
  void flush();
  void runDisposeCallbacks(detail::ElementBase& e);
  void releaseDependencies(std::vector<detail::ElementBase::Dependency> deps);
  void queueDisposal(detail::ElementBase& e);
  void unpin(detail::ElementBase& e);
  void endOperation() noexcept;
  void disposeQueued() noexcept;
  void tearDown(detail::ElementBase& e);
  void disposeAll();

  std::map<const void*, Override> overrides_;
  std::unordered_map<const ProviderBase*, std::unique_ptr<detail::ElementBase>> elements_;
  std::map<std::uint64_t, detail::ElementBase*> dirty_;  // by creation order
  std::deque<detail::ElementBase*> disposalQueue_;
  // Listener calls held back while a build runs, so that no listener sees a provider half-built.
  struct Pending {
    detail::ElementBase* element;
    std::shared_ptr<const void> previous;
    std::vector<std::shared_ptr<detail::Watcher>> watchers;
  };
  std::deque<Pending> pending_;
  int builds_ = 0;  // builds on the stack
  std::uint64_t created_ = 0;
  std::uint64_t walks_ = 0;
  int operations_ = 0;
  bool flushing_ = false;
  bool disposing_ = false;
};

// ---------------------------------------------------------------------------------------------
// Provider<T>: a value computed from other providers.

template <typename T>
class Provider : public ProviderBase {
 public:
  using Value = T;
  using Create = std::function<T(Ref&)>;

  Provider(std::string name, Create create, ProviderOptions o = {})
      : ProviderBase(std::move(name), o.autoDispose), create_(std::move(create)) {}

  Override overrideWith(Create create) const {
    return {this, [create](ProviderContainer& c, const ProviderBase& id) { return make(c, id, create); }};
  }
  Override overrideWithValue(T value) const {
    return overrideWith([value](Ref&) { return value; });
  }

  static const T& valueOf(detail::ElementBase& e) { return static_cast<Element&>(e).value(); }

  class Element : public detail::ValueElement<T> {
   public:
    Element(ProviderContainer& c, const ProviderBase& p, Create create)
        : detail::ValueElement<T>(c, p), create_(std::move(create)) {}

   protected:
    void performBuild() override {
      try {
        this->setValue(create_(this->ref()));
      } catch (...) {
        this->buildError = std::current_exception();
      }
    }

   private:
    Create create_;
  };

  static std::unique_ptr<detail::ElementBase> make(ProviderContainer& c, const ProviderBase& id, Create create) {
    return std::make_unique<Element>(c, id, std::move(create));
  }

 protected:
  std::unique_ptr<detail::ElementBase> createElement(ProviderContainer& c) const override {
    return make(c, *this, create_);
  }

 private:
  Create create_;
};

// ---------------------------------------------------------------------------------------------
// StateProvider<T>: a settable value; its creation gives the initial value (and runs again,
// resetting it, when something it watches changes).

template <typename T>
class StateProvider : public ProviderBase {
 public:
  using Value = T;
  using Create = std::function<T(Ref&)>;

  StateProvider(std::string name, Create initial, ProviderOptions o = {})
      : ProviderBase(std::move(name), o.autoDispose), create_(std::move(initial)) {}
  StateProvider(std::string name, T initial, ProviderOptions o = {})
      : StateProvider(std::move(name), Create([initial](Ref&) { return initial; }), o) {}

  Override overrideWith(Create create) const {
    return {this, [create](ProviderContainer& c, const ProviderBase& id) { return make(c, id, create); }};
  }
  Override overrideWithValue(T value) const {
    return overrideWith([value](Ref&) { return value; });
  }

  static const T& valueOf(detail::ElementBase& e) { return static_cast<Element&>(e).value(); }

  using Element = typename Provider<T>::Element;
  static std::unique_ptr<detail::ElementBase> make(ProviderContainer& c, const ProviderBase& id, Create create) {
    return std::make_unique<Element>(c, id, std::move(create));
  }

 protected:
  std::unique_ptr<detail::ElementBase> createElement(ProviderContainer& c) const override {
    return make(c, *this, create_);
  }

 private:
  Create create_;
};

template <typename T>
void ProviderContainer::set(const StateProvider<T>& p, T value) {
  Operation op(*this);
  auto& e = static_cast<typename StateProvider<T>::Element&>(element(p));
  queueDisposal(e);
  e.setValue(std::move(value));
}

template <typename T, typename F>
void ProviderContainer::update(const StateProvider<T>& p, F f) {
  Operation op(*this);
  auto& e = static_cast<typename StateProvider<T>::Element&>(element(p));
  queueDisposal(e);
  e.setValue(f(e.value()));
}

// ---------------------------------------------------------------------------------------------
// Notifier<T> and NotifierProvider<N>: an object with state and methods. The object is made
// once per container and kept; when something its build() watches changes, build() runs again
// on the same object and its result becomes the new state.

template <typename T>
class Notifier {
 public:
  using State = T;
  virtual ~Notifier() = default;

  virtual T build(Ref& ref) = 0;

  const T& state() const { return element_->value(); }

 protected:
  // Publishes a new state; an equal state notifies nobody. The notifier stays for the rest of
  // the calling method even when its last listener leaves during the call.
  void setState(T next) {
    detail::ElementBase::Hold hold(*element_);
    element_->setValue(std::move(next));
  }
  Ref& ref() { return element_->ref(); }
  ProviderContainer& container() { return element_->container(); }
  // Whether the provider still holds this notifier, as a token that lives outside it: work that
  // awaits takes it first and awaits through it, so that it never touches a notifier that went.
  //   const LiveToken alive = mounted();
  //   co_await whileAlive(alive, clock.sleep(1s));
  [[nodiscard]] LiveToken mounted() const { return element_ ? element_->token() : LiveToken(); }

 private:
  template <typename>
  friend class NotifierProviderOf;
  detail::ValueElement<T>* element_ = nullptr;
};

template <typename N>
class NotifierProviderOf : public ProviderBase {
 public:
  using State = typename N::State;
  using Value = State;
  using Create = std::function<std::unique_ptr<N>()>;

  NotifierProviderOf(std::string name, Create create = [] { return std::make_unique<N>(); }, ProviderOptions o = {})
      : ProviderBase(std::move(name), o.autoDispose), create_(std::move(create)) {}

  Override overrideWith(Create create) const {
    return {this, [create](ProviderContainer& c, const ProviderBase& id) { return make(c, id, create); }};
  }

  static const State& valueOf(detail::ElementBase& e) { return static_cast<Element&>(e).value(); }
  static N& notifierOf(detail::ElementBase& e) { return *static_cast<Element&>(e).notifier_; }

  class Element : public detail::ValueElement<State> {
   public:
    Element(ProviderContainer& c, const ProviderBase& p, Create create)
        : detail::ValueElement<State>(c, p), create_(std::move(create)) {}

   protected:
    void performBuild() override {
      if (!notifier_) {
        notifier_ = create_();
        notifier_->element_ = this;
      }
      try {
        this->setValue(notifier_->build(this->ref()));
      } catch (...) {
        this->buildError = std::current_exception();
      }
    }

   private:
    friend class NotifierProviderOf;
    Create create_;
    std::unique_ptr<N> notifier_;
  };

  static std::unique_ptr<detail::ElementBase> make(ProviderContainer& c, const ProviderBase& id, Create create) {
    return std::make_unique<Element>(c, id, std::move(create));
  }

 protected:
  std::unique_ptr<detail::ElementBase> createElement(ProviderContainer& c) const override {
    return make(c, *this, create_);
  }

 private:
  Create create_;
};

template <typename N>
using NotifierProvider = NotifierProviderOf<N>;

template <typename N>
N& ProviderContainer::notifier(const NotifierProviderOf<N>& p) {
  Operation op(*this);
  return NotifierProviderOf<N>::notifierOf(element(p));
}

// ---------------------------------------------------------------------------------------------
// FutureProvider<T>: an asynchronous value. A rebuild starts a new load; the result of a load
// that a newer one replaced is dropped.

template <typename T>
class FutureProvider : public ProviderBase {
 public:
  using Value = AsyncValue<T>;
  using Create = std::function<QCoro::Task<T>(Ref&)>;

  FutureProvider(std::string name, Create create, ProviderOptions o = {})
      : ProviderBase(std::move(name), o.autoDispose), create_(std::move(create)) {}

  Override overrideWith(Create create) const {
    return {this, [create](ProviderContainer& c, const ProviderBase& id) { return make(c, id, create); }};
  }
  Override overrideWithValue(T value) const {
    return overrideWith([value](Ref&) -> QCoro::Task<T> { co_return value; });
  }

  static const Value& valueOf(detail::ElementBase& e) { return static_cast<Element&>(e).value(); }

  class Element : public detail::ValueElement<Value> {
   public:
    Element(ProviderContainer& c, const ProviderBase& p, Create create)
        : detail::ValueElement<Value>(c, p), create_(std::move(create)) {}

    Completer<T> waiter() const { return waiter_; }

   protected:
    void performBuild() override {
      const std::uint64_t gen = ++generation_;
      std::optional<T> previous;
      if (this->value_) previous = this->value_->value();
      if (waiter_.isCompleted()) waiter_ = Completer<T>();
      this->setValue(Value::loading(previous));
      try {
        detach(settle(create_(this->ref()), this->token(), this, gen), "loading " + this->provider().name());
      } catch (...) {
        finish(gen, std::nullopt, std::current_exception());
      }
    }

   private:
    static QCoro::Task<void> settle(QCoro::Task<T> task, LiveToken alive, Element* self, std::uint64_t gen) {
      std::optional<T> value;
      std::exception_ptr error;
      try {
        value.emplace(co_await std::move(task));
      } catch (...) {
        error = std::current_exception();
      }
      if (!alive) co_return;
      self->finish(gen, std::move(value), error);
    }

    void finish(std::uint64_t gen, std::optional<T> value, std::exception_ptr error) {
      if (gen != generation_) return;  // a newer load replaced this one
      auto waiter = waiter_;
      if (error) {
        this->setValue(Value::error(error, this->value_ ? this->value_->value() : std::nullopt));
      } else {
        this->setValue(Value::data(*value));
      }
      if (error) {
        waiter.completeError(error);
      } else {
        waiter.complete(*value);
      }
    }

    Create create_;
    std::uint64_t generation_ = 0;
    Completer<T> waiter_;
  };

  static std::unique_ptr<detail::ElementBase> make(ProviderContainer& c, const ProviderBase& id, Create create) {
    return std::make_unique<Element>(c, id, std::move(create));
  }

 protected:
  std::unique_ptr<detail::ElementBase> createElement(ProviderContainer& c) const override {
    return make(c, *this, create_);
  }

 private:
  Create create_;
};

template <typename T>
QCoro::Task<T> ProviderContainer::future(const FutureProvider<T>& p) {
  // Keep an auto-dispose provider alive while somebody waits for it.
  Completer<T> waiter;
  detail::ElementBase* waited = nullptr;
  LiveToken alive;
  {
    Operation op(*this);
    auto& e = static_cast<typename FutureProvider<T>::Element&>(element(p));
    waiter = e.waiter();
    alive = e.token();
    ++e.pins;
    waited = &e;
  }
  struct Unpin {
    ProviderContainer* c;
    detail::ElementBase* e;
    LiveToken alive;
    ~Unpin() {
      if (alive) c->unpin(*e);
    }
  } unpin{this, waited, alive};
  co_return co_await waiter;
}

// ---------------------------------------------------------------------------------------------
// Family<Arg, P>: one provider of kind P per argument. The creation takes the argument last.

template <typename Arg, typename P>
class Family {
 public:
  using Create = typename detail::AppendArg<typename P::Create, Arg>::type;

  Family(std::string name, Create create, ProviderOptions o = {})
      : name_(std::move(name)), create_(std::move(create)), options_(o) {}
  Family(const Family&) = delete;
  Family& operator=(const Family&) = delete;

  // The provider for `arg`: the same object for equal arguments.
  const P& operator()(const Arg& arg) const {
    auto it = members_.find(arg);
    if (it == members_.end()) {
      auto member = std::make_unique<P>(name_ + "(" + describe(arg) + ")", bind(create_, arg), options_);
      member->family_ = this;
      it = members_.emplace(arg, std::move(member)).first;
    }
    return *it->second;
  }

  // Overrides the creation of every member.
  Override overrideWith(Create create) const {
    return {this, [this, create](ProviderContainer& c, const ProviderBase& id) {
              for (const auto& [arg, member] : members_) {
                if (member.get() == &id) return P::make(c, id, bind(create, arg));
              }
              throw std::logic_error("not a member of family " + name_);
            }};
  }

 private:
  template <typename C>
  static typename P::Create bind(const C& create, const Arg& arg) {
    return [create, arg](auto&&... args) { return create(std::forward<decltype(args)>(args)..., arg); };
  }
  static std::string describe(const Arg& arg) {
    if constexpr (requires(std::ostream& os) { os << arg; }) {
      std::ostringstream os;
      os << arg;
      return os.str();
    } else {
      return "…";
    }
  }

  std::string name_;
  Create create_;
  ProviderOptions options_;
  mutable std::map<Arg, std::unique_ptr<P>> members_;
};

// ---------------------------------------------------------------------------------------------
// Ref templates.

template <typename P>
typename P::Value Ref::watch(const P& p) {
  auto& c = element_.container();
  ProviderContainer::Operation op(c);
  detail::ElementBase& dep = c.element(p);
  c.addDependency(element_, dep);
  return P::valueOf(dep);
}

template <typename P>
typename P::Value Ref::read(const P& p) {
  return element_.container().read(p);
}

template <typename P, typename F>
auto Ref::select(const P& p, F select) -> std::decay_t<std::invoke_result_t<F, const typename P::Value&>> {
  using U = std::decay_t<std::invoke_result_t<F, const typename P::Value&>>;
  auto& c = element_.container();
  ProviderContainer::Operation op(c);
  detail::ElementBase& dep = c.element(p);
  detail::ElementBase* dp = &dep;
  // The edge comes first, so that a provider in error is still watched for its recovery.
  auto last = std::make_shared<std::optional<U>>();
  c.addDependency(element_, dep, [dp, select, last] {
    if (dp->buildError || !*last) return true;
    U now = select(P::valueOf(*dp));
    if (detail::sameValue(**last, now)) return false;
    *last = std::move(now);
    return true;
  });
  last->emplace(select(P::valueOf(dep)));
  return **last;
}

template <typename P>
void Ref::listen(const P& p, std::function<void(const typename P::Value*, const typename P::Value&)> fn) {
  element_.ownedSubscriptions.push_back(element_.container().listen(p, std::move(fn)));
}

template <typename N>
N& Ref::notifier(const NotifierProviderOf<N>& p) {
  return element_.container().notifier(p);
}

}  // namespace zumbralo
