/*
 * Drives the providers behind the community page through a ProviderContainer whose clock and text
 * fetcher are replaced, so nothing goes to the network. A test watches or sets a provider, answers
 * the pending request by hand where there is one, and reads the resulting state back from the same
 * container. The slot, connection and name providers are set directly, in place of a pedal, to see
 * how the catalogue, the running try and the texts follow them.
 */
#include "zumbralo/state/community_state.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/clock_environment.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo::community_state_test {
namespace {

using namespace std::chrono_literals;

const PresetRef P03{PresetBank::user, 3};
const PresetRef P04{PresetBank::user, 4};

// The smallest catalogue these tests accept as good: schema 1 with a single preset.
constexpr const char* kCatalog =
    R"({"type": "helvaran-qor-community-catalog", "schema": 1, "updated": "May",
        "presets": [{"id": "a", "name": "A", "pedal": "CV", "file": "a.json", "sha256": "00"}]})";

// A text fetcher whose answers the test gives, one per request, in order.
struct ScriptedFetcher {
  std::vector<QUrl> asked;
  std::vector<std::shared_ptr<Completer<std::optional<std::string>>>> pending;

  TextFetcher fetcher() {
    // The lambda keeps a pointer to this object, so the object must outlive the container that
    // holds the fetcher. The completer is shared: the list lets the test complete it, and the
    // suspended coroutine keeps its own hold on it.
    return [this](QUrl uri) -> QCoro::Task<std::optional<std::string>> {
      asked.push_back(uri);
      auto answer = std::make_shared<Completer<std::optional<std::string>>>();
      pending.push_back(answer);
      co_return co_await *answer;
    };
  }
  // Answers the latest request, as both lists grow by one per request. With no request yet, the
  // index wraps round to a huge value and at() throws instead of touching memory outside the list.
  void answer(std::optional<std::string> text) { pending.at(asked.size() - 1)->complete(std::move(text)); }
};

class CommunityStateTest : public ::testing::Test {
 protected:
  // Built in the body, when the clock and the fetcher that the overrides refer to already exist.
  CommunityStateTest() {
    container = std::make_unique<ProviderContainer>(
        std::vector<Override>{overrideClock(clock), communityFetcherProvider.overrideWithValue(fetch.fetcher())});
  }
  ~CommunityStateTest() override {
    // The order matters: the subscriptions go while their container still exists, then the
    // container, and last the clock runs whatever tasks that has left behind.
    subscriptions.clear();
    container.reset();
    test_support::runUntilIdle(*clock);
  }
  AsyncValue<CommunityCatalog> catalog() { return container->read(communityCatalogProvider); }
  // Keeps the catalogue watched, as the page does.
  void watchCatalogue() {
    // The listener does nothing; holding the subscription is what counts as watching.
    subscriptions.push_back(container->listen(communityCatalogProvider,
                                              [](const AsyncValue<CommunityCatalog>*, const AsyncValue<CommunityCatalog>&) {}));
  }
  std::optional<CommunityTrying> trying() { return container->read(communityTryingProvider); }
  void startTry(PresetRef slot) {
    CommunityPreset preset;
    preset.id = "a";
    preset.name = "A";
    container->notifier(communityTryingProvider).start({.preset = preset, .slot = slot, .slotName = "Old",
                                                        .undoDoc = nullptr, .wasModified = false});
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  ScriptedFetcher fetch;
  std::unique_ptr<ProviderContainer> container;
  std::vector<Subscription> subscriptions;
};

TEST_F(CommunityStateTest, TheCatalogueIsFetchedOnceBesideTheWebAppAndKeptForTheRun) {
  watchCatalogue();
  EXPECT_TRUE(catalog().isLoading());
  ASSERT_EQ(fetch.asked.size(), 1u);
  EXPECT_TRUE(fetch.asked[0].toString().endsWith("/app/community/catalog.json")) << fetch.asked[0].toString().toStdString();
  EXPECT_EQ(fetch.asked[0], container->read(communityCatalogUrlProvider));
  fetch.answer(kCatalog);
  // Read straight after the answer with no loop run between: completing the request is enough to
  // bring the catalogue in.
  ASSERT_TRUE(catalog().value());
  EXPECT_EQ(catalog().value()->presets.size(), 1u);
  EXPECT_EQ(catalog().value()->url, fetch.asked[0]);
  // Unwatched and watched again (the page closed and opened): no new download.
  subscriptions.clear();
  watchCatalogue();
  EXPECT_EQ(fetch.asked.size(), 1u);
  EXPECT_TRUE(catalog().hasValue());
}

TEST_F(CommunityStateTest, EveryFailureIsOneMessageUntilRetryFetchesAgain) {
  watchCatalogue();
  // The cases are a failed download, text that is not JSON, and a catalogue of schema 2. Each pass
  // needs one open request: the first comes from watchCatalogue(), the later ones from the
  // invalidate() at the end of the pass before.
  for (const std::optional<std::string>& text :
       {std::optional<std::string>(), std::optional<std::string>("not json"),
        std::optional<std::string>(R"({"type": "helvaran-qor-community-catalog", "schema": 2})")}) {
    fetch.answer(text);
    ASSERT_TRUE(catalog().hasError());
    EXPECT_EQ(catalog().errorMessage(), kCommunityCatalogFailure);
    // Reading it again does not fetch again: only Retry does.
    const std::size_t asked = fetch.asked.size();
    (void)catalog();
    EXPECT_EQ(fetch.asked.size(), asked);
    // This is what Retry comes down to. As the catalogue is still watched, the new request goes
    // out at once, without waiting for a read.
    container->invalidate(communityCatalogProvider);
    EXPECT_EQ(fetch.asked.size(), asked + 1);
    EXPECT_TRUE(catalog().isLoading());
  }
  // Answers the request opened by the last pass, showing that earlier failures do not stick.
  fetch.answer(kCatalog);
  EXPECT_TRUE(catalog().hasValue());
}

TEST_F(CommunityStateTest, TheTryEndsOnASelectAnotherSlotOrADisconnect) {
  container->set(connectionStateProvider, true);
  container->set(currentPresetProvider, std::optional<PresetRef>(P03));
  // The values at the start end nothing.
  startTry(P03);
  ASSERT_TRUE(trying());
  // Sets the same values again: only a real change may end the try.
  container->set(currentPresetProvider, std::optional<PresetRef>(P03));
  container->set(connectionStateProvider, true);
  EXPECT_TRUE(trying()) << "no change of slot, no disconnect";

  struct Case {
    const char* what;
    std::function<void(ProviderContainer&)> change;
  };
  const std::vector<Case> cases{
      {"a select", [](ProviderContainer& c) { c.update(presetSelectGenProvider, [](std::int64_t g) { return g + 1; }); }},
      {"another slot", [](ProviderContainer& c) { c.set(currentPresetProvider, std::optional<PresetRef>(P04)); }},
      {"no slot", [](ProviderContainer& c) { c.set(currentPresetProvider, std::optional<PresetRef>()); }},
      {"a disconnect", [](ProviderContainer& c) { c.set(connectionStateProvider, false); }},
  };
  for (const Case& c : cases) {
    // Each case leaves the slot or the connection changed, so both are put back first. This has to
    // come before startTry(), because these very changes would end a try already running.
    container->set(connectionStateProvider, true);
    container->set(currentPresetProvider, std::optional<PresetRef>(P03));
    startTry(P03);
    ASSERT_TRUE(trying()) << c.what;
    c.change(*container);
    EXPECT_FALSE(trying()) << c.what;
  }
}

TEST_F(CommunityStateTest, NamesTheCurrentPresetForMessages) {
  EXPECT_EQ(communitySlotText(*container), "the current preset");
  container->set(currentPresetProvider, std::optional<PresetRef>(P03));
  EXPECT_EQ(communitySlotText(*container), "P03");
  // An empty name counts as no name, so the text has no trailing space.
  container->set(presetNamesProvider, std::map<PresetRef, std::string>{{P03, ""}});
  EXPECT_EQ(communitySlotText(*container), "P03");
  container->set(presetNamesProvider, std::map<PresetRef, std::string>{{P03, "Crunch"}});
  EXPECT_EQ(communitySlotText(*container), "P03 Crunch");
  // The names map has no entry for this slot, so only the bank letter and the number remain.
  container->set(currentPresetProvider, std::optional<PresetRef>(PresetRef{PresetBank::factory, 12}));
  EXPECT_EQ(communitySlotText(*container), "F12");
}

TEST_F(CommunityStateTest, TriesNeedAConnectedPedalThatLoadsNothing) {
  // A new container starts out disconnected, which alone is enough to refuse a try.
  EXPECT_FALSE(communityCanTry(*container));
  container->set(connectionStateProvider, true);
  EXPECT_TRUE(communityCanTry(*container));
  // Still connected, so the refusal comes from the loading flag alone.
  container->set(presetLoadingProvider, true);
  EXPECT_FALSE(communityCanTry(*container));
  EXPECT_FALSE(container->read(communityPageOpenProvider));
  setCommunityPageOpen(*container);
  EXPECT_TRUE(container->read(communityPageOpenProvider));
  EXPECT_FALSE(container->read(communitySkipTryConfirmProvider));
  EXPECT_EQ(container->read(communityAudioProvider), std::nullopt);
  // Stopping when nothing plays must leave the state empty.
  container->notifier(communityAudioProvider).stop();
  EXPECT_EQ(container->read(communityAudioProvider), std::nullopt);
}

}  // namespace
}  // namespace zumbralo::community_state_test
