// The tap arithmetic of the tempo views (the sync notes are in the model library, for the
// frames of synced parameters), and QorTapTempo, the application's own tap counter.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/model/qor/qor_sync_notes.h"

namespace zumbralo {

// The delay time the pedal derives from a tap: the tap division's length (the four divisions,
// or nine with tempo version 2; 1 beat for a missing or unknown one) at the tempo, rounded half
// up, halved (rounding up) while it exceeds what the delay model holds, and at least 20 ms. The
// tempo is not clamped; one of 0 or below counts as 40.
int qorTapDelayMs(int bpm, int delayModel, std::optional<int> division, bool tempoV2);

// Counts taps into a tempo. Owned by whoever shows a tap button.
class QorTapTempo {
 public:
  static constexpr int kKeptIntervals = 4;

  explicit QorTapTempo(int minIntervals) : minIntervals_(minIntervals) {}

  // Takes a tap at `timeMs`; gives the tempo once enough intervals are known. A tap within
  // 80 ms of the previous one is ignored; one after more than 2 s, or earlier than the
  // previous, starts over.
  std::optional<int> tap(std::int64_t timeMs);
  void reset();

  // The kept intervals in ms, newest first.
  std::vector<int> intervals() const { return {intervals_.begin(), intervals_.end()}; }
  int minIntervals() const { return minIntervals_; }
  // The time of the last tap taken, none before the first or after a reset.
  std::optional<std::int64_t> lastTap() const { return lastTap_; }

 private:
  int minIntervals_;
  std::optional<std::int64_t> lastTap_;
  std::deque<int> intervals_;
};

}  // namespace zumbralo
