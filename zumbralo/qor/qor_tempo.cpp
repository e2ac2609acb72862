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

struct SyncNote {
  const char* label;
  Fraction beats;
};

constexpr SyncNote kSyncNotes[] = {
    {"1/1", {4, 1}},  {"1/2", {2, 1}},  {"1/2D", {3, 1}}, {"1/2T", {4, 3}}, {"1/4", {1, 1}},  {"1/4D", {3, 2}},
    {"1/4T", {2, 3}}, {"1/8", {1, 2}},  {"1/8D", {3, 4}}, {"1/8T", {1, 3}}, {"1/16", {1, 4}},
};
constexpr int kDefaultNote = 4;

// Tap division codes and their lengths in beats; the first four without tempo version 2.
constexpr Fraction kDivisions[] = {{1, 1}, {3, 4}, {1, 2}, {2, 1}, {1, 4}, {1, 3}, {3, 2}, {2, 3}, {1, 6}};
constexpr int kDivisionsV1 = 4;

constexpr std::int64_t kMinTapIntervalMs = 80;
constexpr std::int64_t kMaxTapIntervalMs = 2000;

int noteIndex(int note) { return note >= 0 && note <= 10 ? note : kDefaultNote; }

int delayModelMaxMs(int model) {
  switch (model) {
    case 1: return 300;
    case 5:
    case 8: return 500;
    case 14: return 2000;
    default: return 1000;
  }
}

double noteBeats(int note) {
  const Fraction beats = kSyncNotes[noteIndex(note)].beats;
  return static_cast<double>(beats.num) / static_cast<double>(beats.den);
}

}  // namespace

int qorClampBpm(int bpm) { return std::clamp(bpm, kQorMinBpm, kQorMaxBpm); }

int qorMsPerBeat(int bpm) { return 60000 / qorClampBpm(bpm); }

int qorSyncNoteOf(std::optional<double> value) {
  if (!value || !(*value >= 0 && *value <= 10)) return kDefaultNote;
  return static_cast<int>(std::round(*value));
}

std::string qorSyncNoteLabel(int note) { return kSyncNotes[noteIndex(note)].label; }

double qorSyncRateHz(int bpm, int note) { return qorClampBpm(bpm) / (60 * noteBeats(note)); }

int qorSyncDelayMs(int bpm, int note, int maxMs) {
  const auto ms = static_cast<int>(std::round(60000 * noteBeats(note) / qorClampBpm(bpm)));
  return std::min(std::max(ms, 20), std::max(maxMs, 20));
}

int qorTapDelayMs(int bpm, int delayModel, std::optional<int> division, bool tempoV2) {
  const int known = tempoV2 ? static_cast<int>(std::size(kDivisions)) : kDivisionsV1;
  const Fraction length = division && *division >= 0 && *division < known ? kDivisions[*division] : Fraction{1, 1};
  // The pedal takes any tempo here; only a tempo that would divide by zero is read as the lowest.
  const std::int64_t tempo = bpm > 0 ? bpm : kQorMinBpm;
  const std::int64_t twice = 2 * length.den * tempo;
  std::int64_t ms = (2 * 60000 * length.num + length.den * tempo) / twice;
  const int most = delayModelMaxMs(delayModel);
  while (ms > most) ms = (ms + 1) / 2;
  return static_cast<int>(std::max<std::int64_t>(ms, 20));
}

std::optional<int> QorTapTempo::tap(std::int64_t timeMs) {
  if (lastTap_) {
    const std::int64_t gap = timeMs - *lastTap_;
    if (gap >= 0 && gap < kMinTapIntervalMs) return std::nullopt;
    if (gap >= kMinTapIntervalMs && gap <= kMaxTapIntervalMs) {
      intervals_.push_front(static_cast<int>(gap));
      if (intervals_.size() > kKeptIntervals) intervals_.pop_back();
      lastTap_ = timeMs;
      if (static_cast<int>(intervals_.size()) < minIntervals_) return std::nullopt;
      const std::int64_t sum = std::accumulate(intervals_.begin(), intervals_.end(), std::int64_t{0});
      const std::int64_t count = static_cast<std::int64_t>(intervals_.size());
      return qorClampBpm(static_cast<int>((count * 60000 + sum / 2) / sum));
    }
  }
  intervals_.clear();
  lastTap_ = timeMs;
  return std::nullopt;
}

void QorTapTempo::reset() {
  intervals_.clear();
  lastTap_.reset();
}

}  // namespace zumbralo
