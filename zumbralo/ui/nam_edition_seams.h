// The NAM edition as the editor screens see it until its model store is built: its own effect
// names and the DSP's shed bits are stand-ins (nothing named, nothing shed; tests override the
// providers); the shed bits' meaning is whole. The edition's features, chain and editor blocks
// are the state's and the model's (state/nam/nam_mode.h, model/nam_blocks.h).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/nam/nam_store.h"

namespace zumbralo {

// The DSP's shed bits (bit 0 delay, bit 1 reverb, bit 2 IR); 0 while nothing polls.
extern const StateProvider<int> namShedProvider;

// The shed bit of `module` is set: DLY (7) bit 0, RVB (8) bit 1, IR (4) bit 2; no other block sheds.
bool namShedOf(int bits, int module);

}  // namespace zumbralo
