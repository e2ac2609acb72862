// The calibration signal and the floating-point forward pass. The quantiser picks every
// fixed-point exponent from the maxima the network's signals reach on the calibration signal,
// and the file id is a checksum of the integers those exponents give: a maximum one bit off can
// move an exponent and change the file. So every real here is an IEEE double rounded to
// nearest, in exactly the written order; only the explicit fused multiply-adds fuse, and they
// are built from exact steps, never from the compiler's contraction. Loops run across samples
// only, which keeps each sample's own sequence of operations unchanged.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nam_a2r_converter/src/nam_model.h"
#include "nam_a2r_converter/src/segments.h"

namespace nam_a2r {

inline constexpr int kCalibrationLength = 528000;

struct Ranges {
  std::vector<double> stream;  // L + 1: the residual stream entering each layer, then after the last
  std::vector<double> z;       // L: each layer's pre-activation
  double skip = 0.0;           // the skip accumulator that feeds the head
};

// The fixed 11 s calibration signal (plucked chords, a sine sweep, noise), built once per
// process on first use, safely from any thread.
const std::vector<double>& calibSignal();

// The same maxima however `split` cuts the pass.
Ranges calibrationRanges(const A2Model& model, const std::vector<double>& signal, Split split = {});

// The float model's output for `input`, without padding: the quality check's reference. The
// same outputs however `split` cuts the pass.
std::vector<double> floatLite(const A2Model& model, const std::vector<double>& input, Split split = {});

// How many input samples before a sample its float output depends on.
std::size_t floatLiteWarmUp(const A2Model& model);

// The float outputs of one segment of `input` into the same places of `out` (as long as `input`).
void floatLiteSegment(const A2Model& model, std::span<const double> input, Segment segment, std::span<double> out);

// The fused multiply-add c + w x a with one rounding, from Dekker's product, two two-sums and
// a round-to-odd step (exact while the values stay normal doubles).
double fusedMultiplyAdd(double w, double a, double c);

// One unit in the last place of x toward x + err, onto the neighbour whose last bit is odd.
double toOdd(double x, double err);

// The double with `low` as its low 32 bits and 0x3FF0002B as its high ones.
double fromBits(std::uint32_t low);

}  // namespace nam_a2r
