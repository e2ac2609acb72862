// The process runner on real programs of this system: the limit runs on a virtual clock, and
// the test waits for the program with an event loop that the run's end quits (a real-time guard
// only keeps a broken test from hanging).
#include "zumbralo/platform/process_runner.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include "tests/support/clock_environment.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Held by shared_ptr in both the coroutine and the test, so a run that ends after the test gave up
// waiting still has somewhere to write.
struct Ran {
  bool done = false;
  std::optional<ProcessResult> result;
  std::string error;
  QEventLoop loop;
};

// Turns the two ways a run can end into plain fields: a result, or the text of a ProcessRunError.
// Program and arguments come by value because a coroutine outlives the caller's temporaries; the
// runner is a reference and must outlive the run.
QCoro::Task<void> runInto(ProcessRunner& runner, std::string program, std::vector<std::string> args, Millis limit,
                          std::shared_ptr<Ran> out) {
  try {
    out->result = co_await runner.run(std::move(program), std::move(args), limit);
  } catch (const ProcessRunError& e) {
    out->error = e.what();
  }
  out->done = true;
  out->loop.quit();
}

class QtProcessRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QFileInfo::exists("/bin/sh")) GTEST_SKIP() << "no /bin/sh here";
  }
  // The body runs while the clock and the runner still exist, since members are destroyed after
  // it.
  ~QtProcessRunnerTest() override {
    test_support::runUntilIdle(clock);
    // The processes go with the event loop's next turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  std::shared_ptr<Ran> start(std::string program, std::vector<std::string> args, Millis limit = 5s) {
    auto out = std::make_shared<Ran>();
    detach(runInto(runner, std::move(program), std::move(args), limit, out));
    return out;
  }
  static bool wait(const std::shared_ptr<Ran>& out) {
    // quit() does nothing to a loop that is not running, so a run that has already ended must be
    // answered here. Otherwise exec() would sit until the 10 s guard fires.
    if (out->done) return true;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &out->loop, &QEventLoop::quit);
    guard.start(10'000);
    out->loop.exec();
    return out->done;
  }

  // Declared before the reference and the runner, which are both initialised from it in
  // declaration order.
  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  QtProcessRunner runner{sharedClock};
};

TEST_F(QtProcessRunnerTest, GivesTheExitCodeAndTheStandardOutputWithInputClosed) {
  // With the input closed, read meets the end at once and leaves line empty, so the output stops
  // after the space. Exit code 3 is a result, not an error.
  auto out = start("/bin/sh", {"-c", "read line; printf 'Service REG_SZ %s' \"$line\"; echo err >&2; exit 3"});
  ASSERT_TRUE(wait(out));
  ASSERT_TRUE(out->result) << out->error;
  EXPECT_EQ(out->result->exitCode, 3);
  EXPECT_EQ(out->result->output, "Service REG_SZ ") << "no input, and the error output is not the output";
}

TEST_F(QtProcessRunnerTest, AProgramThatCannotStartOrRunsPastTheLimitFails) {
  auto missing = start("/nonexistent/reg.exe", {});
  ASSERT_TRUE(wait(missing));
  EXPECT_FALSE(missing->result);
  EXPECT_NE(missing->error.find("/nonexistent/reg.exe"), std::string::npos);

  auto hanging = start("/bin/sh", {"-c", "sleep 30"}, 5s);
  // 4999 ms is one short of the 5 s limit and the next millisecond reaches it. No event loop runs
  // in between, so the run must end inside advance().
  clock.advance(4999ms);
  EXPECT_FALSE(hanging->done);
  clock.advance(1ms);
  ASSERT_TRUE(hanging->done);
  EXPECT_EQ(hanging->error, "/bin/sh: no end within 5000 ms");
}

TEST_F(QtProcessRunnerTest, ADetachedStartReturnsAtOnceOrFailsForAProgramThatCannotStart) {
  EXPECT_NO_THROW(runner.startDetached("/bin/sh", {"-c", "exit 0"}));
  try {
    runner.startDetached("/nonexistent/setup.exe", {"/CLOSEAPPLICATIONS"});
    ADD_FAILURE() << "a missing program started";
  } catch (const ProcessRunError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/setup.exe"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zumbralo
