/*
 * Exercises Broadcast as a synchronous event source: add() runs the current listeners before it
 * returns, so each test can read its log straight afterwards. Listeners cancel, subscribe and even
 * destroy the broadcast from inside a delivery, which pins down who still hears the event in hand.
 * The last test awaits an event through next(), where either a match or the virtual clock ends the
 * wait.
 */
#include "zumbralo/runtime/broadcast.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

TEST(Broadcast, DeliversToEveryListenerInRegistrationOrderUntilCancelled) {
  Broadcast<int> b;
  std::vector<std::string> log;
  auto s1 = b.listen([&](int v) { log.push_back("1:" + std::to_string(v)); });
  auto s2 = b.listen([&](int v) { log.push_back("2:" + std::to_string(v)); });
  b.add(5);
  s1.cancel();
  b.add(6);
  EXPECT_EQ(log, (std::vector<std::string>{"1:5", "2:5", "2:6"}));
  EXPECT_EQ(b.listenerCount(), 1u);
}

TEST(Broadcast, ListenersMayUnsubscribeOthersOrSubscribeDuringDelivery) {
  Broadcast<int> b;
  std::vector<std::string> log;
  Subscription second, late;
  // second is still empty here and is filled after this registration; the reference capture lets
  // this listener, which runs first, cancel it.
  auto first = b.listen([&](int v) {
    log.push_back("first:" + std::to_string(v));
    second.cancel();  // not called for this event any more
    // Registered during event 1, late hears from event 2 on; the active() test keeps later events
    // from registering it again.
    if (!late.active()) late = b.listen([&](int w) { log.push_back("late:" + std::to_string(w)); });
  });
  second = b.listen([&](int v) { log.push_back("second:" + std::to_string(v)); });
  b.add(1);
  b.add(2);
  EXPECT_EQ(log, (std::vector<std::string>{"first:1", "first:2", "late:2"}));
}

TEST(Broadcast, AListenerMayDestroyTheBroadcastAndSubscriptionsMayOutliveIt) {
  auto b = std::make_unique<Broadcast<int>>();
  int calls = 0;
  auto s1 = b->listen([&](int) {
    ++calls;
    b.reset();
  });
  auto s2 = b->listen([&](int) { ++calls; });
  b->add(1);
  EXPECT_EQ(calls, 2) << "the snapshot taken at emit still delivers";
  s1.cancel();  // the broadcast is gone: harmless
}

TEST(Broadcast, NextAwaitsTheFirstMatchingEventOrTimesOut) {
  VirtualClock clock;
  Broadcast<int> b;
  // The outer optional tells whether the wait has ended, the inner one whether it ended with an
  // event or by time-out.
  std::optional<std::optional<int>> got;
  // No captures: the closure is gone once this statement ends, while parameters live on in the
  // coroutine's frame.
  detach([](Broadcast<int>& bc, Clock& c, auto& out) -> QCoro::Task<void> {
    out = co_await bc.next(c, [](int v) { return v > 10; }, 2s);
  }(b, clock, got));
  EXPECT_EQ(b.listenerCount(), 1u);
  b.add(3);
  EXPECT_FALSE(got);
  b.add(42);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 42);
  EXPECT_EQ(b.listenerCount(), 0u) << "the wait unsubscribes when it ends";
  EXPECT_EQ(clock.pendingTimers(), 0u);

  got.reset();
  detach([](Broadcast<int>& bc, Clock& c, auto& out) -> QCoro::Task<void> {
    out = co_await bc.next(c, [](int) { return true; }, 2s);
  }(b, clock, got));
  clock.advance(2s);
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  EXPECT_EQ(b.listenerCount(), 0u);
}

}  // namespace
}  // namespace zumbralo
