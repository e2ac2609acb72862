/*
 * Two conversions around a tempo: qorTapDelayMs turns beats per minute into milliseconds, and
 * QorTapTempo turns tap times into beats per minute. Both divide integers and round by adding half
 * the divisor first. The counter averages a short run of intervals, each measured from the last
 * accepted tap.
 */
#include "zumbralo/qor/qor_tempo.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zumbralo {
namespace {

struct Fraction {
  std::int64_t num;
  std::int64_t den;
};

// Tap division codes and their lengths in beats; the first four without tempo version 2.
constexpr Fraction kDivisions[] = {{1, 1}, {3, 4}, {1, 2}, {2, 1}, {1, 4}, {1, 3}, {3, 2}, {2, 3}, {1, 6}};
constexpr int kDivisionsV1 = 4;

constexpr std::int64_t kMinTapIntervalMs = 80;
constexpr std::int64_t kMaxTapIntervalMs = 2000;

int delayModelMaxMs(int model) {
  switch (model) {
    case 1: return 300;
    case 5:
    case 8: return 500;
    case 14: return 2000;
    default: return 1000;
  }
}

}  // namespace

int qorTapDelayMs(int bpm, int delayModel, std::optional<int> division, bool tempoV2) {
  const int known = tempoV2 ? static_cast<int>(std::size(kDivisions)) : kDivisionsV1;
  const Fraction length = division && *division >= 0 && *division < known ? kDivisions[*division] : Fraction{1, 1};
  // The pedal takes any tempo here; only a tempo that would divide by zero is read as the lowest.
  const std::int64_t tempo = bpm > 0 ? bpm : kQorMinBpm;
  const std::int64_t twice = 2 * length.den * tempo;
  // At 120 BPM and 3/4 of a beat: (360000 + 480) / 960 = 375 ms.
  std::int64_t ms = (2 * 60000 * length.num + length.den * tempo) / twice;
  // With a 300 ms model, one beat at 40 BPM goes 1500, 750, 375, 188.
  const int most = delayModelMaxMs(delayModel);
  while (ms > most) ms = (ms + 1) / 2;
  return static_cast<int>(std::max<std::int64_t>(ms, 20));
}

std::optional<int> QorTapTempo::tap(std::int64_t timeMs) {
  if (lastTap_) {
    const std::int64_t gap = timeMs - *lastTap_;
    // lastTap_ stays, so a bounce does not shorten the next interval.
    if (gap >= 0 && gap < kMinTapIntervalMs) return std::nullopt;
    if (gap >= kMinTapIntervalMs && gap <= kMaxTapIntervalMs) {
      intervals_.push_front(static_cast<int>(gap));
      if (intervals_.size() > kKeptIntervals) intervals_.pop_back();
      lastTap_ = timeMs;
      if (static_cast<int>(intervals_.size()) < minIntervals_) return std::nullopt;
      const std::int64_t sum = std::accumulate(intervals_.begin(), intervals_.end(), std::int64_t{0});
      const std::int64_t count = static_cast<std::int64_t>(intervals_.size());
      // An interval was just pushed, so the sum is at least 80 and cannot divide by zero.
      return qorClampBpm(static_cast<int>((count * 60000 + sum / 2) / sum));
    }
  }
  // A first, late or backward tap lands here and begins a new series.
  intervals_.clear();
  lastTap_ = timeMs;
  return std::nullopt;
}

void QorTapTempo::reset() {
  intervals_.clear();
  lastTap_.reset();
}

}  // namespace zumbralo
