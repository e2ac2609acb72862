// Stand-in for the firmware flash guard until firmware flashing is built: the root view watches
// it for the whole run, and the real guard keeps the computer awake while a flash waits or runs
// and holds the window open while it flashes. With no flashing yet it guards nothing.
#pragma once

#include <variant>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

extern const Provider<std::monostate> fwFlashGuardProvider;

}  // namespace zumbralo
