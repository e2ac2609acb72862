// The tempo arithmetic that the tempo and delay views share (beats, sync notes, delay times),
// and QorTapTempo, the application's own tap counter.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace zumbralo {

// The tempo range of the pedal, in beats per minute.
inline constexpr int kQorMinBpm = 40;
inline constexpr int kQorMaxBpm = 260;

int qorClampBpm(int bpm);
// 60000 / the clamped tempo, integer division.
int qorMsPerBeat(int bpm);

// The sync notes, by index 0..10: "1/1", "1/2", "1/2D", "1/2T", "1/4", "1/4D", "1/4T", "1/8",
// "1/8D", "1/8T", "1/16".
// The index of a value: rounded when it lies in 0..10, else 4 (1/4), also for nothing.
int qorSyncNoteOf(std::optional<double> value);
// The label of a note; an index outside 0..10 is read as qorSyncNoteOf does.
std::string qorSyncNoteLabel(int note);
// How often the note repeats at the clamped tempo, in Hz.
double qorSyncRateHz(int bpm, int note);
// The note's length at the clamped tempo in ms, rounded, then kept within 20..maxMs.
int qorSyncDelayMs(int bpm, int note, int maxMs);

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

 private:
  int minIntervals_;
  std::optional<std::int64_t> lastTap_;
  std::deque<int> intervals_;
};

}  // namespace zumbralo
