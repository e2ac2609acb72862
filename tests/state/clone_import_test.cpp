#include "zumbralo/state/clone_import.h"

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/driven_clone_import.h"
#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

TEST(CloneImportTexts, ElapsedIsWholeMinutesAndTwoDigitSeconds) {
  struct Case {
    std::chrono::microseconds d;
    const char* text;
  };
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
  auto sub = container.listen(cloneImportProvider, [&changes](const auto*, const auto&) { ++changes; });
  controller().cancel();
  EXPECT_EQ(container.read(cloneImportProvider), converting.copyWith({.isCancelling = true}));
  controller().cancel();
  EXPECT_EQ(changes, 1) << "a second cancel does nothing";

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
  EXPECT_EQ(p.copyWith({.convertRemaining = 5s, .clearRemaining = true}).convertRemaining, std::nullopt);
}

TEST_F(CloneImportTest, TheImportClockIsTheContainersClock) {
  const std::function<Millis()> now = container.read(importClockProvider);
  EXPECT_EQ(now(), 0ms);
  clock->advance(1500ms);
  EXPECT_EQ(now(), 1500ms);
}

}  // namespace
}  // namespace zumbralo
