/*
 * Turns changes of the stored capabilities and of the device family into calls of the given
 * triggers; a listener calls `changed` before `gone` or `check`. One shared object holds the
 * triggers for both listeners and the first-check timer, so they last as long as one of these
 * needs them.
 */
#include "zumbralo/state/qor/qor_check_triggers.h"

#include <memory>
#include <optional>
#include <utility>

#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo {

void followQorCapabilities(Ref& ref, Timer& firstCheck, QorCheckTriggers triggers) {
  ProviderContainer& container = ref.container();
  const auto t = std::make_shared<const QorCheckTriggers>(std::move(triggers));
  ref.listen(qorControllerProvider, [t](const QorState* previous, const QorState& next) {
    // A store that leaves the capabilities alone, such as the busy flag going up, starts nothing.
    if (previous && previous->caps == next.caps) return;
    t->changed();
    if (!next.caps) {
      t->gone();
      return;
    }
    if (!t->capsWorthChecking || t->capsWorthChecking(previous, *next.caps)) t->check(*next.caps);
  });
  ref.listen(qorDeviceFamilyProvider, [t, &container](const DeviceModel* previous, const DeviceModel& next) {
    if (previous && *previous == next) return;
    if (t->familyWorthChecking && !t->familyWorthChecking(next)) return;
    const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps;
    if (!caps) return;
    t->changed();
    t->check(*caps);
  });
  if (ref.read(qorControllerProvider).caps) {
    // After the build has returned; with the capabilities of that moment.
    firstCheck.start(Millis(0), [t, &container] {
      if (const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps) t->check(*caps);
    });
  }
}

}  // namespace zumbralo
