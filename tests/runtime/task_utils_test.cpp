#include "zumbralo/runtime/task_utils.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zumbralo/runtime/clock.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

class DetachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = setDetachedErrorReporter([this](const std::string& what, const std::string& error) {
      reports.push_back(what + ": " + error);
    });
  }
  void TearDown() override { setDetachedErrorReporter(previous_); }
  std::vector<std::string> reports;

 private:
  DetachedErrorReporter previous_;
};

QCoro::Task<void> failAfter(Clock& clock, Millis d) {
  co_await clock.sleep(d);
  throw std::runtime_error("pedal said no");
}

QCoro::Task<int> failNow() {
  throw std::runtime_error("bad frame");
  co_return 0;
}

TEST_F(DetachTest, ReportsWhatDetachedWorkThrowsInsteadOfTerminating) {
  VirtualClock clock;
  detach(failAfter(clock, 10ms), "edit");
  detach(failNow(), "poll");
  EXPECT_EQ(reports, (std::vector<std::string>{"poll: bad frame"}));
  clock.advance(10ms);
  EXPECT_EQ(reports, (std::vector<std::string>{"poll: bad frame", "edit: pedal said no"}));
}

struct Owner {
  explicit Owner(Clock& c) : clock(c) {}
  Clock& clock;
  Liveness liveness;
  int touched = 0;

  QCoro::Task<void> work() {
    auto alive = liveness.token();
    co_await clock.sleep(100ms);
    if (!alive) co_return;  // the owner went away while we waited
    ++touched;
  }
};

TEST(Liveness, WorkStopsQuietlyWhenItsOwnerIsGone) {
  VirtualClock clock;
  auto kept = std::make_unique<Owner>(clock);
  auto dropped = std::make_unique<Owner>(clock);
  detach(kept->work());
  detach(dropped->work());
  dropped.reset();
  clock.advance(100ms);
  EXPECT_EQ(kept->touched, 1);

  auto token = kept->liveness.token();
  EXPECT_TRUE(token.alive());
  kept->liveness.expire();
  EXPECT_FALSE(token.alive());
}

// An owner whose state lives on the heap, so that a touch after its death is a use after free
// under AddressSanitizer.
struct HeapOwner {
  explicit HeapOwner(Clock& c) : clock(c), touched(std::make_unique<int>(0)) {}
  Clock& clock;
  std::unique_ptr<int> touched;
  Liveness liveness;  // last: expires first

  QCoro::Task<int> work() {
    const LiveToken alive = liveness.token();
    const int step = co_await whileAlive(alive, later(clock, 7));
    *touched += step;
    co_await whileAlive(alive, clock.sleep(100ms));
    *touched += step;
    co_return *touched;
  }
  static QCoro::Task<int> later(Clock& clock, int v) {
    co_await clock.sleep(100ms);
    co_return v;
  }
};

QCoro::Task<void> keep(QCoro::Task<int> task, std::optional<int>& out) { out = co_await std::move(task); }

TEST_F(DetachTest, WorkWhoseOwnerDiesMidAwaitEndsQuietlyWithoutTouchingIt) {
  struct Case {
    const char* name;
    Millis deathAt;  // the owner dies this long after the work starts
    int answer;      // the wrapped operation's answer
  };
  const Case cases[] = {
      {"during the first await", 50ms, -1},
      {"during the second await", 150ms, -1},
      {"after the work ended", 250ms, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VirtualClock clock;
    auto detached = std::make_unique<HeapOwner>(clock);
    auto wrapped = std::make_unique<HeapOwner>(clock);
    std::optional<int> answer;
    detach(detached->work(), "detached work");
    detach(keep(endsQuietly(wrapped->work(), -1), answer));
    clock.advance(c.deathAt);
    detached.reset();
    wrapped.reset();
    clock.advance(1s);
    EXPECT_EQ(answer, c.answer);
  }
  EXPECT_EQ(reports, std::vector<std::string>{});
}

QCoro::Task<void> closedAfter(Clock& clock, LiveToken alive) {
  co_await whileAlive(alive, clock.sleep(10ms), std::runtime_error("transport closed"));
}

QCoro::Task<void> failingAwait(Clock& clock, LiveToken alive) { co_await whileAlive(alive, failAfter(clock, 10ms)); }

TEST_F(DetachTest, WhileAliveThrowsTheLayersOwnErrorAndPassesTheAwaitedOnesFailure) {
  VirtualClock clock;
  auto closed = std::make_unique<Liveness>();
  Liveness standing;
  detach(closedAfter(clock, closed->token()), "send");
  detach(failingAwait(clock, standing.token()), "edit");
  closed.reset();
  clock.advance(10ms);
  EXPECT_EQ(reports, (std::vector<std::string>{"send: transport closed", "edit: pedal said no"}));
}

}  // namespace
}  // namespace zumbralo
