// Stand-in for the flags of demo mode and the launch parameters until the virtual pedals exist:
// no virtual pedal can be chosen yet, so demo mode is never active, and no launch parameter is
// read yet, so the periodic polls always run. Tests override them.
#pragma once

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// True while a virtual pedal is chosen; the device service is then built on the demo transport.
inline const Provider<bool> qorDemoActiveProvider("qorDemoActiveProvider", [](Ref&) { return false; });

// True when the launch parameter "nopoll" switches the periodic polls off.
inline const Provider<bool> qorNoPollProvider("qorNoPollProvider", [](Ref&) { return false; });

}  // namespace zumbralo
