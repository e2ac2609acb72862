#include "zumbralo/runtime/provider.h"

#include <utility>

namespace zumbralo {
namespace detail {

ElementBase::ElementBase(ProviderContainer& container, const ProviderBase& provider)
    : container_(container), provider_(provider), ref_(std::make_unique<Ref>(*this)) {}

ElementBase::~ElementBase() = default;

void ElementBase::changed(std::shared_ptr<const void> previous, bool valueChanged) {
  ProviderContainer::Operation op(container_);
  container_.notify(*this, std::move(previous), valueChanged);
  container_.flush();
}

void ElementBase::throwReadDuringFirstBuild() const {
  throw std::logic_error("provider depends on itself: " + provider_.name());
}

}  // namespace detail

using detail::ElementBase;

void Ref::invalidateSelf() {
  ProviderContainer& c = element_.container();
  ProviderContainer::Operation op(c);
  c.markDirty(element_);
  c.flush();
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides) {
  for (auto& o : overrides) overrides_.insert_or_assign(o.target, std::move(o));
}

ProviderContainer::~ProviderContainer() { disposeAll(); }

ElementBase& ProviderContainer::element(const ProviderBase& p) {
  if (disposing_) throw std::logic_error("provider container is disposed: " + p.name());
  if (auto it = elements_.find(&p); it != elements_.end()) {
    ElementBase& e = *it->second;
    refresh(e);
    return e;
  }
  std::unique_ptr<ElementBase> made;
  if (auto o = overrides_.find(&p); o != overrides_.end()) {
    made = o->second.make(*this, p);
  } else if (auto f = p.family() ? overrides_.find(p.family()) : overrides_.end(); f != overrides_.end()) {
    made = f->second.make(*this, p);
  } else {
    made = p.createElement(*this);
  }
  ElementBase& e = *made;
  e.order = ++created_;
  elements_.emplace(&p, std::move(made));
  rebuild(e);
  return e;
}

std::shared_ptr<detail::Watcher> ProviderContainer::addWatcher(ElementBase& e,
                                                               std::function<void(const void*)> fn) {
  auto w = std::make_shared<detail::Watcher>(detail::Watcher{std::move(fn), nullptr, true});
  e.watchers.push_back(w);
  return w;
}

Subscription ProviderContainer::watcherSubscription(ElementBase& e, std::shared_ptr<detail::Watcher> w) {
  LiveToken alive = e.token();
  ElementBase* ep = &e;
  return Subscription([this, alive, ep, w] {
    w->active = false;
    if (!alive) return;  // the provider, or the whole container, is gone
    Operation op(*this);
    removeWatcher(*ep, w);
  });
}

void ProviderContainer::removeWatcher(ElementBase& e, const std::shared_ptr<detail::Watcher>& w) {
  w->active = false;
  std::erase(e.watchers, w);
  queueDisposal(e);
}

void ProviderContainer::addDependency(ElementBase& dependent, ElementBase& dep, std::function<bool()> filter) {
  // Watching a provider that is being built can only be a cycle.
  if (&dependent == &dep || dep.building) throw std::logic_error("provider depends on itself: " + dep.provider().name());
  // Watching one provider twice in a build is one dependency (a select keeps its own filter).
  if (!filter) {
    for (const auto& d : dependent.dependencies) {
      if (d.element == &dep && d.watcher->active) return;
    }
  }
  ElementBase* dp = &dependent;
  auto w = addWatcher(dep, [this, dp, filter](const void*) {
    bool affected = true;
    if (filter) {
      try {
        affected = filter();
      } catch (...) {
        // The dependent's own build meets the same error and keeps it.
      }
    }
    if (affected) markDirty(*dp);
  });
  w->dependent = &dependent;
  dependent.dependencies.push_back({&dep, w});
}

void ProviderContainer::markDirty(ElementBase& e) {
  if (e.disposed || e.building) return;
  e.dirty = true;
  dirty_.emplace(e.order, &e);
}

// Brings `e` up to date: first everything it depends on, transitively, then `e` itself if one of
// them changed. So a provider is never built on a half-updated graph, whatever the shape of the
// graph and however it changed since the provider was last built.
void ProviderContainer::refresh(ElementBase& e) {
  if (dirty_.empty() || e.building) return;
  refreshFrom(e, ++walks_);
}

void ProviderContainer::refreshFrom(ElementBase& e, std::uint64_t walk) {
  if (e.walk == walk || e.building || e.disposed) return;
  e.walk = walk;
  // By index, reading the list anew each time: refreshing a dependency may rebuild `e` (a
  // listener that reads it), which replaces the list with one already up to date. Elements are
  // only destroyed when the outermost operation ends.
  for (std::size_t i = 0; i < e.dependencies.size() && !dirty_.empty(); ++i) {
    if (e.dependencies[i].watcher->active) refreshFrom(*e.dependencies[i].element, walk);
  }
  if (e.dirty) rebuild(e);
}

void ProviderContainer::rebuild(ElementBase& e) {
  if (e.building) throw std::logic_error("provider depends on itself: " + e.provider().name());
  e.dirty = false;
  dirty_.erase(e.order);
  runDisposeCallbacks(e);
  auto previousDeps = std::exchange(e.dependencies, {});
  const bool failedBefore = e.buildError != nullptr;

  e.building = true;
  e.changedDuringBuild = false;
  e.buildError = nullptr;
  ++builds_;
  try {
    e.performBuild();
  } catch (...) {
    // performBuild keeps what the creation throws; this failed around it (making a notifier).
    e.buildError = std::current_exception();
  }
  --builds_;
  e.building = false;

  // Dependencies that the new build no longer watches are released after it, so a provider
  // watched again is not disposed in between.
  releaseDependencies(std::move(previousDeps));

  const bool first = !e.built;
  e.built = true;
  const bool failed = e.buildError != nullptr;
  const bool valueChanged = e.changedDuringBuild && !failed;
  e.changedDuringBuild = false;
  // Taken out before anyone is told: what they do may rebuild `e` again.
  std::shared_ptr<const void> previous = e.takeStash();
  // A failure is news to dependents (they fail in turn), and so is the end of one, even with the
  // value they saw before it; listeners hear only of values.
  if (!first && (valueChanged || failed || failedBefore)) markDependents(e, previous.get());
  // Listeners of what changed during this build (a dependency it found and brought up to date)
  // are told first, once every dependent of this change is marked.
  if (builds_ == 0) deliverPending();
  if (!first && valueChanged) tellListeners(e, std::move(previous));
  flush();
}

void ProviderContainer::notify(ElementBase& e, std::shared_ptr<const void> previous, bool toListeners) {
  if (!e.built) return;  // nobody has seen a first value yet
  markDependents(e, previous.get());
  if (toListeners) tellListeners(e, std::move(previous));
}

// Every dependent is marked before any listener runs, so that a listener reading one of them
// gets it rebuilt, never its value from before the change.
void ProviderContainer::markDependents(ElementBase& e, const void* previous) {
  // Marking runs no code of ours but a select's answer; the list is read anew all the same.
  for (std::size_t i = 0; i < e.watchers.size(); ++i) {
    const std::shared_ptr<detail::Watcher> w = e.watchers[i];
    if (w->active && w->dependent) w->onChange(previous);
  }
}

void ProviderContainer::tellListeners(ElementBase& e, std::shared_ptr<const void> previous) {
  std::vector<std::shared_ptr<detail::Watcher>> listeners;
  for (const auto& w : e.watchers) {
    if (!w->dependent) listeners.push_back(w);
  }
  if (listeners.empty()) return;
  // A build that brings a newly watched provider up to date must finish before anyone hears of
  // that provider's change: a listener could otherwise read the half-built one.
  if (builds_ > 0) {
    pending_.push_back({&e, std::move(previous), std::move(listeners)});
    return;
  }
  callListeners(e, previous.get(), listeners);
}

void ProviderContainer::callListeners(ElementBase& e, const void* previous,
                                      const std::vector<std::shared_ptr<detail::Watcher>>& watchers) {
  for (const auto& w : watchers) {
    if (!w->active) continue;
    try {
      w->onChange(previous);
    } catch (...) {
      // One failing listener must not keep the change from the others, nor stop the container.
      reportError("listener of " + e.provider().name(), std::current_exception());
    }
  }
}

void ProviderContainer::deliverPending() {
  while (!pending_.empty()) {
    Pending next = std::move(pending_.front());
    pending_.pop_front();
    callListeners(*next.element, next.previous.get(), next.watchers);
  }
}

void ProviderContainer::flush() {
  // Inside a build only what that build watches is brought up to date (refresh); the rest waits
  // for the outermost build to end, so that nothing is built on a provider half-built.
  if (flushing_ || disposing_ || builds_ > 0) return;
  flushing_ = true;
  struct Done {
    bool& flushing;
    ~Done() { flushing = false; }
  } done{flushing_};
  // Oldest first among independent providers; refresh() settles what each depends on first.
  while (!dirty_.empty()) refresh(*dirty_.begin()->second);
}

void ProviderContainer::runDisposeCallbacks(ElementBase& e) {
  auto subscriptions = std::exchange(e.ownedSubscriptions, {});
  subscriptions.clear();
  auto callbacks = std::exchange(e.disposeCallbacks, {});
  for (auto& cb : callbacks) {
    try {
      cb();
    } catch (...) {
      reportError("clean-up of " + e.provider().name(), std::current_exception());
    }
  }
}

void ProviderContainer::releaseDependencies(std::vector<ElementBase::Dependency> deps) {
  // A dependency outlives every element that watches it, so `d.element` is still there.
  for (auto& d : deps) {
    d.watcher->active = false;
    if (!d.element->disposed) removeWatcher(*d.element, d.watcher);
  }
}

void ProviderContainer::queueDisposal(ElementBase& e) {
  if (e.queued || e.disposed || disposing_ || !e.provider().isAutoDispose()) return;
  e.queued = true;
  disposalQueue_.push_back(&e);
}

void ProviderContainer::unpin(ElementBase& e) {
  Operation op(*this);
  --e.pins;
  queueDisposal(e);
}

void ProviderContainer::endOperation() noexcept {
  // Still counted while the queue is worked through: clean-ups that call the container end
  // inside this operation.
  if (operations_ == 1) disposeQueued();
  --operations_;
}

void ProviderContainer::disposeQueued() noexcept {
  while (!disposalQueue_.empty() && !disposing_) {
    ElementBase* e = disposalQueue_.front();
    disposalQueue_.pop_front();
    e->queued = false;
    if (e->disposed || !e->watchers.empty() || e->pins > 0 || e->building) continue;
    // Out of the map first: a clean-up that reads the provider again makes a new one.
    auto node = elements_.extract(&e->provider());
    tearDown(*e);
  }
}

void ProviderContainer::tearDown(ElementBase& e) {
  e.disposed = true;
  e.dirty = false;
  dirty_.erase(e.order);
  runDisposeCallbacks(e);
  e.liveness_.expire();
  releaseDependencies(std::exchange(e.dependencies, {}));
  if (e.queued) {
    std::erase(disposalQueue_, &e);
    e.queued = false;
  }
}

void ProviderContainer::invalidate(const ProviderBase& p) {
  Operation op(*this);
  auto it = elements_.find(&p);
  if (it == elements_.end()) return;
  markDirty(*it->second);
  flush();
}

void ProviderContainer::dispose() {
  if (operations_ > 0) throw std::logic_error("a provider container cannot be disposed from inside its own call");
  disposeAll();
}

void ProviderContainer::disposeAll() {
  if (disposing_) return;
  disposing_ = true;
  dirty_.clear();
  for (ElementBase* e : disposalQueue_) e->queued = false;
  disposalQueue_.clear();
  // A topological order: an element goes once nothing watches it any more, the newest first
  // among those.
  std::unordered_map<const ElementBase*, int> dependents;
  for (const auto& [p, e] : elements_) {
    for (const auto& d : e->dependencies) ++dependents[d.element];
  }
  auto newestUnwatched = [&] {
    auto found = elements_.end();
    for (auto it = elements_.begin(); it != elements_.end(); ++it) {
      if (dependents[it->second.get()] > 0) continue;
      if (found == elements_.end() || it->second->order > found->second->order) found = it;
    }
    return found;
  };
  while (!elements_.empty()) {
    auto next = newestUnwatched();
    if (next == elements_.end()) next = elements_.begin();  // a cycle cannot be built; go on regardless
    auto node = elements_.extract(next);
    for (const auto& d : node.mapped()->dependencies) --dependents[d.element];
    tearDown(*node.mapped());
  }
}

}  // namespace zumbralo
