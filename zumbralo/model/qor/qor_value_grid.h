// The value grid of the custom firmware's model parameters: snapping a knob value to a
// parameter's range and step, and the value key under which texts and stock commands are found.
// Shared by the EQ, FX and pitch model tables and by the Global EQ knobs.
#pragma once

#include <string>

#include "zumbralo/model/effect_library.h"

namespace zumbralo {

// Clamps to min..max and moves to the nearest step (halves away from zero). The result is an
// integer when step and min are whole numbers (and the value lies within ±2^62), else a real
// rounded to four decimals. A step that
// is not positive leaves the clamped value as it is (there is no grid to move to), and a value
// that is not a number gives min, so nothing undefined ever reaches a frame.
Number qorSnapValue(double value, const Number& min, const Number& max, const Number& step);

// The key of a parameter value: the integer digits when the value is less than 1e-6 from a whole
// number, else one decimal; minus zero is written "0.0".
std::string formatParamValueKey(double value);

// The value with that many decimals, rounded to nearest, always with a "." whatever the
// process's locale (the C library's printf follows LC_NUMERIC, which Qt sets from the system).
std::string qorFixed(double value, int decimals);

// The number written in plain decimal digits ("-12.5"); locale-independent like qorFixed.
double qorParseDecimal(const std::string& digits);

}  // namespace zumbralo
