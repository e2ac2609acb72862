// The minimum-firmware gate against virtual pedals that the controller detects, with release
// feeds from a scripted fetcher on the virtual clock.
#include "zumbralo/state/qor/qor_unsupported.h"

#include <optional>
#include <string>
#include <vector>

#include "tests/state/qor/qor_controller_env.h"
#include "tests/state/qor/scripted_fetcher.h"
#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feed_urls.h"
#include "zumbralo/state/qor/qor_fetchers.h"

namespace zumbralo::testing {
namespace {

using M = DeviceModel;
using V = QorMockVariant;

// Each family has its own address, so the fetcher's list of calls shows whose feed was asked for.
const QUrl kCvFeed("https://feeds.example.com/cv/releases.json");
const QUrl kEcFeed("https://feeds.example.com/ec/releases.json");
const QUrl kT2Feed("https://feeds.example.com/t2/releases.json");

// The overrides in open() watch these three, so a test can swap the pedal, the family or the demo
// switch with container->set while the container, and the gate's memory of fetched feeds, live on.
const StateProvider<std::shared_ptr<QorWire>> testPedalWire("testPedalWire", std::shared_ptr<QorWire>());
const StateProvider<M> testFamily("testFamily", M::cinderVane);
const StateProvider<bool> testGateInDemo("testGateInDemo", false);

class QorUnsupportedTest : public QorControllerEnv {
 protected:
  // With `watchGate` the gate is there before the pedal is detected; with `scriptedSite` the feeds
  // are the scripted fetcher's at the test's addresses, else the app's own (which fetch nothing).
  void open(V variant, bool watchGate = true, bool scriptedSite = true) {
    // The old listener goes before the container it listens to, and both go before the pedal is
    // replaced, so a test can call open() several times in a loop.
    watching_.cancel();
    container.reset();
    pedal_ = create(variant, clock);
    std::vector<Override> overrides;
    overrides.push_back(overrideClock(clock));
    overrides.push_back(wallClockProvider.overrideWithValue(wallClockOf(clock)));
    overrides.push_back(qorControllerProvider.overrideWith([] { return std::make_unique<CountingQorController>(); }));
    overrides.push_back(testPedalWire.overrideWithValue(std::shared_ptr<QorWire>(pedal_)));
    // Watching instead of returning a fixed wire is what makes connect() work: setting
    // testPedalWire rebuilds whatever depends on the wire.
    overrides.push_back(qorWireProvider.overrideWith([](Ref& ref) { return ref.watch(testPedalWire); }));
    overrides.push_back(qorLinkTimingProvider.overrideWithValue(QorLinkTiming::usb()));
    overrides.push_back(qorDeviceFamilyProvider.overrideWith([](Ref& ref) { return ref.watch(testFamily); }));
    overrides.push_back(qorSupportGateInDemoProvider.overrideWith([](Ref& ref) { return ref.watch(testGateInDemo); }));
    if (scriptedSite) {
      overrides.push_back(qorFeedUrlProvider.overrideWithValue(kCvFeed));
      overrides.push_back(qorEcFeedUrlProvider.overrideWithValue(kEcFeed));
      overrides.push_back(qorT2FeedUrlProvider.overrideWithValue(kT2Feed));
      overrides.push_back(qorFeedFetcherProvider.overrideWithValue(feeds.fetcher()));
    }
    container = std::make_unique<ProviderContainer>(std::move(overrides));
    // Verdicts recorded under the previous container must not count for this one.
    published.clear();
    if (!watchGate) return;
    // Listening builds the gate now. Without it, the gate is first built when verdict() reads it,
    // which one test relies on.
    watching_ = container->listen(qorUnsupportedProvider,
                                  [this](const std::optional<QorUnsupported>*, const std::optional<QorUnsupported>& next) {
                                    published.push_back(next);
                                  });
  }

  // Detects the pedal on the wire; the feeds' answers come later than that.
  void detect() {
    auto done = begin(controller().detect());
    // Steps of 10 ms, at most 5 s of virtual time, and the loop stops as soon as detection ends. A
    // feed scripted with a delay of 20 s is therefore still on its way afterwards. A failed
    // assertion here returns from this helper only, not from the test that called it.
    for (int i = 0; i < 500 && !done->done; ++i) clock->advance(10ms);
    ASSERT_TRUE(done->done);
  }

  // Another pedal on the link: the controller starts again without capabilities and detects it.
  void connect(V variant) {
    pedal_ = create(variant, clock);
    container->set(testPedalWire, std::shared_ptr<QorWire>(pedal_));
    detect();
  }

  std::optional<QorUnsupported> verdict() { return container->read(qorUnsupportedProvider); }
  std::optional<std::string> current() {
    const std::optional<QorUnsupported> v = verdict();
    return v ? std::optional<std::string>(v->current) : std::nullopt;
  }
  std::optional<std::string> minimum() {
    const std::optional<QorUnsupported> v = verdict();
    return v ? std::optional<std::string>(v->minimum) : std::nullopt;
  }

  // Belongs to the fixture and not to the container, so answers may be scripted before open(), and
  // the recorded calls add up across several open() calls in one test.
  ScriptedFetcher feeds{clock};
  std::shared_ptr<MockQorPedal> pedal_;
  // What the listener received, in order, with an empty entry for each time the verdict was
  // cleared.
  std::vector<std::optional<QorUnsupported>> published;

 private:
  // Declared last so that it is destroyed first, while the pedal, the list it appends to and the
  // base class's container still exist.
  Subscription watching_;
};

TEST_F(QorUnsupportedTest, EachFamilyIsGatedBelowItsBuiltInMinimumWhenNoFeedIsReachable) {
  struct Case {
    V variant;
    std::optional<std::string> current;
    std::optional<std::string> minimum;
  };
  const std::vector<Case> cases = {
      {V::qor097, "Qor 0.9.7", "0.9.8"},
      {V::qor098, std::nullopt, std::nullopt},
      {V::qor0981, std::nullopt, std::nullopt},
      {V::qor15, std::nullopt, std::nullopt},
      {V::emberCrateQor, "Ember Crate Qor 0.5", "0.6"},
      {V::emberCrateQor06, std::nullopt, std::nullopt},
      {V::emberCrateQor15, std::nullopt, std::nullopt},
      {V::torvane2Qor02, std::nullopt, std::nullopt},
      {V::torvane2Qor15, std::nullopt, std::nullopt},
      // The NAM edition is never gated, whatever its version.
      {V::namQor, std::nullopt, std::nullopt},
      {V::namQor097, std::nullopt, std::nullopt},
      {V::stock, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.variant));
    open(c.variant);
    detect();
    // Leaves time for a fetch to come to its end, so the verdict checked is the lasting one and
    // not just the first.
    clock->advance(1min);
    EXPECT_EQ(current(), c.current);
    EXPECT_EQ(minimum(), c.minimum);
    if (c.current) {
      const std::optional<QorUnsupported> v = verdict();
      EXPECT_EQ(v->latest, std::nullopt);
      EXPECT_EQ(v->downloadUri, std::nullopt);
      EXPECT_EQ(v->notesUri, std::nullopt);
    }
  }
}

TEST_F(QorUnsupportedTest, TheFeedsMinimumAndNewestReleaseComeInWhenTheFeedArrives) {
  feeds.answer(kCvFeed, {R"({"min_qor": "0.9.9", "releases": [
      {"version": "1.4", "file": "fw/qor-1.4.bin", "notes_html": "notes/1.4.html"},
      {"version": "1.5", "file": "fw/qor-1.5.bin", "status": "beta", "notes_html": "../notes/1.5.html"},
      {"version": "1.6", "file": "fw/ec-1.6.bin", "device": "ec"}]})",
                         20s});
  open(V::qor0981);
  detect();
  // Until the feed is in, the built-in minimum holds.
  EXPECT_EQ(verdict(), std::nullopt);
  clock->advance(20s);
  const std::optional<QorUnsupported> v = verdict();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->family, M::cinderVane);
  EXPECT_EQ(v->current, "Qor 0.9.8.1");
  EXPECT_EQ(v->minimum, "0.9.9");
  ASSERT_TRUE(v->latest);
  EXPECT_EQ(v->latest->version, "1.5");
  EXPECT_EQ(v->latest->status, "beta");
  EXPECT_EQ(v->latestLabel(), "Qor 1.5");
  // Relative addresses resolve against the feed's directory, /cv/, so "../notes/1.5.html" climbs
  // out of it to /notes/1.5.html on the same host.
  EXPECT_EQ(v->downloadUri, QUrl("https://feeds.example.com/cv/fw/qor-1.5.bin"));
  EXPECT_EQ(v->notesUri, QUrl("https://feeds.example.com/notes/1.5.html"));
  EXPECT_EQ(v->feedBase, QUrl("https://feeds.example.com/cv/"));
  EXPECT_EQ(feeds.calls(), std::vector<QUrl>{kCvFeed});
}

TEST_F(QorUnsupportedTest, AReleaseOnAnotherSiteOffersNoDownloadOrNotes) {
  // This feed is a bare array without a minimum, so the releases are read from it while the
  // built-in 0.6 stays in force. The notes address starts with two slashes: it takes over the
  // feed's scheme but names another host, and is refused like the full address.
  feeds.answer(kEcFeed, {R"([
      {"version": "1.6", "file": "https://downloads.elsewhere.example.net/ec-1.6.bin",
       "notes_html": "//elsewhere.example.net/ec-1.6.html", "device": "Ember Crate"},
      {"version": "1.7", "file": "ec-1.7.bin"}])"});
  open(V::emberCrateQor);
  detect();
  const std::optional<QorUnsupported> v = verdict();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->current, "Ember Crate Qor 0.5");
  EXPECT_EQ(v->minimum, "0.6");
  // The entry without a device is the Cinder Vane's, not this family's.
  EXPECT_EQ(v->latestLabel(), "Ember Crate Qor 1.6");
  EXPECT_EQ(v->downloadUri, std::nullopt);
  EXPECT_EQ(v->notesUri, std::nullopt);
  EXPECT_EQ(v->feedBase, QUrl("https://feeds.example.com/ec/"));
}

TEST_F(QorUnsupportedTest, AFeedWithoutAUsableMinimumKeepsTheBuiltInOne) {
  const std::vector<std::string> texts = {
      R"({"min_qor": "latest", "releases": []})",
      R"({"min_qor": 1.0, "releases": []})",
      // Read as the largest int, this minimum would gate every pedal.
      R"({"min_qor": "123456789012345678901234567890", "releases": []})",
      R"({"min_qor": "0.9.99999999999", "releases": []})",
      "<html>not found</html>",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    feeds.answer(kCvFeed, {text});
    open(V::qor098);
    detect();
    // The two pedals pin the minimum from both sides: 0.9.8 passing shows that the bad text did
    // not raise it, and 0.9.7 being gated shows that it did not lower or remove it.
    EXPECT_EQ(verdict(), std::nullopt);
    connect(V::qor097);
    EXPECT_EQ(minimum(), "0.9.8");
  }
  // A feed without a releases list still gives its minimum, with no release to offer.
  feeds.answer(kCvFeed, {R"({"min_qor": "0.9.9"})"});
  open(V::qor098);
  detect();
  EXPECT_EQ(minimum(), "0.9.9");
  EXPECT_EQ(verdict()->latest, std::nullopt);
}

TEST_F(QorUnsupportedTest, WithAVirtualPedalChosenTheGateChecksOnlyWhenItsSwitchIsOn) {
  open(V::qor097);
  // Set before detection, since the check runs when capabilities arrive.
  container->set(qorDemoProvider, std::optional<QorMockVariant>(V::qor097));
  detect();
  EXPECT_EQ(verdict(), std::nullopt);
  // The gate stops before it fetches, so with the switch off a virtual pedal causes no feed
  // traffic.
  EXPECT_TRUE(feeds.calls().empty());

  container->set(testGateInDemo, true);
  // Each change of the switch is followed by a new detection, so that there are fresh capabilities
  // to judge under the new setting.
  connect(V::qor097);
  EXPECT_EQ(current(), "Qor 0.9.7");

  container->set(testGateInDemo, false);
  connect(V::qor097);
  EXPECT_EQ(verdict(), std::nullopt);

  // Back on the real pedal the switch plays no part.
  container->set(qorDemoProvider, std::optional<QorMockVariant>());
  connect(V::qor097);
  EXPECT_EQ(current(), "Qor 0.9.7");
}

TEST_F(QorUnsupportedTest, NewCapabilitiesDuringAFetchWaitForItAndOnlyTheNewestCheckPublishes) {
  feeds.answer(kCvFeed, {R"({"min_qor": "0.9.9", "releases": []})", 20s});
  open(V::qor097);
  detect();
  // The feed is still 20 s away, so this verdict comes from the built-in minimum.
  EXPECT_EQ(current(), "Qor 0.9.7");

  // The pedal is updated while the feed is still on its way.
  connect(V::qor0981);
  EXPECT_EQ(verdict(), std::nullopt);
  // Entries before this index belong to the first pedal and may rightly name 0.9.7. From here on,
  // each published entry must be for the new one.
  const std::size_t before = published.size();
  clock->advance(20s);
  EXPECT_EQ(current(), "Qor 0.9.8.1");
  EXPECT_EQ(minimum(), "0.9.9");
  // One fetch for both checks, and the older check's verdict never shows again.
  EXPECT_EQ(feeds.callsTo(kCvFeed), 1);
  for (std::size_t i = before; i < published.size(); ++i) {
    ASSERT_TRUE(published[i]);
    EXPECT_EQ(published[i]->current, "Qor 0.9.8.1");
  }
}

TEST_F(QorUnsupportedTest, EachFamilysFeedIsFetchedOnceEvenWhenItFailed) {
  // The first two feeds end without a text, after 3 s and 1 s. The 5 s waits below outlast both,
  // so each failure is settled before the next family connects.
  feeds.answer(kCvFeed, {std::nullopt, 3s});
  feeds.answer(kEcFeed, {std::nullopt, 1s, true});
  feeds.answer(kT2Feed, {R"({"min_qor": "0.3"})"});
  open(V::qor097);
  detect();
  clock->advance(5s);
  connect(V::emberCrateQor);
  clock->advance(5s);
  connect(V::torvane2Qor02);
  EXPECT_EQ(current(), "Torvane 2 Qor 0.2");
  // The built-in minimum lets 0.2 pass, so this shows that the failures of the other two families
  // do not keep the third one's feed from being used.
  EXPECT_EQ(minimum(), "0.3");

  // The feeds come back, too late: a failed family keeps its built-in minimum for the run.
  feeds.answer(kCvFeed, {R"({"min_qor": "0.9.7"})"});
  feeds.answer(kEcFeed, {R"({"min_qor": "0.5"})"});
  feeds.answer(kT2Feed, {R"({"min_qor": "0.1"})"});
  connect(V::qor097);
  EXPECT_EQ(minimum(), "0.9.8");
  connect(V::emberCrateQor);
  EXPECT_EQ(minimum(), "0.6");
  connect(V::torvane2Qor02);
  EXPECT_EQ(minimum(), "0.3");
  EXPECT_EQ(feeds.callsTo(kCvFeed), 1);
  EXPECT_EQ(feeds.callsTo(kEcFeed), 1);
  EXPECT_EQ(feeds.callsTo(kT2Feed), 1);
}

TEST_F(QorUnsupportedTest, AnInfoThatAnnouncesNoFamilyIsJudgedByTheFamilyInEffect) {
  open(V::emberCrateQor);
  // The tag says Ember Crate, the family setting Cinder Vane: the info announces none.
  pedal_->setInfo(pedal_->info()->withSetting(126, 1));
  detect();
  ASSERT_EQ(qorAnnouncedFamily(controller().state().caps->info), std::nullopt);
  // Judged as a Cinder Vane, the pedal loses the Ember Crate name from its label and is measured
  // against 0.9.8 instead of 0.6.
  EXPECT_EQ(current(), "Qor 0.5");
  EXPECT_EQ(minimum(), "0.9.8");

  // No new detection follows: a change of the family in effect is enough to judge the same
  // capabilities again, and to fetch the other family's feed.
  container->set(testFamily, M::emberCrate);
  EXPECT_EQ(current(), "Ember Crate Qor 0.5");
  EXPECT_EQ(minimum(), "0.6");
  clock->advance(1s);
  EXPECT_EQ(feeds.calls(), (std::vector<QUrl>{kCvFeed, kEcFeed}));

  // An unknown family has no minimum to compare with, so the standing verdict is withdrawn.
  container->set(testFamily, M::unknown);
  EXPECT_EQ(verdict(), std::nullopt);
}

TEST_F(QorUnsupportedTest, ADisconnectClearsTheVerdict) {
  open(V::qor097);
  detect();
  EXPECT_EQ(current(), "Qor 0.9.7");
  // The reset takes the capabilities away, and a verdict must not outlive the pedal it was about.
  controller().reset();
  EXPECT_EQ(verdict(), std::nullopt);
}

TEST_F(QorUnsupportedTest, CapabilitiesAlreadyThereAreCheckedRightAfterTheBuild) {
  open(V::qor097, false);
  detect();
  // With no listener, this first read is what builds the gate. It returns nothing yet because the
  // check is queued to run after the build; flush() then runs it without moving the time on.
  EXPECT_EQ(verdict(), std::nullopt);
  clock->flush();
  EXPECT_EQ(current(), "Qor 0.9.7");
  EXPECT_EQ(feeds.callsTo(kCvFeed), 1);
}

// Until the web fetchers exist no feed is fetched: the built-in minimums hold, at the feeds'
// addresses on the app's own site.
TEST_F(QorUnsupportedTest, WithoutANetworkClientTheBuiltInMinimumHolds) {
  struct Case {
    V variant;
    M family;
    std::string current;
  };
  const std::vector<Case> cases = {
      {V::qor097, M::cinderVane, "Qor 0.9.7"},
      {V::emberCrateQor, M::emberCrate, "Ember Crate Qor 0.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.variant));
    open(c.variant, true, false);
    detect();
    clock->advance(1min);
    const std::optional<QorUnsupported> v = verdict();
    ASSERT_TRUE(v);
    EXPECT_EQ(v->current, c.current);
    EXPECT_EQ(v->minimum, qorBuiltInMinimum(c.family));
    // The expected address is worked out from the app's base address, so the test holds wherever
    // that base points.
    const QUrl feed = qorFeedUrlFor(c.family, qorAppBaseUri());
    EXPECT_EQ(container->read(qorFeedUrlProviderOf(c.family)), feed);
    // Resolving "./" strips the file name and keeps the directory with its closing slash, which
    // relative release addresses need.
    EXPECT_EQ(v->feedBase, feed.resolved(QUrl("./")));
    EXPECT_EQ(v->feedBase.scheme(), "https");
  }
  // The scripted fetcher was left out of the overrides, so a call here would mean that it had
  // slipped in.
  EXPECT_TRUE(feeds.calls().empty());
}

}  // namespace
}  // namespace zumbralo::testing
