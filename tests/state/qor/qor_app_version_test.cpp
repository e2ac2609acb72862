// The web app's build watch with a running build id by override and a scripted build file on
// the virtual clock; the switches of the run.
#include "zumbralo/state/qor/qor_app_version.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/state/qor/scripted_fetcher.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/qor/qor_fetchers.h"
#include "zumbralo/state/qor/qor_pwa.h"
#include "zumbralo/state/qor/qor_whats_new_state.h"

namespace zumbralo::testing {
namespace {

using namespace std::chrono_literals;

const QUrl kBuildFile("https://app.example.com/app/qor_build.json");

class QorAppVersionTest : public ::testing::Test {
 protected:
  // The subscriptions go before the container they listen to. The hour on the clock then lets
  // delayed answers of the site run out, the longest here being 700 s, so that no check stays
  // suspended.
  ~QorAppVersionTest() override {
    watching_.cancel();
    whatsNew_.cancel();
    container.reset();
    clock->advance(1h);
  }

  void open(std::string running) {
    std::vector<Override> overrides;
    overrides.push_back(overrideClock(clock));
    overrides.push_back(qorRunningBuildProvider.overrideWithValue(std::move(running)));
    overrides.push_back(qorBuildUrlProvider.overrideWithValue(kBuildFile));
    overrides.push_back(qorBuildFetcherProvider.overrideWithValue(site.fetcher()));
    // Each build of the provider adds one to a shared counter, so a reload can be counted without
    // looking at what was loaded.
    overrides.push_back(qorWhatsNewProvider.overrideWith([loads = whatsNewLoads](Ref&) {
      ++*loads;
      return noWhatsNew();
    }));
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    // The notice pop-ups watch what's new for the whole run.
    whatsNew_ = container->listen(qorWhatsNewProvider, [](const auto*, const auto&) {});
    watching_ = container->listen(qorAppVersionProvider, [](const auto*, const auto&) {});
  }

  static QCoro::Task<std::optional<QorWhatsNew>> noWhatsNew() { co_return std::nullopt; }

  std::optional<std::string> found() { return container->read(qorAppVersionProvider); }
  // The listener set up in open() causes the first load, which is no reload and is taken off.
  int reloads() const { return *whatsNewLoads - 1; }
  // The answer stays in force until the next serve(), so one call covers many checks. `delay` runs
  // on the virtual clock, and no text stands for a read that brought nothing.
  void serve(std::optional<std::string> text, Millis delay = 0ms, bool throws = false) {
    site.answer(kBuildFile, {std::move(text), delay, throws});
  }
  // The flush runs what is ready without moving time. An answer with no delay has therefore
  // arrived when this returns, while a delayed one is still pending.
  void checkNow() {
    detach(container->notifier(qorAppVersionProvider).check());
    clock->flush();
  }

  // Declared before `site`, which is constructed from it. Members are initialized in the order of
  // their declaration.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  ScriptedFetcher site{clock};
  std::shared_ptr<int> whatsNewLoads = std::make_shared<int>(0);
  std::unique_ptr<ProviderContainer> container;

 private:
  Subscription whatsNew_;
  Subscription watching_;
};

TEST_F(QorAppVersionTest, WithoutARunningBuildIdNothingIsChecked) {
  serve(R"({"build": "b2"})");
  open("");
  clock->advance(2h);
  checkNow();
  EXPECT_TRUE(site.calls().empty());
  EXPECT_EQ(found(), std::nullopt);
  // The watch sets no timer at all, which is stronger than two hours without a call.
  EXPECT_EQ(clock->pendingTimers(), 0u);
}

TEST_F(QorAppVersionTest, TheBuildFileIsReadFiveSecondsAfterStartAndThenEveryTenMinutes) {
  serve(std::nullopt);
  open("b1");
  clock->advance(4999ms);
  EXPECT_TRUE(site.calls().empty());
  clock->advance(1ms);
  EXPECT_EQ(site.calls(), std::vector<QUrl>{kBuildFile});
  // The clock stands at 5 s and moves to 1 ms before 600 s. The next millisecond brings the second
  // read, so the ten minutes count from the start and not from the first read, which would give
  // 605 s.
  clock->advance(600s - 5s - 1ms);
  EXPECT_EQ(site.calls().size(), 1u);
  clock->advance(1ms);
  EXPECT_EQ(site.calls().size(), 2u);
  // From 600 s to 1800 s there are two more reads, at 1200 s and 1800 s, which makes four.
  clock->advance(1200s);
  EXPECT_EQ(site.calls().size(), 4u);
}

TEST_F(QorAppVersionTest, ANewBuildIsKeptAndReloadsWhatsNewOnce) {
  serve(R"({"build": "b1"})");
  open("b1");
  clock->advance(5s);
  // The running build itself is no news.
  EXPECT_EQ(found(), std::nullopt);
  EXPECT_EQ(reloads(), 0);

  serve(R"({"build": "b2"})");
  clock->advance(600s);
  EXPECT_EQ(found(), "b2");
  EXPECT_EQ(reloads(), 1);
  // One periodic check and one by hand both read "b2" again. A build that is already known must
  // not load what's new a second time.
  clock->advance(600s);
  checkNow();
  EXPECT_EQ(found(), "b2");
  EXPECT_EQ(reloads(), 1);

  serve(R"({"build": "b3"})");
  checkNow();
  EXPECT_EQ(found(), "b3");
  EXPECT_EQ(reloads(), 2);
}

TEST_F(QorAppVersionTest, AFailedOrUnreadableBuildFileLeavesTheStateAndTheNextCheckTriesAgain) {
  serve(R"({"build": "b2"})");
  open("b1");
  clock->advance(5s);
  ASSERT_EQ(found(), "b2");
  struct Case {
    std::optional<std::string> text;
    bool throws;
  };
  // The last row is the running build itself. Read after "b2" was found, it does not take the
  // finding back.
  const std::vector<Case> cases = {
      {std::nullopt, false},    {std::nullopt, true},        {R"({"build": ""})", false},
      {R"({"build": 3})", false}, {"<html>502</html>", false}, {R"({"build": "b1"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.value_or("(failed)"));
    serve(c.text, 0ms, c.throws);
    const std::size_t calls = site.calls().size();
    checkNow();
    // The extra call shows that the check did read the site, so the unchanged state comes from the
    // answer and not from a skipped check.
    EXPECT_EQ(site.calls().size(), calls + 1);
    EXPECT_EQ(found(), "b2");
    EXPECT_EQ(reloads(), 1);
  }
}

TEST_F(QorAppVersionTest, ChecksThatWouldOverlapTheRunningOneDoNothing) {
  // The first check starts at 5 s and its answer takes 700 s, so it is under way until 705 s, past
  // the periodic check at 600 s.
  serve(R"({"build": "b2"})", 700s);
  open("b1");
  clock->advance(5s);
  EXPECT_EQ(site.calls().size(), 1u);
  checkNow();
  // The periodic check at 600 s finds the first one still waiting for the site.
  clock->advance(600s);
  EXPECT_EQ(site.calls().size(), 1u);
  clock->advance(100s);
  EXPECT_EQ(found(), "b2");
  EXPECT_EQ(reloads(), 1);
  serve(R"({"build": "b2"})");
  // This moves the clock from 705 s to 1205 s. The check at 1200 s finds none running and makes
  // the second call.
  clock->advance(500s);
  EXPECT_EQ(site.calls().size(), 2u);
}

TEST_F(QorAppVersionTest, TheBuildFileLiesBesideTheWebApp) {
  // A container without overrides shows the defaults that the other tests replace.
  ProviderContainer plain;
  const QUrl url = plain.read(qorBuildUrlProvider);
  EXPECT_EQ(url, qorAppBaseUri().resolved(QUrl("qor_build.json")));
  EXPECT_EQ(url.path(), "/app/qor_build.json");
  EXPECT_EQ(plain.read(qorRunningBuildProvider), "");
}

TEST_F(QorAppVersionTest, ASessionFlagHoldsForTheRestOfTheRunOnly) {
  open("");
  EXPECT_FALSE(qorSessionFlag(*container));
  qorSetSessionFlag(*container);
  EXPECT_TRUE(qorSessionFlag(*container));
  // The flag was set without a name and is found under this one, so this is the default name. A
  // flag with another name stays unset.
  EXPECT_TRUE(qorSessionFlag(*container, "qor_dsp_warn_closed"));
  EXPECT_FALSE(qorSessionFlag(*container, "another"));
  qorSetSessionFlag(*container);
  EXPECT_TRUE(qorSessionFlag(*container));
  // A new run starts clean.
  ProviderContainer next;
  EXPECT_FALSE(qorSessionFlag(next));
}

}  // namespace
}  // namespace zumbralo::testing
