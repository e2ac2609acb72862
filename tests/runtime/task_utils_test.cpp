#include "zumbralo/runtime/task_utils.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zumbralo
