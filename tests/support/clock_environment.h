// The end of a test on the virtual clock: once the test has destroyed what owns timers, the
// clock must run idle. A timer still pending then outlived its owner (a periodic timer nobody
// stopped, a wait nobody ends), so the test fails and says what was left.
//   ~PacedTransportTest() override { paced.reset(); runUntilIdle(clock); }
#pragma once

#include <chrono>

#include <gtest/gtest.h>

#include "zumbralo/runtime/clock.h"

namespace zumbralo::test_support {

// Runs the clock from due timer to due timer until none is left, at most `limit` of virtual
// time; fails the running test (not fatally) when a timer is still pending then.
inline bool runUntilIdle(VirtualClock& clock, Millis limit = std::chrono::minutes(10)) {
  const Millis from = clock.now();
  if (clock.runUntilIdle(limit)) return true;
  ADD_FAILURE() << clock.pendingTimers() << " timer(s) still pending " << limit.count() << " ms after "
                << from.count() << " ms, the next due at " << clock.nextDue()->count()
                << " ms: a timer outlived its owner";
  return false;
}

// Moves time on from due timer to due timer until `done()` holds, at most `limit`; with no timer
// due within the limit, time moves to its end. True when `done()` holds.
template <typename Done>
bool runUntil(VirtualClock& clock, Done done, Millis limit) {
  const Millis end = clock.now() + limit;
  while (!done() && clock.now() < end) {
    const std::optional<Millis> due = clock.nextDue();
    clock.advance((due && *due < end ? *due : end) - clock.now());
  }
  return done();
}

}  // namespace zumbralo::test_support
