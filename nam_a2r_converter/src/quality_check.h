// How closely the pedal's copy of a model follows the float model it came from: a stored
// direct-input guitar clip through the bit-exact kernel and through the float pass, as an
// error-to-signal ratio in dB, with the count of kernel outputs at its limits. What the
// numbers mean for the user is the model store's business.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "nam_a2r_converter/src/nam_model.h"
#include "nam_a2r_converter/src/quantize.h"

namespace nam_a2r {

inline constexpr std::size_t kDiClipLength = 57600;
inline constexpr std::size_t kEsrStart = 7200;  // the clip's quiet first 0.15 s

struct QualityReport {
  double esr = 0.0;  // dB
  int clipped = 0;
};

// A kernel output at the limits of its range.
inline bool atKernelLimit(std::int32_t q) { return q == 2147483647 || q <= -2147483647; }

QualityReport qualityCheck(const A2rResult& result);
// Throws `A2rParseError` for a blob the engine refuses.
QualityReport qualityCheckBlob(std::span<const std::uint8_t> blob, const A2Model& model);
double esrDb(const std::vector<double>& reference, const std::vector<double>& test, std::size_t start);

// The DI clip as reals in [-1, 1), decoded once per process, safely from any thread.
const std::vector<double>& diExcerpt();

}  // namespace nam_a2r
