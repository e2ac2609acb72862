/*
 * Checks the record that follows a clone import from conversion to upload, the texts for its
 * elapsed and remaining time, and the estimator behind the latter. The first fixture puts records
 * in place through a driven controller to test cancelling and copying in isolation. The second
 * uses the real controller and walks it through beginConversion, reports, beginUpload and end,
 * looking at the record after each step. Both put a virtual clock into the provider container, so
 * start times, estimates and the stall limit come out as exact values.
 */
#include "zumbralo/state/clone_import.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/driven_clone_import.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

TEST(CloneImportTexts, ElapsedIsWholeMinutesAndTwoDigitSeconds) {
  struct Case {
    std::chrono::microseconds d;
    const char* text;
  };
  // Fractions of a second are dropped, not rounded: 5999 ms still reads 0:05. Minutes run on past
  // the hour, so 3725 s, which is 62 * 60 + 5, reads 62:05.
  for (const Case& c : {Case{0s, "0:00"}, Case{5s, "0:05"}, Case{5999ms, "0:05"}, Case{59s, "0:59"}, Case{60s, "1:00"},
                        Case{75s, "1:15"}, Case{3725s, "62:05"}}) {
    SCOPED_TRACE(c.d.count());
    EXPECT_EQ(formatElapsed(c.d), c.text);
  }
}

TEST(CloneImportTexts, RemainingIsRoughenedMoreTheLongerItIs) {
  struct Case {
    std::chrono::microseconds d;
    const char* text;
  };
  // Below 10 s no number is shown. From there to a minute the text moves in steps of 5 s, so 12.5
  // s reads 10 and 13 s reads 15, and above a minute in steps of 10 s, so 95 s becomes 100 s, or 1
  // min 40 s. Seconds that come out as zero are left off: 3599 s rounds to 3600 s and reads 60
  // min.
  for (const Case& c : {Case{0s, "a few seconds left"}, Case{9s, "a few seconds left"},
                        Case{9999999us, "a few seconds left"}, Case{10s, "about 10 s left"},
                        Case{12s, "about 10 s left"}, Case{12500ms, "about 10 s left"}, Case{13s, "about 15 s left"},
                        Case{58s, "about 60 s left"}, Case{59s, "about 60 s left"}, Case{60s, "about 1 min left"},
                        Case{61s, "about 1 min left"}, Case{95s, "about 1 min 40 s left"},
                        Case{125s, "about 2 min 10 s left"}, Case{3599s, "about 60 min left"}}) {
    SCOPED_TRACE(c.d.count());
    EXPECT_EQ(formatRemaining(c.d), c.text);
  }
}

class CloneImportTest : public ::testing::Test {
 protected:
  CloneImportTest() : container({overrideClock(clock), test_support::drivenCloneImport()}) {}

  test_support::DrivenCloneImport& controller() { return test_support::drivenCloneImportOf(container); }

  // Declared before the container, because the constructor passes it to overrideClock while
  // building the container.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  ProviderContainer container;
};

TEST_F(CloneImportTest, CancelMarksAConvertingImportOnceAndNothingElse) {
  EXPECT_EQ(container.read(cloneImportProvider), std::nullopt);
  controller().cancel();
  EXPECT_EQ(container.read(cloneImportProvider), std::nullopt) << "no import: nothing to cancel";

  const CloneImportProgress converting{.reportsProgress = true, .startedAt = 5s, .convertFraction = 0.4};
  controller().show(converting);
  int changes = 0;
  // Counts changes from here on, so the cancel that marks the record gives one and the repeated
  // cancel must add none.
  auto sub = container.listen(cloneImportProvider, [&changes](const auto*, const auto&) { ++changes; });
  controller().cancel();
  EXPECT_EQ(container.read(cloneImportProvider), converting.copyWith({.isCancelling = true}));
  controller().cancel();
  EXPECT_EQ(changes, 1) << "a second cancel does nothing";

  // Built from the record as it was before the cancel, so a wrongly accepted cancel would show as
  // a changed isCancelling.
  const CloneImportProgress uploading = converting.copyWith({.phase = ImportPhase::uploading, .convertEndedAt = 9s});
  controller().show(uploading);
  controller().cancel();
  EXPECT_EQ(container.read(cloneImportProvider), uploading) << "the upload cannot be cancelled";

  controller().end();
  EXPECT_EQ(container.read(cloneImportProvider), std::nullopt);
}

TEST_F(CloneImportTest, CopyWithKeepsWhatIsNotGivenAndClearsTheEstimateOnRequest) {
  const CloneImportProgress p{.reportsProgress = true, .startedAt = 1s, .convertFraction = 0.2, .convertRemaining = 40s};
  const CloneImportProgress fresh = p.copyWith({.convertFraction = 0.3, .sent = 2, .total = 9});
  EXPECT_EQ(fresh.convertRemaining, std::chrono::microseconds(40s));
  EXPECT_EQ(fresh.convertFraction, 0.3);
  EXPECT_EQ(fresh.startedAt, 1s);
  EXPECT_TRUE(fresh.reportsProgress);
  EXPECT_EQ(fresh.sent, 2);
  EXPECT_EQ(fresh.total, 9);
  // The clear flag wins over a value given in the same call. It is needed because leaving
  // convertRemaining out means keeping the old value, as the first copy shows.
  EXPECT_EQ(p.copyWith({.convertRemaining = 5s, .clearRemaining = true}).convertRemaining, std::nullopt);
}

TEST_F(CloneImportTest, TheImportClockIsTheContainersClock) {
  // The function is fetched once and called twice, so it has to ask the clock at each call and not
  // hold a time from when it was read.
  const std::function<Millis()> now = container.read(importClockProvider);
  EXPECT_EQ(now(), 0ms);
  clock->advance(1500ms);
  EXPECT_EQ(now(), 1500ms);
}

TEST(ProgressRateEstimator, EstimatesOnlyOverThreeSecondsAndOnePercent) {
  struct Step {
    Millis at;
    double fraction;
    std::optional<std::chrono::microseconds> left;
  };
  ProgressRateEstimator e;
  using us = std::chrono::microseconds;
  // The rate is taken from the first sample: 0.01 in 3 s leaves 0.99, hence 297 s, and 0.5 in 10 s
  // leaves as much again, hence 10 s. Both limits count as reached at their exact value, while
  // 2999 ms or 0.0099 gives no estimate.
  for (const Step& s : {Step{0s, 0.0, std::nullopt}, Step{2999ms, 0.5, std::nullopt},
                        Step{3s, 0.0099, std::nullopt} /* 3 s but under 1 % */, Step{3s, 0.01, us(297'000'000)},
                        Step{10s, 0.5, us(10'000'000)}}) {
    SCOPED_TRACE(s.at.count());
    const auto got = e.add(s.at, s.fraction);
    ASSERT_EQ(got.has_value(), s.left.has_value());
    if (got) {
      EXPECT_NEAR(static_cast<double>(got->count()), static_cast<double>(s.left->count()), 1);
    }
  }
  e.reset();
  // One sample spans no time, so there is no estimate however high its fraction is.
  EXPECT_EQ(e.add(20s, 0.9), std::nullopt) << "reset forgets the samples";
}

TEST(ProgressRateEstimator, KeepsAtMostOneSampleOlderThanTheWindow) {
  ProgressRateEstimator e;
  e.add(0s, 0.0);
  e.add(5s, 0.5);  // a burst early on, then a slow rate
  e.add(30s, 0.55);
  // At 30 s the sample of 0 s went: the one after it was 25 s old. The span runs from 5 s.
  const auto left = e.add(31s, 0.56);
  ASSERT_TRUE(left);
  // From 5 s to 31 s the fraction grew by 0.06 in 26 s, so the remaining 0.44 takes about 191 s.
  // Had the sample at 0 s been kept, the early burst would have made that about 24 s.
  EXPECT_NEAR(std::chrono::duration<double>(*left).count(), 26.0 / 0.06 * 0.44, 1e-3);
}

class CloneImportControllerTest : public ::testing::Test {
 protected:
  CloneImportController& imports() { return container.notifier(cloneImportProvider); }
  // Returns a copy of the current record, so each use in a test reads the state anew.
  std::optional<CloneImportProgress> record() { return container.read(cloneImportProvider); }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  ProviderContainer container{{overrideClock(clock)}};
};

TEST_F(CloneImportControllerTest, ConvertingThenUploadingThenNone) {
  clock->advance(7s);
  // A value left from before, which beginConversion has to clear.
  container.set(importProgressProvider, std::optional<double>(0.5));
  const std::shared_ptr<CloCancelToken> token = imports().beginConversion(false);
  EXPECT_EQ(record(), (CloneImportProgress{.reportsProgress = false, .startedAt = 7s}));
  EXPECT_EQ(container.read(importProgressProvider), std::nullopt);

  clock->advance(1s);
  imports().reportConversion({0.2, CloConversionStage::inference});
  imports().reportUpload(3, 9);
  EXPECT_EQ(record()->convertFraction, 0.2);
  EXPECT_EQ(record()->sent, 3) << "an upload count while converting is kept";
  clock->advance(4s);
  imports().reportConversion({0.6, CloConversionStage::fit});
  EXPECT_EQ(record()->convertRemaining, std::chrono::microseconds(4s)) << "0.4 in 4 s, 0.4 left";

  clock->advance(1s);
  imports().beginUpload(146);
  // Beginning the upload completes the conversion fraction, notes the end at 7 + 1 + 4 + 1 = 13 s
  // and drops both the time estimate and the earlier count of 3 sent.
  EXPECT_EQ(record(), (CloneImportProgress{.phase = ImportPhase::uploading, .reportsProgress = false, .startedAt = 7s,
                                           .convertFraction = 1.0, .convertEndedAt = 13s, .total = 146}));
  imports().reportConversion({0.7, CloConversionStage::fit});
  EXPECT_EQ(record()->convertFraction, 1.0) << "no conversion report after the upload began";
  imports().cancel();
  EXPECT_FALSE(token->isCancelled()) << "the upload cannot be cancelled";
  imports().reportUpload(10, 146);
  EXPECT_EQ(record()->sent, 10);
  imports().end();
  EXPECT_EQ(record(), std::nullopt);
  imports().beginUpload(146);
  EXPECT_EQ(record(), std::nullopt) << "no upload phase without a record";
}

TEST_F(CloneImportControllerTest, CancelStopsTheConversionThroughItsTokenOnce) {
  const std::shared_ptr<CloCancelToken> token = imports().beginConversion(true);
  int heard = 0;
  // The handle is kept for the length of the test, and the counter shows that the second cancel
  // does not call the listener again.
  const auto remove = token->onCancel([&heard] { ++heard; });
  imports().cancel();
  imports().cancel();
  EXPECT_TRUE(token->isCancelled());
  EXPECT_EQ(heard, 1);
  EXPECT_TRUE(record()->isCancelling);

  const std::shared_ptr<CloCancelToken> next = imports().beginConversion(true);
  EXPECT_NE(next, token) << "a new import makes a new token";
  EXPECT_FALSE(record()->isCancelling);
  EXPECT_FALSE(next->isCancelled());
}

TEST_F(CloneImportControllerTest, StallsThirtySecondsAfterTheLastReport) {
  for (const bool reports : {true, false}) {
    SCOPED_TRACE(reports);
    // The second pass begins a conversion over a stalled one without calling end, so the stall
    // mark and its timing must start afresh.
    imports().beginConversion(reports);
    clock->advance(30s);
    EXPECT_EQ(record()->isStalled, reports) << "before the first report only a converter that reports stalls";
    imports().reportConversion({0.1, CloConversionStage::inference});
    EXPECT_FALSE(record()->isStalled);
    // One millisecond short of the limit, counted from the last report and not from the start.
    clock->advance(29999ms);
    EXPECT_FALSE(record()->isStalled);
    clock->advance(1ms);
    EXPECT_TRUE(record()->isStalled);
  }

  imports().reportConversion({0.2, CloConversionStage::inference});
  imports().pauseForReview();
  EXPECT_EQ(record()->convertFraction, 1.0) << "shown complete while the user decides";
  EXPECT_EQ(record()->convertRemaining, std::nullopt);
  clock->advance(5min);
  EXPECT_FALSE(record()->isStalled) << "no stall during the review";

  // Another report after the pause, so that the upload begins with conversion activity just behind
  // it and must still not be marked stalled.
  imports().reportConversion({0.3, CloConversionStage::inference});
  imports().beginUpload();
  clock->advance(5min);
  EXPECT_FALSE(record()->isStalled);
  imports().end();
  EXPECT_FALSE(clock->nextDue()) << "no timer outlives the import";
}

}  // namespace
}  // namespace zumbralo
