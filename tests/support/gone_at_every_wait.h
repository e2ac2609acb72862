// The walk of the tests that destroy an operation's owner at each of its waits in turn:
//   const int waits = test_support::goneAtEveryWait(
//       [&](int w) { return goneAfter(operation, w); }, operation.stride, 12, 3000);
//   EXPECT_GT(waits, 0) << "it did not wait at all";
// `goneAfter(w)` starts the operation afresh, lets w timers fire, destroys the owner and checks
// what is left; it answers false once the operation had ended before that. Every wait up to
// `eachUpTo` is taken, then every `stride`-th (an upload repeats the same few waits many times),
// then those the last stride stepped over. The walk stops at the first failure of the test.
// `destroyedAfter` is the middle of a `goneAfter`.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo::test_support {

// Moves the clock to its next due timer; false when none is pending.
inline bool stepToNextTimer(VirtualClock& clock) {
  const std::optional<Millis> due = clock.nextDue();
  if (!due) return false;
  clock.advance(*due - clock.now());
  return true;
}

// Lets up to `waits` timers fire, then destroys the owner (`destroy`) unless `ended` and all it
// set off were over by then (false), and runs the clock until nothing is due.
inline bool destroyedAfter(VirtualClock& clock, int waits, const Ending& ended, const std::function<void()>& destroy) {
  for (int i = 0; i < waits; ++i) {
    if (!stepToNextTimer(clock)) break;
  }
  if (ended.done && clock.pendingTimers() == 0) return false;
  destroy();
  runUntilIdle(clock);
  return true;
}

// The number of waits at which the operation had ended; `most` when it never did.
inline int goneAtEveryWait(const std::function<bool(int)>& goneAfter, int stride, int eachUpTo, int most) {
  int waits = 0;
  int lastGone = -1;
  while (waits < most) {
    SCOPED_TRACE("gone after " + std::to_string(waits) + " timer(s)");
    if (!goneAfter(waits)) break;
    if (::testing::Test::HasFailure()) return waits;
    lastGone = waits;
    waits += waits < eachUpTo ? 1 : stride;
  }
  for (int skipped = lastGone + 1; skipped < waits && skipped < most; ++skipped) {
    SCOPED_TRACE("gone after " + std::to_string(skipped) + " timer(s)");
    if (!goneAfter(skipped)) break;
    if (::testing::Test::HasFailure()) return skipped;
  }
  return waits;
}

}  // namespace zumbralo::test_support
