/*
 * Registers a provider whose build reads nothing and yields an empty value.
 */
#include "zumbralo/state/qor/fw_flash_guard_seam.h"

namespace zumbralo {

const Provider<std::monostate> fwFlashGuardProvider("fwFlashGuardProvider", [](Ref&) { return std::monostate{}; });

}  // namespace zumbralo
