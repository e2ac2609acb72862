/*
 * Counts a job's work units and reports the fraction done; an add that finds the stop flag set
 * throws before it counts or reports anything.
 */
#include "zumbralo/protocol/clo_dsp/work.h"

#include <algorithm>

namespace zumbralo::clo_dsp {

CloStateError::CloStateError(const std::string& message)
    : std::runtime_error("Bad state: " + message), message_(message) {}

void Work::add(double units) {
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw CloWorkStopped();
  done += units;
  if (onProgress) onProgress(total > 0.0 ? std::min(done / total, 1.0) : 0.0);
}

void Work::finish() {
  if (onProgress) onProgress(1.0);
}

}  // namespace zumbralo::clo_dsp
