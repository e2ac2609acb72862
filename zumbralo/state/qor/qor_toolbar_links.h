// What the custom firmware's toolbar does for the whole application while it lives, whatever it
// shows: a real pedal's link going down forgets the pedal, new stock user names get the long names
// back, and every change of the chosen virtual pedal goes to the demo session. The toolbar holds
// the subscription; the demo's connection after the toolbar's first frame is the toolbar's own.
#pragma once

#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

[[nodiscard]] Subscription qorToolbarListeners(ProviderContainer& container);

// A virtual pedal is chosen, its link is down and no demo connection is being set up.
bool qorDemoWantsConnect(ProviderContainer& container);

}  // namespace zumbralo
