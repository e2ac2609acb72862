/*
 * Checks the two fixed tables a theme is made from, colourways and screen themes: their order,
 * their lookups and the colours computed from them. Lookups do not fail but fall back, to purple
 * or to the default screen, so stored or reported ids can be passed in unchecked. A screen theme
 * is identified by its number, which is what the preferences keep.
 */
#include "zumbralo/theme/pedal_colourway.h"

#include <gtest/gtest.h>

#include <memory>

#include "zumbralo/platform/preferences_store.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/screen_theme.h"

namespace zumbralo {
namespace {

TEST(PedalColourway, SevenInTheirOrderAndPurpleForAnyOtherId) {
  std::vector<std::string> ids;
  for (const PedalColourway& w : PedalColourway::all()) ids.push_back(w.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"purple", "graphite", "clear-white", "cream", "clear-black", "clear-lime",
                                           "cream-brown"}));
  EXPECT_EQ(PedalColourway::byId("cream").name, "Cream");
  EXPECT_EQ(PedalColourway::byId("cream-brown").name, "Cream & brown");
  // An unknown id, an empty one and no id at all take the same fallback.
  for (std::optional<std::string_view> id : {std::optional<std::string_view>("nope"),
                                            std::optional<std::string_view>(""), std::optional<std::string_view>()}) {
    EXPECT_EQ(PedalColourway::byId(id).id, "purple");
  }
}

TEST(PedalColourway, AnOpaqueShellShowsItsFaceUnchanged) {
  // A copy, so that changing the tint leaves the shared table alone.
  PedalColourway w = PedalColourway::byId("cream");
  w.tint = 0.9;  // no effect while opaque
  EXPECT_EQ(w.visibleFace(), w.face);
  EXPECT_EQ(w.visibleHi(), w.shellHi);
}

TEST(PedalColourway, AClearShellShowsItsFaceOverTheDarkenedShell) {
  const PedalColourway& w = PedalColourway::byId("clear-white");
  // 80 % of E6E8EC over DFE1E5 taken 55 % toward 2C3A33.
  const Colour backdrop = lerp(w.shell, Colour(0xFF2C3A33), 0.55);
  // Red goes from DF, 223, 55 % of the way to 2C, 44: 223 - 0.55 * 179 is 124.55, which rounds to
  // 7D.
  EXPECT_EQ(backdrop, Colour(0xFF7D8583));
  EXPECT_EQ(w.visibleFace(), alphaBlend(w.face.withOpacity(0.8), backdrop));
  // The result is opaque, so it can be used for contrast, which ignores alpha.
  EXPECT_EQ(w.visibleFace().alpha(), 255);
  EXPECT_LT(relativeLuminance(w.visibleFace()), relativeLuminance(w.face));
}

TEST(ScreenTheme, ByIdAndThePedalsOwnNumbers) {
  // Numbers next to the two valid ranges: 6 follows the stock themes, 99 and 108 enclose the NAM
  // ones.
  for (int id : {6, 99, 108, -1}) EXPECT_EQ(ScreenTheme::byId(id).key, "default") << id;
  EXPECT_EQ(ScreenTheme::byId(std::nullopt).id, 0);
  EXPECT_EQ(ScreenTheme::byId(100).key, "nam-black");
  EXPECT_EQ(ScreenTheme::byId(107).key, "nam-red-white");
  EXPECT_EQ(ScreenTheme::byId(3).key, "synthwave");
  // The pedal counts NAM themes from 0, so 103 is sent as 3, while a stock number stays as it is.
  EXPECT_EQ(ScreenTheme::byId(103).pedalValue(), 3);
  EXPECT_EQ(ScreenTheme::byId(5).pedalValue(), 5);
}

// Theme 5 has a name of our own, eight characters, and a key made from it. The preference keeps
// the theme's number, so a choice stored under the theme's earlier key reads as this theme.
TEST(ScreenTheme, TheFifthThemeKeepsItsNumberUnderItsOwnName) {
  const ScreenTheme& fifth = ScreenTheme::byId(5);
  EXPECT_EQ(fifth.name, "Moss LCD");
  EXPECT_EQ(fifth.name.size(), 8u);
  EXPECT_EQ(fifth.key, "moss-lcd");
  auto store = std::make_shared<MemoryPreferencesStore>();
  store->setInt(AppearancePrefs::lastScreenThemeKey, 5);
  EXPECT_EQ(ScreenTheme::byId(AppearancePrefs(store).lastScreenTheme()).key, "moss-lcd");
}

// Clamping goes by the length of each theme's own list. The NAM theme has eleven colours, so 40
// gives the one at index 10, which differs from index 9; a fixed limit of 9 would be wrong there.
TEST(ScreenTheme, ModuleColoursClampTheIndex) {
  const ScreenTheme& stock = ScreenTheme::byId(0);
  EXPECT_EQ(stock.module(-3), Colour(0xFFFFFFFF));
  EXPECT_EQ(stock.module(40), Colour(0xFFFC9000));
  EXPECT_EQ(stock.module(9), Colour(0xFFFC9000));
  const ScreenTheme& nam = ScreenTheme::byId(100);
  EXPECT_EQ(nam.modules.size(), 11u);
  EXPECT_EQ(nam.module(40), Colour(0xFFFFFFFF));
  EXPECT_EQ(nam.module(9), Colour(0xFFFFCF3A));
}

// A rule for the tables: a new theme must give its glow ink the same value as its background.
TEST(ScreenTheme, EveryThemesGlowInkIsItsBackground) {
  for (const auto* list : {&ScreenTheme::stockThemes(), &ScreenTheme::namThemes()}) {
    for (const ScreenTheme& t : *list) EXPECT_EQ(t.glowInk, t.background) << t.key;
  }
}

}  // namespace
}  // namespace zumbralo
