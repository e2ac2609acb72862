// The text contract of a knob: how its value is shown and edited as a number, and how a typed
// number becomes a knob value again. Filled by the model tables for knobs whose values stand
// for texts (note lengths, times, switch names); a knob without one shows its plain value.
#pragma once

#include <functional>
#include <string>

namespace zumbralo {

struct KnobDisplay {
  std::function<double(double)> toDisplay;    // knob value → number shown and edited
  std::function<double(double)> fromDisplay;  // number typed → knob value
  std::function<std::string(double)> text;    // knob value → display text
  int decimals = 0;                           // decimals of the edit text
};

}  // namespace zumbralo
