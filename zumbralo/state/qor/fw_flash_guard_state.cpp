/*
 * Turns the phase of fwFlashProvider into two switches on one guard object.
 * fwFlashGuardImplProvider makes that object; fwFlashGuardProvider captures it in a listener and
 * in its dispose step, so both act on the same guard.
 */
#include "zumbralo/state/qor/fw_flash_guard_state.h"

#include "zumbralo/platform/test_run.h"
#include "zumbralo/platform/window_manager.h"
#include "zumbralo/state/qor/fw_flash_controller.h"

namespace zumbralo {
namespace {

// Both switches are set on each call, so a phase outside the two named here releases whatever an
// earlier phase held.
void apply(FwFlashGuard& guard, FwPhase phase) {
  guard.keepAwake(phase == FwPhase::waitingPedal || phase == FwPhase::flashing);
  guard.preventClose(phase == FwPhase::flashing);
}

}  // namespace

const Provider<std::shared_ptr<FwFlashGuard>> fwFlashGuardImplProvider(
    "fwFlashGuardImplProvider", [](Ref& ref) -> std::shared_ptr<FwFlashGuard> {
      // Only the root of the application gives the window manager; a test run needs none.
      if (isTestRun()) return std::make_shared<NoGuard>();
      return createFwFlashGuard(ref.read(windowManagerProvider));
    });

const Provider<std::monostate> fwFlashGuardProvider("fwFlashGuardProvider", [](Ref& ref) {
  const std::shared_ptr<FwFlashGuard> guard = ref.read(fwFlashGuardImplProvider);
  ref.listen(fwFlashProvider, [guard](const FwFlashState* previous, const FwFlashState& next) {
    // Updates within one phase leave the guard alone.
    if (previous && previous->phase == next.phase) return;
    apply(*guard, next.phase);
  });
  apply(*guard, ref.read(fwFlashProvider).phase);
  ref.onDispose([guard] {
    guard->keepAwake(false);
    guard->preventClose(false);
  });
  return std::monostate{};
});

}  // namespace zumbralo
