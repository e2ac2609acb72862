// The flash guard follows the flash controller's phase: the computer stays awake while a flash
// waits for the pedal or runs, and the window stays open while it flashes. The root view
// watches fwFlashGuardProvider for as long as the application runs.
#pragma once

#include <memory>
#include <variant>

#include "zumbralo/qor/flash/fw_flash_guard.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The guard of the run (createFwFlashGuard), made once: NoGuard in an automated test run.
extern const Provider<std::shared_ptr<FwFlashGuard>> fwFlashGuardImplProvider;
// Applies each phase of fwFlashProvider to the guard, the current one first; releases both
// when disposed.
extern const Provider<std::monostate> fwFlashGuardProvider;

}  // namespace zumbralo
