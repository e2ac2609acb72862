// The bit-exact model of the pedal's integer engine: the output of a quantised model, sample
// for sample, with the engine's rounding, saturation and wrap-around. The quality check
// compares it with the float model.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nam_a2r_converter/src/a2r_blob.h"
#include "nam_a2r_converter/src/segments.h"

namespace nam_a2r {

// Q31 in, Q31 out, one output per input sample. Relies on the shift ranges that `parseA2r`
// guarantees. Cut into segments as `split` says, with the same outputs however it is cut.
std::vector<std::int32_t> runKernel(const KModel& model, const std::vector<std::int32_t>& input, Split split = {});

// How many input samples before a sample its output depends on.
std::size_t kernelWarmUp(const KModel& model);

// The outputs of one segment of `input` into the same places of `out` (as long as `input`).
void runKernelSegment(const KModel& model, std::span<const std::int32_t> input, Segment segment,
                      std::span<std::int32_t> out);

// Each sample rounded to float32, scaled to Q31, truncated toward zero and saturated.
std::vector<std::int32_t> q31In(const std::vector<double>& samples);

// a + floor((b x c + 2^31) / 2^32), saturated to int32.
std::int32_t kmm(std::int32_t a, std::int32_t b, std::int32_t c);

}  // namespace nam_a2r
