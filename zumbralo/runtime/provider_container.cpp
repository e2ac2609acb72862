#include "zumbralo/runtime/provider.h"

#include <algorithm>

namespace zumbralo {
namespace detail {

ElementBase::ElementBase(ProviderContainer& container, const ProviderBase& provider)
    : container_(container), provider_(provider), ref_(std::make_unique<Ref>(*this)) {}

ElementBase::~ElementBase() = default;

void ElementBase::changed(const void* previous) {
  if (building) {
    changedDuringBuild = true;
    return;
  }
  container_.notify(*this, previous);
  container_.flush();
}

}  // namespace detail

using detail::ElementBase;

void Ref::invalidateSelf() { element_.container().markDirty(element_); }

ProviderContainer::ProviderContainer(std::vector<Override> overrides) {
  for (auto& o : overrides) overrides_.insert_or_assign(o.target, std::move(o));
}

ProviderContainer::~ProviderContainer() { dispose(); }

ElementBase& ProviderContainer::element(const ProviderBase& p) {
  if (disposing_) throw std::logic_error("provider container is disposed: " + p.name());
  auto it = elements_.find(&p);
  if (it != elements_.end()) {
    ensureFresh(*it->second);
    return *it->second;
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
  elements_.emplace(&p, std::move(made));
  rebuild(e);
  return e;
}

std::shared_ptr<detail::Watcher> ProviderContainer::addWatcher(ElementBase& e,
                                                               std::function<void(const void*)> fn) {
  auto w = std::make_shared<detail::Watcher>(detail::Watcher{std::move(fn), true});
  e.watchers.push_back(w);
  return w;
}

Subscription ProviderContainer::watcherSubscription(ElementBase& e, std::shared_ptr<detail::Watcher> w) {
  LiveToken alive = e.token();
  ElementBase* ep = &e;
  return Subscription([this, alive, ep, w] {
    w->active = false;
    if (alive) removeWatcher(*ep, w);
  });
}

void ProviderContainer::removeWatcher(ElementBase& e, const std::shared_ptr<detail::Watcher>& w) {
  w->active = false;
  std::erase(e.watchers, w);
  maybeDispose(e);
}

void ProviderContainer::addDependency(ElementBase& dependent, ElementBase& dep, std::function<bool()> filter) {
  if (&dependent == &dep) throw std::logic_error("provider watches itself: " + dep.provider().name());
  // Watching one provider twice in a build is one dependency (a select keeps its own filter).
  if (!filter) {
    for (const auto& d : dependent.dependencies) {
      if (d.element == &dep && d.watcher->active) return;
    }
  }
  ElementBase* dp = &dependent;
  auto w = addWatcher(dep, [this, dp, filter](const void*) {
    if (!filter || filter()) markDirty(*dp);
  });
  dependent.dependencies.push_back({&dep, w});
  dependent.depth = std::max(dependent.depth, dep.depth + 1);
}

void ProviderContainer::markDirty(ElementBase& e) {
  if (e.disposed || e.building) return;
  e.dirty = true;
  dirty_.insert(&e);
}

void ProviderContainer::ensureFresh(ElementBase& e) {
  if (e.dirty && !e.building) rebuild(e);
}

void ProviderContainer::rebuild(ElementBase& e) {
  if (e.building) throw std::logic_error("provider depends on itself: " + e.provider().name());
  e.dirty = false;
  dirty_.erase(&e);
  runDisposeCallbacks(e);
  auto previousDeps = std::move(e.dependencies);
  e.dependencies.clear();
  e.depth = 0;

  // Keep the old value alive across the build, so that watchers are told the previous one.
  e.building = true;
  e.changedDuringBuild = false;
  e.buildError = nullptr;
  e.performBuild();
  e.building = false;

  // Dependencies that the new build no longer watches are released after it, so a provider
  // watched again is not disposed in between.
  releaseDependencies(std::move(previousDeps));

  const bool first = !e.built;
  e.built = true;
  if (e.changedDuringBuild && !first) {
    e.changedDuringBuild = false;
    notify(e, e.stashedPrevious());
  }
  e.changedDuringBuild = false;
  e.clearStash();
  flush();
}

void ProviderContainer::notify(ElementBase& e, const void* previous) {
  if (!e.built) return;  // nobody has seen a first value yet
  const auto snapshot = e.watchers;
  for (const auto& w : snapshot) {
    if (w->active) w->onChange(previous);
  }
}

void ProviderContainer::flush() {
  if (flushing_ || disposing_) return;
  flushing_ = true;
  // Dependents are rebuilt shallowest first, so a provider rebuilds once after all that it
  // depends on has settled.
  while (!dirty_.empty()) {
    auto next = std::min_element(dirty_.begin(), dirty_.end(),
                                 [](const ElementBase* a, const ElementBase* b) { return a->depth < b->depth; });
    ElementBase* e = *next;
    dirty_.erase(next);
    if (e->dirty && !e->disposed) rebuild(*e);
  }
  flushing_ = false;
}

void ProviderContainer::runDisposeCallbacks(ElementBase& e) {
  e.ownedSubscriptions.clear();
  auto callbacks = std::move(e.disposeCallbacks);
  e.disposeCallbacks.clear();
  for (auto& cb : callbacks) cb();
}

void ProviderContainer::releaseDependencies(std::vector<ElementBase::Dependency> deps) {
  for (auto& d : deps) {
    d.watcher->active = false;
    if (elements_.count(&d.element->provider()) && !d.element->disposed) removeWatcher(*d.element, d.watcher);
  }
}

void ProviderContainer::maybeDispose(ElementBase& e) {
  if (disposing_ || e.disposed || !e.provider().isAutoDispose()) return;
  if (!e.watchers.empty() || e.pins > 0 || e.building) return;
  disposeElement(e);
}

void ProviderContainer::disposeElement(ElementBase& e) {
  if (e.disposed) return;
  e.disposed = true;
  dirty_.erase(&e);
  runDisposeCallbacks(e);
  e.liveness_.expire();
  auto deps = std::move(e.dependencies);
  e.dependencies.clear();
  // Take the element out before releasing what it watched, which may dispose those in turn.
  auto node = elements_.extract(&e.provider());
  releaseDependencies(std::move(deps));
}

void ProviderContainer::invalidate(const ProviderBase& p) {
  auto it = elements_.find(&p);
  if (it == elements_.end()) return;
  markDirty(*it->second);
  flush();
}

void ProviderContainer::dispose() {
  if (disposing_) return;
  disposing_ = true;
  // Deepest first: dependents go before what they depend on.
  while (!elements_.empty()) {
    auto deepest = std::max_element(elements_.begin(), elements_.end(),
                                    [](const auto& a, const auto& b) { return a.second->depth < b.second->depth; });
    ElementBase& e = *deepest->second;
    if (e.disposed) {
      elements_.erase(deepest);
      continue;
    }
    e.disposed = true;
    runDisposeCallbacks(e);
    e.liveness_.expire();
    for (auto& d : e.dependencies) {
      d.watcher->active = false;
      std::erase(d.element->watchers, d.watcher);
    }
    e.dependencies.clear();
    elements_.erase(deepest);
  }
  dirty_.clear();
}

}  // namespace zumbralo
