// Stand-in for the flags of demo mode until the virtual pedals exist: no virtual pedal can be
// chosen yet, so demo mode is never active. Tests override it to run the app on the demo
// transport.
#pragma once

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// True while a virtual pedal is chosen; the device service is then built on the demo transport.
inline const Provider<bool> qorDemoActiveProvider("qorDemoActiveProvider", [](Ref&) { return false; });

}  // namespace zumbralo
