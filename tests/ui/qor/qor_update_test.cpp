// The update notifier over a controller whose capabilities the test sets, with release feeds from
// a scripted fetcher on the virtual clock and the dismissals in a real settings file.
#include "zumbralo/ui/qor/qor_update.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "tests/state/qor/scripted_fetcher.h"
#include "tests/support/clock_environment.h"
#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feed_urls.h"
#include "zumbralo/state/qor/qor_fetchers.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using M = DeviceModel;

const QUrl kCvFeed("https://feeds.example.com/cv/releases.json");
const QUrl kEcFeed("https://feeds.example.com/ec/releases.json");
const QUrl kNamFeed("https://feeds.example.com/namqor/releases.json");

// Takes the place of the real controller, so no wire or pedal is involved: it starts with an empty
// state and changes only when a test publishes.
class SetCapsController final : public QorController {
 public:
  QorState build(Ref&) override { return {}; }
  // Copies the current state and replaces only the capabilities, so other fields keep their
  // values. Passing nullopt plays a disconnect.
  void publish(std::optional<QorCapabilities> caps) {
    QorState next = state();
    next.caps = std::move(caps);
    setState(next);
  }
};

// The device family override watches this provider, so a test can switch the family with
// container->set and needs no second container.
const StateProvider<M> testFamily("testFamily", M::cinderVane);

// Builds the capabilities of a pedal that reports the given label. The NAM test passes 0x1000 in
// caps2; the others leave it at 0.
QorCapabilities custom(const std::string& version, std::uint32_t caps2 = 0) {
  QorCapabilities caps;
  caps.longNames = true;
  QorInfo info;
  info.version = version;
  info.caps2 = caps2;
  caps.info = info;
  return caps;
}

class QorUpdateTest : public ::testing::Test {
 protected:
  QorUpdateTest() {
    // The notifier gets this same object through the override below, so what a test stores here
    // directly is what the notifier sees.
    prefs = std::make_shared<AppearancePrefs>(std::make_shared<SettingsPreferencesStore>(dir.filePath("prefs.ini").toStdString()));
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        overrideClock(clock),
        qorControllerProvider.overrideWith([] { return std::make_unique<SetCapsController>(); }),
        qorDeviceFamilyProvider.overrideWith([](Ref& ref) { return ref.watch(testFamily); }),
        qorFeedUrlProvider.overrideWithValue(kCvFeed), qorEcFeedUrlProvider.overrideWithValue(kEcFeed),
        qorNamFeedUrlProvider.overrideWithValue(kNamFeed), qorFeedFetcherProvider.overrideWithValue(feeds.fetcher()),
        appearancePrefsProvider.overrideWith([this](Ref&) { return prefs; })});
    // Listening from the start has the update provider in use before the first capabilities are
    // published.
    watching = container->listen(qorUpdateProvider, [](const auto*, const auto&) {});
  }
  // The listener goes first, then the container. The clock runs last, so work still queued on it
  // ends while the fixture's members exist.
  ~QorUpdateTest() override {
    watching.cancel();
    container.reset();
    test_support::runUntilIdle(*clock);
  }

  void publish(std::optional<QorCapabilities> caps) {
    static_cast<SetCapsController&>(container->notifier(qorControllerProvider)).publish(std::move(caps));
    // Ten seconds exceed the longest scripted feed delay, 5 s, so the check has finished when this
    // returns.
    clock->advance(10s);
  }
  std::optional<QorUpdateAdvice> advice() { return container->read(qorUpdateProvider); }
  void dismiss() {
    container->notifier(qorUpdateProvider).dismiss();
    clock->advance(1s);
  }

  // The clock must be declared before the feeds, which are constructed from it. The directory
  // likewise stands before the preferences and the container, so it is removed after them.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  testing::ScriptedFetcher feeds{clock};
  QTemporaryDir dir;
  std::shared_ptr<AppearancePrefs> prefs;
  std::unique_ptr<ProviderContainer> container;
  Subscription watching;
};

TEST_F(QorUpdateTest, ADismissedOfferIsStoredAndALaterOneOffered) {
  feeds.answer(kCvFeed, {R"({"releases":[{"version":"1.6","file":"fw.bin"}]})"});
  publish(custom("Qor1.5"));
  ASSERT_TRUE(advice());
  // The feed names only "fw.bin"; it resolves against the feed's own address, so /cv/releases.json
  // gives /cv/fw.bin.
  EXPECT_EQ(std::get<QorUpdateAvailable>(*advice()).fileUri, QUrl("https://feeds.example.com/cv/fw.bin"));
  dismiss();
  EXPECT_FALSE(advice());
  // A new store and a new AppearancePrefs over the same path show that the dismissal reached the
  // settings file and not just the object in memory.
  EXPECT_EQ(AppearancePrefs(std::make_shared<SettingsPreferencesStore>(dir.filePath("prefs.ini").toStdString())).dismissedQorUpdate(), "1.6");

  // Another pedal label checks again: the cached feed still offers 1.6, which stays dismissed.
  publish(custom("Qor1.4"));
  EXPECT_FALSE(advice());
  EXPECT_EQ(feeds.callsTo(kCvFeed), 1);
}

TEST_F(QorUpdateTest, AnEmberCrateDismissalIsKeptUnderItsOwnPrefix) {
  // The family is switched before anything is published, so the first check already goes to the
  // feed for this family. That feed is a bare array whose entries name their device, not an object
  // with "releases".
  container->set(testFamily, M::emberCrate);
  feeds.answer(kEcFeed, {R"([{"version":"1.1","file":"ec.bin","device":"EC"}])"});
  publish(custom("EC-Qor1.0"));
  ASSERT_TRUE(advice());
  dismiss();
  // The dismissal has its own key and an "ec:" prefix, and the other key stays unset, so
  // dismissing 1.1 here cannot hide a 1.1 offered to the other family.
  EXPECT_EQ(prefs->dismissedQorUpdateEc(), "ec:1.1");
  EXPECT_FALSE(prefs->dismissedQorUpdate());
}

// The first failure is a fetch without a body, the second a body that is rejected because of its
// entry. Neither may be kept as the feed's content: the count of 3 is two failed fetches and the
// good one.
TEST_F(QorUpdateTest, AFailedFeedIsFetchedAgainAndPublishesNothingMeanwhile) {
  for (const std::optional<std::string>& broken :
       {std::optional<std::string>(), std::optional<std::string>(R"({"releases":[{"version":"1.6","file":"f","status":3}]})")}) {
    feeds.answer(kCvFeed, {broken});
    publish(custom("Qor1.5"));
    EXPECT_FALSE(advice());
    // The same label follows in the next round, so the disconnect between them makes it a new
    // connection.
    publish(std::nullopt);
  }
  feeds.answer(kCvFeed, {R"({"releases":[{"version":"1.6","file":"fw.bin"}]})"});
  publish(custom("Qor1.5"));
  EXPECT_TRUE(advice());
  EXPECT_EQ(feeds.callsTo(kCvFeed), 3);
}

TEST_F(QorUpdateTest, ADisconnectClearsAndACheckOvertakenPublishesNothing) {
  feeds.answer(kCvFeed, {R"({"releases":[{"version":"1.6","file":"fw.bin"}]})", 5s});
  publish(custom("Qor1.5"));
  ASSERT_TRUE(advice());
  publish(std::nullopt);
  EXPECT_FALSE(advice());

  // A fresh notifier whose first check is overtaken by a disconnect while its feed is late.
  watching.cancel();
  container->invalidate(qorUpdateProvider);
  watching = container->listen(qorUpdateProvider, [](const auto*, const auto&) {});
  // The controller is called directly because the fixture's publish would run the clock 10 s and
  // let the feed answer. Here the label changes at 1 s and the disconnect comes at 2 s, both
  // before a 5 s answer is due.
  auto& controller = static_cast<SetCapsController&>(container->notifier(qorControllerProvider));
  controller.publish(custom("Qor1.5"));
  clock->advance(1s);
  controller.publish(custom("Qor1.6"));
  clock->advance(1s);
  controller.publish(std::nullopt);
  clock->advance(10s);
  EXPECT_FALSE(advice());
}

TEST_F(QorUpdateTest, DemoModeIgnoresAndStoresNoDismissals) {
  container->set(qorDemoProvider, std::optional<QorMockVariant>(QorMockVariant::qor15));
  prefs->dismissQorUpdate("1.6");
  feeds.answer(kCvFeed, {R"({"releases":[{"version":"1.6","file":"fw.bin"}]})"});
  publish(custom("Qor1.5"));
  ASSERT_TRUE(advice());
  // Replaces the stored 1.6, so the comparison below would fail if the dismissal in demo mode
  // wrote 1.6 back.
  prefs->dismissQorUpdate("");
  dismiss();
  EXPECT_FALSE(advice());
  EXPECT_EQ(prefs->dismissedQorUpdate(), "");
  // The dismissal hid the offer only for the check it was made on; a changed label brings the same
  // 1.6 back.
  publish(custom("Qor1.4"));
  EXPECT_TRUE(advice());
}

TEST_F(QorUpdateTest, TheNamEditionReadsTheNamFeed) {
  // The ordinary feed is scripted to fail, so advice can only come from the NAM feed.
  feeds.answer(kCvFeed, {std::nullopt});
  feeds.answer(kNamFeed, {R"({"releases":[{"version":"1.3","file":"nam.bin"}]})"});
  publish(custom("cv-NAM1.2", 0x1000));
  ASSERT_TRUE(advice());
  EXPECT_TRUE(std::get<QorUpdateAvailable>(*advice()).nam);
  EXPECT_EQ(std::get<QorUpdateAvailable>(*advice()).fileUri, QUrl("https://feeds.example.com/namqor/nam.bin"));
}

TEST(QorNamFeedUrlTest, TheNamFeedLiesBesideTheWebApp) {
  // The container has no overrides, so this reads the provider's own address. The host is compared
  // with the app's base and not spelled out, so both can move together.
  ProviderContainer container;
  const QUrl nam = container.read(qorNamFeedUrlProvider);
  EXPECT_EQ(nam.scheme(), "https");
  EXPECT_EQ(nam.host(), qorAppBaseUri().host());
  EXPECT_EQ(nam.path(), "/namqor/releases.json") << "the base's /app/ resolved against ../namqor/releases.json";
}

}  // namespace
}  // namespace zumbralo
