/*
 * Connects three providers to the QOR controller and the demo session until the returned
 * subscription is cancelled, and answers whether a chosen demo still has to be connected. The
 * listeners act only through the container.
 */
#include "zumbralo/state/qor/qor_toolbar_links.h"

#include <memory>
#include <optional>

#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/demo_connection.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

Subscription qorToolbarListeners(ProviderContainer& c) {
  // The callbacks keep this raw pointer, so the container has to outlive the subscription.
  ProviderContainer* container = &c;
  struct Listening {
    Subscription link;
    Subscription names;
    Subscription demo;
  };
  // Shared ownership lets the cancel callback keep the three subscriptions after this function
  // returns.
  auto listening = std::make_shared<Listening>();
  listening->link = c.listen(connectionStateProvider, [container](const bool*, const bool& up) {
    // A virtual pedal's link is the demo's to restore; a real pedal's going down forgets it.
    if (!up && !container->read(qorDemoProvider)) container->notifier(qorControllerProvider).reset();
  });
  using Names = std::map<std::int64_t, std::string>;
  listening->names = c.listen(userNamesProvider, [container](const Names*, const Names&) {
    container->notifier(qorControllerProvider).applyLongNamesToUserNames();
  });
  listening->demo = c.listen(qorDemoProvider, [container](const std::optional<QorMockVariant>* previous,
                                                          const std::optional<QorMockVariant>& next) {
    // A null previous means there is no earlier value; it is passed on as no demo chosen.
    const std::optional<QorMockVariant> before = previous ? *previous : std::nullopt;
    // The listener cannot await, so the change runs as a detached task.
    detach(onDemoChanged(*container, before, next), "changing the demo");
  });
  return Subscription([listening] {
    listening->link.cancel();
    listening->names.cancel();
    listening->demo.cancel();
  });
}

bool qorDemoWantsConnect(ProviderContainer& container) {
  return container.read(qorDemoProvider).has_value() && !container.read(connectionStateProvider) &&
         !container.read(demoConnectingProvider);
}

}  // namespace zumbralo
