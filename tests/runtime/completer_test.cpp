/*
 * Checks that one completion, value or error, reaches each waiter exactly once in the order they
 * began waiting, and that later completions are refused. Waiters are detached coroutines that
 * write what they got into a log, and completing resumes them before the call returns, so the log
 * can be read at once.
 */
#include "zumbralo/runtime/completer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

QCoro::Task<void> waitInto(Completer<std::string> c, std::vector<std::string>& log, std::string name) {
  try {
    auto v = co_await c;
    log.push_back(name + "=" + v);
  } catch (const std::exception& e) {
    log.push_back(name + "!" + e.what());
  }
}

TEST(Completer, ResumesEveryWaiterInOrderOnceAndIgnoresLaterCompletions) {
  Completer<std::string> c;
  std::vector<std::string> log;
  detach(waitInto(c, log, "a"));
  detach(waitInto(c, log, "b"));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(c.complete("x"));
  EXPECT_FALSE(c.complete("y"));
  EXPECT_FALSE(c.completeError(std::runtime_error("late")));
  EXPECT_EQ(log, (std::vector<std::string>{"a=x", "b=x"}));
  detach(waitInto(c, log, "c"));  // already complete: no suspension
  EXPECT_EQ(log.back(), "c=x");
}

TEST(Completer, DeliversAnErrorToEveryWaiter) {
  Completer<std::string> c;
  std::vector<std::string> log;
  detach(waitInto(c, log, "a"));
  c.completeError(std::runtime_error("no answer"));
  detach(waitInto(c, log, "b"));
  EXPECT_EQ(log, (std::vector<std::string>{"a!no answer", "b!no answer"}));
  EXPECT_TRUE(c.isCompleted());
}

TEST(Completer, AWaiterMayDropTheLastCopyWhileBeingResumed) {
  auto owner = std::make_unique<Completer<void>>();
  bool resumed = false;
  detach([](Completer<void> c, std::unique_ptr<Completer<void>>& o, bool& r) -> QCoro::Task<void> {
    co_await c;
    // Destroys the object whose complete() is still on the stack, and this coroutine's own copy
    // goes as it ends, so complete() has to keep the shared state alive itself.
    o.reset();
    r = true;
  }(*owner, owner, resumed));
  owner->complete();
  EXPECT_TRUE(resumed);
}

}  // namespace
}  // namespace zumbralo
