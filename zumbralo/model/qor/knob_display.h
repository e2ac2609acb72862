// The text contract of a knob: how its value is shown and edited as a number, and how a typed
// number becomes a knob value again. Filled by the model tables for knobs whose values stand
// for texts (note lengths, times, switch names); a knob without one shows its plain value.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zumbralo {

struct KnobDisplay {
  std::function<double(double)> toDisplay;    // knob value → number shown and edited
  std::function<double(double)> fromDisplay;  // number typed → knob value
  std::function<std::string(double)> text;    // knob value → display text; empty: the plain value
  int decimals = 0;                           // decimals of the edit text

  // The display number of `value` with exactly `decimals` decimals ("0.25", "2.0").
  std::string editText(double value) const;

  // The knob value of the first number in typed text ("-3,5 dB", "12 kHz", "-.5"): an optional
  // sign, digits with an optional fraction after "." or ",", or a fraction alone; none when the
  // text holds no number.
  std::optional<double> parse(std::string_view typed) const;

  // The number `parse` reads, before fromDisplay.
  static std::optional<double> firstNumber(std::string_view typed);
};

}  // namespace zumbralo
