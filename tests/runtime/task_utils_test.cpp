/*
 * Runs detached coroutines on a virtual clock and checks what becomes of their failures and of
 * work whose owner dies during a wait. Tasks start as soon as they are called and pause at a
 * sleep, and advancing the clock resumes them, so a test can destroy an owner at a chosen moment
 * in between. Failures that leave a detached task arrive in the fixture's reports, while work
 * ended by its owner's death is expected to leave none there.
 */
#include "zumbralo/runtime/task_utils.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QObject>
#include <QVariant>

#include "zumbralo/runtime/clock.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

class DetachTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The lambda captures this fixture, so TearDown has to put the previous reporter back before
    // the fixture is destroyed.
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
  // Never reached, but it makes the function a coroutine: the exception is then kept in the
  // returned task, where detach can find it, instead of leaving the call itself.
  co_return 0;
}

TEST_F(DetachTest, ReportsWhatDetachedWorkThrowsInsteadOfTerminating) {
  VirtualClock clock;
  detach(failAfter(clock, 10ms), "edit");
  detach(failNow(), "poll");
  // The edit task was detached first, yet it fails only after its 10 ms sleep, so the poll failure
  // is reported before it.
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
    // Taken before the wait and kept in the coroutine's frame, because after the wait the owner
    // may be gone and its liveness member can no longer be asked.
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
  // The dropped owner's coroutine is still asleep here and wakes at 100 ms with only its token to
  // look at.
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
  // Static, so its frame holds no pointer to the owner and it can run to its end after the owner
  // has died.
  static QCoro::Task<int> later(Clock& clock, int v) {
    co_await clock.sleep(100ms);
    co_return v;
  }
};

// Takes the task by value so that the frame owns it while awaiting. When the task throws, out
// stays empty and the exception goes on to whoever runs this coroutine.
QCoro::Task<void> keep(QCoro::Task<int> task, std::optional<int>& out) { out = co_await std::move(task); }

TEST_F(DetachTest, WorkWhoseOwnerDiesMidAwaitEndsQuietlyWithoutTouchingIt) {
  struct Case {
    const char* name;
    Millis deathAt;  // the owner dies this long after the work starts
    int answer;      // the wrapped operation's answer
  };
  // The work waits 100 ms twice and adds 7 after each wait, so deaths at 50 and 150 ms fall inside
  // a wait and give the fallback -1, while at 250 ms the answer 14 is already there.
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
    // Lets the sleeps that outlived their owners finish, which is when a wrong touch would happen.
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
  // Ends the first owner while both tasks sleep. The other owner stands, so there the awaited
  // task's own error must come through.
  closed.reset();
  clock.advance(10ms);
  EXPECT_EQ(reports, (std::vector<std::string>{"send: transport closed", "edit: pedal said no"}));
}

// A view flow: it shows a count on its view after each wait, reaching the view only through
// whileShown, so that a view deleted (by a rebuild) during a wait is never touched again.
QCoro::Task<int> countOnView(Clock& clock, QObject* view, bool secondWaitFails) {
  // A QPointer becomes null when its object is destroyed, so it can be checked after a wait where
  // the raw pointer cannot.
  const QPointer<QObject> shown(view);
  co_await whileShown(shown, clock.sleep(100ms));
  // The raw pointer may be used here because whileShown returned normally, and no wait lies
  // between that and this call.
  view->setProperty("count", 1);
  if (secondWaitFails) {
    co_await whileShown(shown, failAfter(clock, 100ms));
  } else {
    co_await whileShown(shown, clock.sleep(100ms));
  }
  view->setProperty("count", 2);
  co_return 2;
}

TEST_F(DetachTest, AViewFlowEndsQuietlyWhenItsViewGoesAndPassesTheAwaitedOnesFailure) {
  struct Case {
    const char* name;
    std::optional<Millis> deathAt;  // the view is deleted this long after the flow starts
    bool secondWaitFails;
    std::optional<int> answer;
    std::vector<std::string> reports;
    int count;  // what the view shows at the end, when it stands
  };
  // An answer of -1 is the fallback for a deleted view, 2 is a finished flow, and no answer means
  // the failure passed through endsQuietly and keep to the reporter. In that last case the count
  // stays at 1, since the second update was not reached.
  const Case cases[] = {
      {"during the first wait", 50ms, false, -1, {}, 0},
      {"during the second wait", 150ms, false, -1, {}, 0},
      {"never", std::nullopt, false, 2, {}, 2},
      {"never, and the awaited failure passes", std::nullopt, true, std::nullopt, {"view flow: pedal said no"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reports.clear();
    VirtualClock clock;
    auto view = std::make_unique<QObject>();
    std::optional<int> answer;
    detach(keep(endsQuietly(countOnView(clock, view.get(), c.secondWaitFails), -1), answer), "view flow");
    if (c.deathAt) {
      clock.advance(*c.deathAt);
      view.reset();
    }
    clock.advance(1s);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(reports, c.reports);
    if (view) {
      EXPECT_EQ(view->property("count").toInt(), c.count);
    }
  }
}

}  // namespace
}  // namespace zumbralo
