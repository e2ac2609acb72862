/*
 * Checks how the app theme is put together at run time from the chosen colourway and the screen
 * theme the connected pedal reports. A table test covers the step from pedal state to theme
 * number; the fixture then runs the providers with a scripted controller and an in-memory store. A
 * colourway selection goes to the preferences and a published pedal state to the screen theme, and
 * both meet in the app theme, whose listeners are told only when it changes.
 */
#include "zumbralo/theme/theme_providers.h"

#include <gtest/gtest.h>

#include "tests/support/scripted_qor_controller.h"

namespace zumbralo {
namespace {

// Builds the state of a probed pedal. The theme is setting 1; setting 0 holds 7 as a distraction,
// so code that read the wrong setting would give 7. No theme leaves the settings empty.
QorState pedalWith(std::string version, std::uint32_t caps, std::optional<int> theme, std::uint32_t caps2 = 0) {
  QorInfo info;
  info.version = std::move(version);
  info.caps = caps;
  info.caps2 = caps2;
  if (theme) info.settings = {{0, 7}, {1, *theme}};
  QorState state;
  state.caps = QorCapabilities{};
  state.caps->info = info;
  return state;
}

TEST(ScreenThemeId, FollowsAPedalThatReportsItsTheme) {
  struct Case {
    const char* what;
    QorState state;
    int expected;
  };
  QorState probedWithoutInfo;
  probedWithoutInfo.caps = QorCapabilities{};
  // The theme counts only if bit 0x8 of caps is set. A normal pedal's number is used as it is, or
  // 0 if no such theme exists. NAM firmware before 1.0 numbers its own themes from 0, so 5 becomes
  // 105 and a bad number 100. Without a readable version, as in `CV-Qor` or one too large to
  // parse, NAM is taken as the older kind; from 1.0 on, 5 stays 5.
  const Case cases[] = {
      {"not probed", QorState{}, 0},
      {"no info", probedWithoutInfo, 0},
      {"no themes bit", pedalWith("CV-Qor1.5", 0x7, 3), 0},
      {"normal Qor", pedalWith("CV-Qor1.5", 0x8, 3), 3},
      {"normal Qor, a NAM theme number", pedalWith("CV-Qor1.5", 0x8, 102), 102},
      {"normal Qor, out of range", pedalWith("CV-Qor1.5", 0x8, 9), 0},
      {"normal Qor, no setting", pedalWith("CV-Qor1.5", 0x8, std::nullopt), 0},
      {"NAM 0.9, colourway 5", pedalWith("CV-NAM0.9", 0x8, 5), 105},
      {"NAM 0.9, colourway 7", pedalWith("CV-NAM0.9", 0x8, 7), 107},
      {"NAM 0.9, out of range", pedalWith("CV-NAM0.9", 0x8, 9), 100},
      {"NAM 0.9, negative", pedalWith("CV-NAM0.9", 0x8, -1), 100},
      {"NAM 0.9, no setting", pedalWith("CV-NAM0.9", 0x8, std::nullopt), 100},
      {"NAM engine bit without a version", pedalWith("CV-Qor", 0x8, 2, 0x1000), 102},
      {"NAM 1.0 has the Cinder Vane themes", pedalWith("CV-NAM1.0", 0x8, 5), 5},
      {"NAM with a version too large", pedalWith("CV-NAM99999999999.0", 0x8, 5), 105},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(screenThemeIdOf(c.state), c.expected);
  }
}

// A test must call open() before pedal(), since the container does not exist until then. That
// leaves room to fill the store first.
class ThemeProvidersTest : public ::testing::Test {
 protected:
  ThemeProvidersTest()
      : store(std::make_shared<MemoryPreferencesStore>()),
        prefs(std::make_shared<AppearancePrefs>(store)) {}

  ProviderContainer& open() {
    container = std::make_unique<ProviderContainer>(std::vector<Override>{
        appearancePrefsProvider.overrideWithValue(prefs),
        qorControllerProvider.overrideWith([] { return std::make_unique<ScriptedQorController>(); })});
    return *container;
  }
  // The cast holds because open() overrides the controller's provider with a factory for exactly
  // this type.
  ScriptedQorController& pedal() {
    return static_cast<ScriptedQorController&>(container->notifier(qorControllerProvider));
  }

  // The order matters: prefs is built from store, and the container, declared last, is destroyed
  // first, while both are still there.
  std::shared_ptr<MemoryPreferencesStore> store;
  std::shared_ptr<AppearancePrefs> prefs;
  std::unique_ptr<ProviderContainer> container;
};

TEST_F(ThemeProvidersTest, TheColourwayStartsFromTheStoredChoice) {
  store->setString("pedal_colourway", "graphite");
  EXPECT_EQ(open().read(pedalColourwayProvider).id, "graphite");
  EXPECT_EQ(container->read(appThemeProvider)->colourway.id, "graphite");
  EXPECT_EQ(container->read(appThemeProvider)->screen.id, 0);
}

// Three selections give two notices: the repeated `cream` changes nothing, and the unknown id
// resolves to purple. The store receives the id of the resolved colourway, not the text passed in.
TEST_F(ThemeProvidersTest, SelectingShowsAtOnceAndStoresTheColourwaysId) {
  auto& c = open();
  std::vector<std::string> themes;
  auto sub = c.listen(appThemeProvider, [&themes](const auto*, const std::shared_ptr<const AppTheme>& t) {
    themes.push_back(t->colourway.id);
  });
  c.notifier(pedalColourwayProvider).select("cream");
  c.notifier(pedalColourwayProvider).select("cream");
  c.notifier(pedalColourwayProvider).select("no-such-colourway");
  EXPECT_EQ(themes, (std::vector<std::string>{"cream", "purple"}));
  EXPECT_EQ(store->getString("pedal_colourway"), "purple");
}

// The preferences throw when the colourway cannot be written, so the notifier has to catch that
// itself; the choice then lasts for this run only.
TEST_F(ThemeProvidersTest, ASelectionTheStoreCannotKeepStaysInEffectAndThrowsNothing) {
  auto& c = open();
  store->setWritable(false);
  EXPECT_NO_THROW(c.notifier(pedalColourwayProvider).select("clear-black"));
  EXPECT_EQ(c.read(pedalColourwayProvider).id, "clear-black");
  EXPECT_EQ(c.read(appThemeProvider)->colourway.id, "clear-black");
}

TEST_F(ThemeProvidersTest, TheScreenThemeFollowsThePedalAndOnlyAChangeOfItRebuilds) {
  auto& c = open();
  // Counts notices to the listener. Theme 3 gives the first, the busy state changes the controller
  // but not the theme number and gives none, and the empty state gives the second by going back to
  // 0.
  int builds = 0;
  auto sub = c.listen(appThemeProvider, [&builds](const auto*, const auto&) { ++builds; });
  EXPECT_FALSE(c.read(screenThemeFollowsPedalProvider));
  pedal().publish(pedalWith("CV-Qor1.5", 0x8, 3));
  EXPECT_TRUE(c.read(screenThemeFollowsPedalProvider));
  EXPECT_EQ(c.read(appThemeProvider)->screen.key, "synthwave");
  QorState busy = pedalWith("CV-Qor1.5", 0x8, 3);
  busy.busy = true;
  pedal().publish(busy);  // another change of the controller, same theme
  EXPECT_EQ(builds, 1);
  pedal().publish(QorState{});  // the pedal went away
  EXPECT_EQ(c.read(screenThemeIdProvider), 0);
  EXPECT_FALSE(c.read(screenThemeFollowsPedalProvider));
  EXPECT_EQ(builds, 2);
}

TEST_F(ThemeProvidersTest, BrowserBarsFollowTheColourwayAndTheUpdaterDoesNothingHere) {
  auto& c = open();
  c.notifier(pedalColourwayProvider).select("cream-brown");
  EXPECT_EQ(c.read(browserBarColoursProvider), BrowserBarColours::of(PedalColourway::byId("cream-brown")));
  // The updater can be called here without any browser page to colour.
  EXPECT_NO_THROW(c.read(browserBarColourUpdaterProvider)(c.read(browserBarColoursProvider)));
}

// No override here: the provider's own value has no outside store, so the choice survives only
// because both reads return the same object.
TEST(AppearancePrefsProvider, ItsOwnValueLivesInMemory) {
  ProviderContainer c;
  auto prefs = c.read(appearancePrefsProvider);
  prefs->savePedalColourway("graphite");
  EXPECT_EQ(c.read(appearancePrefsProvider)->pedalColourway(), "graphite");
}

}  // namespace
}  // namespace zumbralo
