// The what's-new data read through a scripted fetcher on the virtual clock.
#include "zumbralo/state/qor/qor_whats_new_state.h"

#include <gtest/gtest.h>

#include "tests/state/qor/scripted_fetcher.h"
#include "tests/support/clock_environment.h"
#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

const QUrl kFeed("https://feeds.example.com/app/whats_new.json");

TEST(QorWhatsNewStateTest, LoadsOnceFromTheFeedAndGivesNoneForEveryFailure) {
  struct Case {
    testing::ScriptedFetcher::Answer answer;
    bool some;
  };
  // One usable answer and three failures: no text, text that is not JSON, and no text with the
  // third field set.
  for (const Case& c : {Case{{R"({"version":"2.1","url":"notes.html"})", 3s}, true}, Case{{std::nullopt}, false},
                        Case{{"not json"}, false}, Case{{std::nullopt, 1s, true}, false}}) {
    auto clock = std::make_shared<VirtualClock>();
    testing::ScriptedFetcher site(clock);
    site.answer(kFeed, c.answer);
    {
      ProviderContainer container({overrideClock(clock), qorWhatsNewUrlProvider.overrideWithValue(kFeed),
                                   qorWhatsNewFetcherProvider.overrideWithValue(site.fetcher())});
      Subscription watching = container.listen(qorWhatsNewProvider, [](const auto*, const auto&) {});
      // An answer without a delay is already in at the first read; just the delayed ones show as
      // loading.
      EXPECT_EQ(container.read(qorWhatsNewProvider).isLoading(), c.answer.delay > 0s);
      clock->advance(5s);
      const auto value = container.read(qorWhatsNewProvider);
      // Two layers: the outer value must be there even after a failure, which counts as loaded
      // with nothing in it, and the inner optional tells whether there is news.
      ASSERT_TRUE(value.value());
      EXPECT_EQ(value.value()->has_value(), c.some);
      if (c.some) {
        EXPECT_EQ((*value.value())->url, QUrl("https://feeds.example.com/app/notes.html"));
      }
      // An hour of virtual time would bring out a retry or a periodic refresh.
      clock->advance(1h);
      EXPECT_EQ(site.callsTo(kFeed), 1);
    }
    // Runs what is still queued on the clock once the container is gone.
    test_support::runUntilIdle(*clock);
  }
}

TEST(QorWhatsNewStateTest, TheFeedLiesInsideTheWebApp) {
  // No overrides, so this reads the app's own default address.
  ProviderContainer container;
  EXPECT_TRUE(container.read(qorWhatsNewUrlProvider).path().endsWith("/app/whats_new.json"));
}

}  // namespace
}  // namespace zumbralo
