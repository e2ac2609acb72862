/*
 * Checks the colours that AppTheme derives from a pedal colourway and a screen theme: fixed values
 * for a few pairs, then contrast rules swept over the full product of both lists. One helper
 * builds a single theme from ids, the other feeds each pair to a check. The first sweep lets a
 * colour miss its target if it is the rule's fallback colour; the second demands a least ratio
 * with no such way out, so a fallback that cannot be read still fails. The closing tests cover
 * alert tones and browser bar colours, which are built without an AppTheme.
 */
#include "zumbralo/theme/app_theme.h"

#include <functional>

#include <gtest/gtest.h>

namespace zumbralo {
namespace {

// Both lookups fall back instead of failing, so a misspelt colourway id here quietly gives the
// purple theme and an unknown screen number the default one.
std::shared_ptr<const AppTheme> themeOf(const char* colourway, int screen = 0) {
  return AppTheme::of(PedalColourway::byId(colourway), ScreenTheme::byId(screen));
}

// `check` on the theme of every colourway with every screen theme, normal and NAM edition.
void forEveryPair(const std::function<void(const PedalColourway&, const ScreenTheme&, const AppTheme&)>& check) {
  // Holds pointers into the two lists, so no theme is copied. The theme handed to `check` is kept
  // alive by a temporary shared_ptr until the call returns, so a check should not store the
  // reference.
  std::vector<const ScreenTheme*> screens;
  for (const auto& s : ScreenTheme::stockThemes()) screens.push_back(&s);
  for (const auto& s : ScreenTheme::namThemes()) screens.push_back(&s);
  for (const PedalColourway& w : PedalColourway::all()) {
    for (const ScreenTheme* s : screens) check(w, *s, *AppTheme::of(w, *s));
  }
}

// The ratios on this face decide the choices: the printed labels reach 2.17, below the 3 a label
// needs, so labelInk becomes the ink, while the footswitch B2EA0D reaches 3.49 and stays the
// accent. The two select shades are purple's own, not the 18 % mixes used on cream: red B2 mixed
// 18 % toward white would be C0, not C6.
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

// The reverse of purple: the footswitch at 1.26 is too faint, the label at 3.58 is not, so the
// label serves as accent and select fill. The lighter and darker fills are then mixed from that
// label.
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
  // Compares addresses, not values: asking twice for a pair must give the same object. Both
  // temporaries live until the comparison is done, so equal addresses cannot come from reused
  // memory.
  EXPECT_EQ(themeOf("graphite", 3).get(), themeOf("graphite", 3).get());
  EXPECT_NE(themeOf("graphite", 3).get(), themeOf("graphite", 4).get());
  EXPECT_EQ(AppTheme::fallback().get(), themeOf("purple", 0).get());
  EXPECT_EQ(*themeOf("graphite", 3), *themeOf("graphite", 3));
  EXPECT_EQ(themeOf("graphite", 103)->module(3), Colour(0xFFFFE8D4));
}

TEST(AppTheme, GradientsOfTheFaceAndTheEdge) {
  const auto t = themeOf("purple");
  // Three colours go with three rising stops, so the plain face colour sits at a quarter of the
  // way, between its lighter and darker variants.
  EXPECT_EQ(t->faceGradient, (ThemeGradient{-1, -1, -0.3, 1, {t->faceHi, t->face, t->face2}, {0, 0.25, 1}}));
  EXPECT_EQ(t->edgeGradient,
            (ThemeGradient{0, -1, 0, 1, {Colour(0xFF8F72C4), Colour(0xFF795FB8), Colour(0xFF5E4794)}, {0, 0.18, 1}}));
}

// Every colour derived under a contrast rule reaches its target, or is the colour the rule falls
// back to, on every colourway and screen theme.
TEST(AppTheme, EveryContrastRuleHoldsOnEveryPair) {
  // `got` is measured against `bg`; `toward` is the colour that the rule mixes toward and answers
  // with when no mix reaches `target`.
  struct Rule {
    const char* name;
    Colour got, bg, toward;
    double target;
  };
  forEveryPair([](const PedalColourway& w, const ScreenTheme& s, const AppTheme& t) {
    const Colour lightInk(0xFFFBF8F2), darkInk(0xFF1F1B17);
    // Picks the ink that alert texts move toward. Purple's luminance is about 0.16, so it counts
    // as dark and takes the light ink; cream's is about 0.71 and takes the dark one.
    const bool darkFace = relativeLuminance(t.face) < 0.3;
    const Rule rules[] = {
        {"inkMuted", t.inkMuted, t.face, t.ink, 4.5},
        {"inkDim", t.inkDim, t.face, t.ink, 3},
        {"wellInkDim", t.wellInkDim, w.well, t.wellInk, 3},
        {"error", t.error, t.face, t.ink, 4.5},
        {"warning", t.warning, t.face, t.ink, 3},
        {"ledOn", t.ledOn, t.face, t.ink, 3},
        {"ledOff", t.ledOff, t.face, t.ink, 3},
        {"lcdDim", t.lcdDim, s.background, s.ink, 3},
        {"errorTone.text", t.errorTone.text, t.errorTone.panel, darkFace ? lightInk : darkInk, 4.5},
        {"warningTone.text", t.warningTone.text, t.warningTone.panel, darkFace ? lightInk : darkInk, 4.5},
    };
    for (const Rule& r : rules) {
      SCOPED_TRACE(w.id + "/" + std::to_string(s.id) + " " + r.name + " " + hexArgb(r.got));
      // Missing the target is accepted only when the colour is exactly the fallback, which means
      // the rule had nothing better to give.
      EXPECT_TRUE(contrastRatio(r.got, r.bg) >= r.target || r.got == r.toward);
    }
    // The ink must be the better of the two candidates. On purple the light ink gives 4.72 and the
    // dark one 3.42.
    EXPECT_GE(contrastRatio(t.ink, t.face), contrastRatio(t.ink == lightInk ? darkInk : lightInk, t.face));
  });
}

// Each colour the views write text in, on the background it is drawn on, in every colourway and
// screen theme: 4.5 for text; 3 for the dim inks, the printed labels and the alert colours that
// the theme holds at 3, the marks and the filled part of bars against their track.
TEST(AppTheme, EveryTextAndFillStandsOffItsOwnBackgroundInEveryColourway) {
  // Has no fallback colour, unlike Rule: `least` must be reached.
  struct Pair {
    const char* name;
    Colour fg, bg;
    double least;
  };
  forEveryPair([](const PedalColourway& w, const ScreenTheme& s, const AppTheme& t) {
    // The contrast ratio ignores alpha, so a translucent divider has to be flattened onto the face
    // before it can serve as a background.
    const Colour dividerTrack = alphaBlend(t.divider, t.face);
    // fsInk is measured on the colourway's own accent, not on t.accent, because the theme may have
    // replaced that one: on cream t.accent is the label colour while the footswitch stays near
    // white. The progress fill is measured on the well darkened by 32 %, as its row says.
    const Pair pairs[] = {
        {"ink on the face", t.ink, t.face, 4.5},
        {"inkMuted on the face", t.inkMuted, t.face, 4.5},
        {"error on the face", t.error, t.face, 4.5},
        {"selectInk on selectFill", t.selectInk, t.selectFill, 4.5},
        {"accentInk on accent (the GLOBAL mark)", t.accentInk, t.accent, 4.5},
        {"warningInk on warning (the PRESET mark)", t.warningInk, t.warning, 4.5},
        {"fsInk on the lit footswitch", t.fsInk, w.accent, 4.5},
        {"wellInk in the well", t.wellInk, w.well, 4.5},
        {"errorTone text on its panel", t.errorTone.text, t.errorTone.panel, 4.5},
        {"warningTone text on its panel", t.warningTone.text, t.warningTone.panel, 4.5},
        {"errorTone onBase on its base", t.errorTone.onBase, t.errorTone.base, 4.5},
        {"warningTone onBase on its base", t.warningTone.onBase, t.warningTone.base, 4.5},
        {"LCD ink on the LCD", s.ink, s.background, 4.5},
        {"onLcdAccent on the LCD accent", t.onLcdAccent, s.accent, 4.5},
        {"lcdError on the LCD", t.lcdError, s.background, 4.5},
        {"inkDim on the face", t.inkDim, t.face, 3},
        {"wellInkDim in the well", t.wellInkDim, w.well, 3},
        {"lcdDim on the LCD", t.lcdDim, s.background, 3},
        {"labelInk on the face", t.labelInk, t.face, 3},
        {"warning on the face", t.warning, t.face, 3},
        {"ledOn on the face", t.ledOn, t.face, 3},
        {"ledOff on the face", t.ledOff, t.face, 3},
        {"progressFill in the shaded well", t.progressFill, lerp(w.well, kBlack, 0.32), 3},
        {"a bar of accent on a divider track", AppTheme::fillOn(t.accent, dividerTrack), dividerTrack, 3},
    };
    for (const Pair& p : pairs) {
      // EXPECT rather than ASSERT, so one run lists each failing pair with its colours instead of
      // stopping at the first.
      EXPECT_GE(contrastRatio(p.fg, p.bg), p.least)
          << w.id << "/" << s.id << " " << p.name << ": " << hexArgb(p.fg) << " on " << hexArgb(p.bg);
    }
  });
}

// The GLOBAL and PRESET words keep the footswitch's dark ink where it reads on their plate.
TEST(AppTheme, ThePlateInksKeepTheDarkInkWhereItReads) {
  EXPECT_EQ(themeOf("purple")->accentInk, Colour(0xFF1A1F06));
  EXPECT_EQ(themeOf("purple")->warningInk, Colour(0xFF1A1F06));
  EXPECT_EQ(themeOf("graphite")->warningInk, Colour(0xFF1A1F06));
  EXPECT_EQ(themeOf("graphite")->accentInk, Colour(0xFF1A1F06)) << "graphite's accent falls back to its light label";
}

// The wash is the alert colour laid thinly over the face, at 0.13 on a light face and 0.2 on a
// dark one. The panel then moves away from the wash, lighter or darker with the face, which helps
// the text reach 4.5.
TEST(AlertTone, AVeilLightensALightFaceAndDarkensADarkOne) {
  const AlertTone light = AlertTone::of(Colour(0xFFE5484D), Colour(0xFFE9DAC2));
  EXPECT_GT(relativeLuminance(light.panel), relativeLuminance(light.wash));
  EXPECT_EQ(light.wash, alphaBlend(Colour(0xFFE5484D).withOpacity(0.13), Colour(0xFFE9DAC2)));
  const AlertTone dark = AlertTone::of(Colour(0xFFE5484D), Colour(0xFF3B3E43));
  EXPECT_LT(relativeLuminance(dark.panel), relativeLuminance(dark.wash));
  // Worked through: a fifth of E5484D over 3B3E43 gives red 59 + 0.2 * 170 = 93, green 64 and blue
  // 69, so the wash is 5D4045.
  EXPECT_EQ(dark.wash, alphaBlend(Colour(0xFFE5484D).withOpacity(0.2), Colour(0xFF3B3E43)));
  for (const AlertTone& tone : {light, dark}) EXPECT_GE(contrastRatio(tone.text, tone.panel), 4.5);
}

TEST(BrowserBarColours, FollowTheShellAndDropAlphaInTheirText) {
  EXPECT_EQ(BrowserBarColours::css(Colour(0xFF0A0B0C)), "#0a0b0c");
  // The alpha is dropped, not blended: a fully transparent colour still prints its RGB digits. A
  // translucent colour must therefore be flattened before it gets here.
  EXPECT_EQ(BrowserBarColours::css(Colour(0x00ABCDEF)), "#abcdef");
  const BrowserBarColours bars = BrowserBarColours::of(PedalColourway::byId("clear-black"));
  EXPECT_EQ(bars.top, Colour(0xFF4D4F57));
  // The background is the face as seen through the shell, not the raw face value.
  EXPECT_EQ(bars.background, PedalColourway::byId("clear-black").visibleFace());
  EXPECT_EQ(BrowserBarColours::of(PedalColourway::byId("purple")).toString(),
            "BrowserBarColours(top: #8f72c4, background: #7a60b9)");
}

}  // namespace
}  // namespace zumbralo
