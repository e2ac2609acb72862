// Passes over a signal cut into segments that run side by side. Every value the converter's
// passes compute at a sample depends only on the input over the receptive field up to it, so a
// segment that starts its pass that many samples before its first own sample (its warm-up,
// whose values it throws away) gives the same bits as one pass over the whole signal.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

namespace nam_a2r {

struct Segment {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// How a pass is cut and run: `segments` pieces on at most `threads` threads; {1, 1} is the
// plain pass in the calling thread. A zero is chosen for the machine and the signal
// (`resolveSplit`).
struct Split {
  std::size_t segments = 0;
  unsigned threads = 0;
};

// The threads a pass may use: up to 4, fewer where the processor runs fewer at once.
unsigned passThreads();

// Fills in the zeros of `split` for a pass over n samples whose values reach `warmUp` samples
// back: one segment per thread, but no segment shorter than its warm-up, which it computes again.
Split resolveSplit(Split split, std::size_t n, std::size_t warmUp);

// [0, n) as `count` consecutive segments of near-equal length, none empty (fewer when n < count).
std::vector<Segment> cutSegments(std::size_t n, std::size_t count);

// Where the pass of a segment starts: `warmUp` samples before it, or at the start.
inline std::size_t warmUpStart(const Segment& s, std::size_t warmUp) { return s.begin > warmUp ? s.begin - warmUp : 0; }

// Runs every task on up to `threads` threads, the calling one among them, and returns when all
// have ended; an exception from a task is thrown again here (the first one, if several threw).
void runTasks(const std::vector<std::function<void()>>& tasks, unsigned threads);

// `run` for each segment of [0, n) as `split` cuts it (already resolved), on its threads.
void forEachSegment(std::size_t n, Split split, const std::function<void(Segment)>& run);

}  // namespace nam_a2r
