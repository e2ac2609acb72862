#include "zumbralo/theme/app_theme.h"

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

std::shared_ptr<const AppTheme> themeOf(const char* colourway, int screen = 0) {
  return AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(screen));
}

TEST(AppTheme, PurpleReadsInLightInkAndKeepsItsLimeFootswitch) {
  const auto t = themeOf("purple");
  EXPECT_EQ(t->face, Colour(0xFF7A60B9));
  EXPECT_EQ(t->ink, Colour(0xFFFBF8F2));
  EXPECT_EQ(t->labelInk, t->ink) << "orange labels reach only 2.17";
  EXPECT_EQ(t->accent, Colour(0xFFB2EA0D));
  EXPECT_EQ(t->selectFill, Colour(0xFFB2EA0D));
  EXPECT_EQ(t->selectFillHi, Colour(0xFFC6F43F));
  EXPECT_EQ(t->selectFillLo, Colour(0xFF8EBC08));
  EXPECT_EQ(t->selectInk, Colour(0xFF1A1F06));
  EXPECT_EQ(t->fsInk, Colour(0xFF1A1F06));
}

TEST(AppTheme, CreamTurnsToItsLabelsWhereTheWhiteFootswitchVanishes) {
  const auto t = themeOf("cream");
  const Colour label(0xFF8C6A45);
  EXPECT_EQ(t->ink, Colour(0xFF1F1B17));
  EXPECT_EQ(t->labelInk, label);
  EXPECT_EQ(t->accent, label) << "the footswitch FFF8F5EE reaches only 1.26";
  EXPECT_EQ(t->selectFill, label);
  EXPECT_EQ(t->selectFillHi, lerp(label, kWhite, 0.18));
  EXPECT_EQ(t->selectFillLo, lerp(label, kBlack, 0.18));
}

TEST(AppTheme, OneObjectPerPairAndPurpleOnDefaultOutsideAnyScope) {
  EXPECT_EQ(themeOf("graphite", 3).get(), themeOf("graphite", 3).get());
  EXPECT_NE(themeOf("graphite", 3).get(), themeOf("graphite", 4).get());
  EXPECT_EQ(AppTheme::fallback().get(), themeOf("purple", 0).get());
  EXPECT_EQ(*themeOf("graphite", 3), *themeOf("graphite", 3));
  EXPECT_EQ(themeOf("graphite", 103)->module(3), Colour(0xFFFFE8D4));
}

TEST(AppTheme, GradientsOfTheFaceAndTheEdge) {
  const auto t = themeOf("purple");
  EXPECT_EQ(t->faceGradient, (ThemeGradient{-1, -1, -0.3, 1, {t->faceHi, t->face, t->face2}, {0, 0.25, 1}}));
  EXPECT_EQ(t->edgeGradient,
            (ThemeGradient{0, -1, 0, 1, {Colour(0xFF8F72C4), Colour(0xFF795FB8), Colour(0xFF5E4794)}, {0, 0.18, 1}}));
}

// Every colour derived under a contrast rule reaches its target, or is the colour the rule falls
// back to, on every colourway and screen theme.
TEST(AppTheme, EveryContrastRuleHoldsOnEveryPair) {
  struct Rule {
    const char* name;
    Colour got, bg, toward;
    double target;
  };
  std::vector<const ScreenTheme*> screens;
  for (const auto& s : ScreenTheme::stockThemes()) screens.push_back(&s);
  for (const auto& s : ScreenTheme::namThemes()) screens.push_back(&s);
  for (const PedalColourway& w : PedalColourway::all()) {
    for (const ScreenTheme* s : screens) {
      const auto t = AppTheme::of(w, *s);
      const Colour lightInk(0xFFFBF8F2), darkInk(0xFF1F1B17);
      const bool darkFace = relativeLuminance(t->face) < 0.3;
      const Rule rules[] = {
          {"inkMuted", t->inkMuted, t->face, t->ink, 4.5},
          {"inkDim", t->inkDim, t->face, t->ink, 3},
          {"wellInkDim", t->wellInkDim, w.well, t->wellInk, 3},
          {"error", t->error, t->face, t->ink, 4.5},
          {"warning", t->warning, t->face, t->ink, 3},
          {"ledOn", t->ledOn, t->face, t->ink, 3},
          {"ledOff", t->ledOff, t->face, t->ink, 3},
          {"lcdDim", t->lcdDim, s->background, s->ink, 3},
          {"errorTone.text", t->errorTone.text, t->errorTone.panel, darkFace ? lightInk : darkInk, 4.5},
          {"warningTone.text", t->warningTone.text, t->warningTone.panel, darkFace ? lightInk : darkInk, 4.5},
      };
      for (const Rule& r : rules) {
        SCOPED_TRACE(w.id + "/" + std::to_string(s->id) + " " + r.name + " " + hexArgb(r.got));
        EXPECT_TRUE(contrastRatio(r.got, r.bg) >= r.target || r.got == r.toward);
      }
      EXPECT_GE(contrastRatio(t->ink, t->face), contrastRatio(t->ink == lightInk ? darkInk : lightInk, t->face));
    }
  }
}

TEST(AlertTone, AVeilLightensALightFaceAndDarkensADarkOne) {
  const AlertTone light = AlertTone::of(Colour(0xFFE5484D), Colour(0xFFE9DAC2));
  EXPECT_GT(relativeLuminance(light.panel), relativeLuminance(light.wash));
  EXPECT_EQ(light.wash, alphaBlend(Colour(0xFFE5484D).withOpacity(0.13), Colour(0xFFE9DAC2)));
  const AlertTone dark = AlertTone::of(Colour(0xFFE5484D), Colour(0xFF3B3E43));
  EXPECT_LT(relativeLuminance(dark.panel), relativeLuminance(dark.wash));
  EXPECT_EQ(dark.wash, alphaBlend(Colour(0xFFE5484D).withOpacity(0.2), Colour(0xFF3B3E43)));
  for (const AlertTone& tone : {light, dark}) EXPECT_GE(contrastRatio(tone.text, tone.panel), 4.5);
}

TEST(BrowserBarColours, FollowTheShellAndDropAlphaInTheirText) {
  EXPECT_EQ(BrowserBarColours::css(Colour(0xFF0A0B0C)), "#0a0b0c");
  EXPECT_EQ(BrowserBarColours::css(Colour(0x00ABCDEF)), "#abcdef");
  const BrowserBarColours bars = BrowserBarColours::of(PedalColourway::byId("clear-black"));
  EXPECT_EQ(bars.top, Colour(0xFF4D4F57));
  EXPECT_EQ(bars.background, PedalColourway::byId("clear-black").visibleFace());
  EXPECT_EQ(BrowserBarColours::of(PedalColourway::byId("purple")).toString(),
            "BrowserBarColours(top: #8f72c4, background: #7a60b9)");
}

}  // namespace
}  // namespace zumbralo
