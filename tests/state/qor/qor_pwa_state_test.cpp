// The web-app state as the desktop carries it: the touch-device flag, the reload banner's rule,
// the start address, and the feed reading every consumer shares.
#include "zumbralo/state/qor/qor_pwa.h"

#include <gtest/gtest.h>

#include "tests/state/qor/scripted_fetcher.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/qor/qor_pwa_help.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_fetchers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Starts without a build, and the banner test sets it from outside to play the part of a finished
// build check.
const StateProvider<std::optional<std::string>> testBuild("testBuild", std::optional<std::string>());

class ScriptedBuild final : public QorAppVersionNotifier {
 public:
  // Watching rather than reading once makes every change of testBuild rebuild this notifier, so
  // the banner's rule is worked out again.
  std::optional<std::string> build(Ref& ref) override { return ref.watch(testBuild); }
};

TEST(QorPwaStateTest, TheDesktopIsNoTouchDeviceAndStartsFromItsWorkingFolder) {
  ProviderContainer container;
  // The flag is optional: a known false is required here, and an empty value would fail.
  EXPECT_EQ(container.read(qorTouchDeviceProvider), std::optional<bool>(false));
  EXPECT_FALSE(container.read(qorAppReloadVisibleProvider)) << "no build check runs here";
  const QUrl start = container.read(qorStartUrlProvider);
  EXPECT_TRUE(start.isLocalFile());
  EXPECT_FALSE(qorInstallRequested(start));
}

TEST(QorPwaStateTest, TheReloadBannerShowsForANewerBuildUntilLater) {
  ProviderContainer container({qorAppVersionProvider.overrideWith([] { return std::make_unique<ScriptedBuild>(); })});
  EXPECT_FALSE(container.read(qorAppReloadVisibleProvider));
  container.set(testBuild, std::optional<std::string>("b2"));
  EXPECT_TRUE(container.read(qorAppReloadVisibleProvider));
  container.set(qorAppReloadLaterProvider, true);
  EXPECT_FALSE(container.read(qorAppReloadVisibleProvider));
  // Later was pressed while b2 was offered; a different build must not bring the banner back.
  container.set(testBuild, std::optional<std::string>("b3"));
  EXPECT_FALSE(container.read(qorAppReloadVisibleProvider)) << "Later holds for the rest of the run";
}

TEST(QorPwaStateTest, AFeedIsReadThroughTheFetcherOfItsProviderAndFailuresGiveNothing) {
  // The fetcher and the container share this clock, so running it until idle plays out the
  // scripted delays without real waiting.
  auto clock = std::make_shared<VirtualClock>();
  testing::ScriptedFetcher fetcher(clock);
  const QUrl uri("https://feeds.example.com/releases.json");
  ProviderContainer container({overrideClock(clock), qorFeedFetcherProvider.overrideWithValue(fetcher.fetcher())});
  const struct {
    testing::ScriptedFetcher::Answer answer;
    std::optional<std::string> text;
  } cases[] = {
      {{"[]", 2s, false}, "[]"},
      {{std::nullopt, 0ms, false}, std::nullopt},
      {{"[]", 1s, true}, std::nullopt},
  };
  // All three rounds ask for the same address, so the final count of 3 also shows that no earlier
  // answer was reused.
  for (const auto& c : cases) {
    fetcher.answer(uri, c.answer);
    auto out = test_support::start(clock, fetchQorText(container, qorFeedFetcherProvider, uri));
    ASSERT_TRUE(test_support::runUntilIdle(*clock));
    ASSERT_TRUE(out->done);
    EXPECT_EQ(out->error, "");
    // The outer optional says that the task returned, the inner one holds the feed's text. A
    // failed feed is therefore a present outer value around an empty inner one, with no error
    // raised.
    EXPECT_EQ(out->value, std::optional<std::optional<std::string>>(c.text));
  }
  EXPECT_EQ(fetcher.callsTo(uri), 3);
}

}  // namespace
}  // namespace zumbralo
