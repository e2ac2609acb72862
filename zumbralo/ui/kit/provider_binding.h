// Binds a view to a provider of the state container for exactly as long as the view lives: the
// subscription is a child object of the view, so it ends with the view, and a container that
// goes first leaves it harmless.
//   bindProvider(this, container, appThemeProvider, [this](const auto& theme) { apply(theme); });
// Main thread only.
#pragma once

#include <functional>
#include <utility>

#include <QObject>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Holds one subscription (a provider's, a broadcast's) for as long as its parent object lives.
class BoundSubscription final : public QObject {
 public:
  BoundSubscription(QObject* owner, Subscription subscription) : QObject(owner), subscription_(std::move(subscription)) {}

 private:
  Subscription subscription_;
};

// Calls `fn` with the provider's value now (unless `now` is false) and on every change while
// `owner` lives.
template <typename P>
void bindProvider(QObject* owner, ProviderContainer& container, const P& provider,
                  std::function<void(const typename P::Value&)> fn, bool now = true) {
  auto sub = container.listen(
      provider, [fn](const typename P::Value*, const typename P::Value& next) { fn(next); }, now);
  new BoundSubscription(owner, std::move(sub));
}

}  // namespace zumbralo
