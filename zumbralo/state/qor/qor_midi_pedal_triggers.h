// Which MIDI triggers of the active map drive each of EXP A–D ("CC 16", "Note 60 ch 2"), for the
// views that name them beside the pedal: one list per EXP, empty while no map is known. It follows
// the table the MIDI table controller holds and nothing else. Its place is beside the expression
// pedals controller, which is not built yet; it moves there when that is.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

using QorPedalTriggers = std::array<std::vector<std::string>, 4>;

extern const Provider<QorPedalTriggers> qorPedalTriggersProvider;

}  // namespace zumbralo
