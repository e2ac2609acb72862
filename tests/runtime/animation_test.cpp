/*
 * Drives Animation on a virtual clock and checks that its value follows elapsed time, that ticks
 * come once per 16 ms frame, and that completion is reported once and leaves no timer behind. The
 * tests also stop, resume and destroy an animation in mid-run or from its own completion callback.
 * The easing curves are checked without a clock, as plain functions from 0 to 1.
 */
#include "zumbralo/runtime/animation.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

class AnimationTest : public ::testing::Test {
 protected:
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

TEST_F(AnimationTest, RunsToOneOverItsDurationAndCompletesOnce) {
  Animation a(clock, 1000ms);
  int ticks = 0, completed = 0;
  a.onTick([&] { ++ticks; });
  a.onCompleted([&] { ++completed; });
  EXPECT_EQ(a.status(), Animation::Status::dismissed);
  a.forward();
  EXPECT_TRUE(a.isAnimating());
  clock->advance(496ms);  // 31 frames
  EXPECT_NEAR(a.value(), 0.496, 1e-9);
  EXPECT_EQ(ticks, 31);
  // The run ends at 1000 ms, between frames 62 and 63, so the value must be held at exactly 1.0
  // and not overshoot.
  clock->advance(600ms);
  EXPECT_EQ(a.value(), 1.0);
  EXPECT_EQ(a.status(), Animation::Status::completed);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(clock->pendingTimers(), 0u);
  a.forward();  // already complete
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(AnimationTest, AStoppedAnimationKeepsItsValue) {
  Animation a(clock, 1000ms);
  int completed = 0;
  a.onCompleted([&] { ++completed; });
  a.forward();
  clock->advance(512ms);
  a.stop();
  const double frozen = a.value();
  clock->advance(5s);
  EXPECT_EQ(a.value(), frozen);
  EXPECT_FALSE(a.isAnimating());
  EXPECT_EQ(completed, 0);
  a.forward();  // carries on from where it stopped
  // Stopped at 0.512, it has 488 ms to go; 31 more frames make 496 ms and cover that.
  clock->advance(496ms);
  EXPECT_EQ(completed, 1);
}

TEST_F(AnimationTest, TheCompletionMayDestroyTheAnimation) {
  auto a = std::make_unique<Animation>(clock, 100ms);
  int ticks = 0;
  a->onTick([&] { ++ticks; });
  // Destroys the object whose frame is being handled, so nothing of the animation may be touched
  // once this callback returns.
  a->onCompleted([&] { a.reset(); });
  a->forward();
  clock->advance(1s);
  EXPECT_EQ(a, nullptr);
  // 100 ms is 6.25 frames, so the seventh tick, at 112 ms, is the last.
  EXPECT_EQ(ticks, 7);
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(AnimationTest, DestroyedWhileRunningLeavesNoTimer) {
  {
    Animation a(clock, 1s);
    a.forward();
    clock->advance(100ms);
  }
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST(Curves, EaseFromZeroToOne) {
  for (auto curve : {curves::easeInOut, curves::easeOut}) {
    EXPECT_EQ(curve(0), 0);
    EXPECT_EQ(curve(1), 1);
    double last = 0;
    for (double t = 0.05; t < 1; t += 0.05) {
      EXPECT_GT(curve(t), last);
      last = curve(t);
    }
  }
  EXPECT_NEAR(curves::easeInOut(0.5), 0.5, 0.002);
  EXPECT_LT(curves::easeInOut(0.2), 0.2) << "slow start";
  EXPECT_GT(curves::easeOut(0.2), 0.3) << "fast start";
}

}  // namespace
}  // namespace zumbralo
