/*
 * Works out the colours of the views from a pedal colourway and a screen theme. The constructor
 * picks inks and fills for each background and corrects many of them toward a wanted contrast;
 * later colours build on earlier ones, so the order of its assignments matters. AlertTone::of does
 * the same for one alert colour on the face. AppTheme::of keeps the finished theme of each pair in
 * a map, from which fallback takes its own as well.
 */
#include "zumbralo/theme/app_theme.h"

#include <cstdio>
#include <map>

namespace zumbralo {
namespace {

constexpr Colour kDarkInk{0xFF1F1B17};
constexpr Colour kLightInk{0xFFFBF8F2};
constexpr Colour kFootswitchDarkInk{0xFF1A1F06};

}  // namespace

AlertTone AlertTone::of(Colour base, Colour face) {
  // This one decision steers the wash, the veil and the text together. They must agree: text
  // lightened for a dark veil would not read on a light one.
  const bool dark = relativeLuminance(face) < 0.3;
  AlertTone tone;
  tone.base = base;
  // The better of the two inks falls just short on the red (4.39): pushed on toward black or white.
  const Colour onBase = readableOn(base, kDarkInk, kLightInk);
  tone.onBase = ensureContrast(onBase, base, onBase == kLightInk ? kWhite : kBlack, 4.5);
  tone.wash = alphaBlend(base.withOpacity(dark ? 0.2 : 0.13), face);
  // A veil of 60 % black (0x99) or 70 % white (0xB3) over the wash. The text below is measured
  // against this panel, not the face, so the panel has to be ready first.
  tone.panel = alphaBlend(Colour(dark ? 0x99000000 : 0xB3FFFFFF), tone.wash);
  const Colour text = dark ? lerp(base, kWhite, 0.4) : lerp(base, kBlack, 0.38);
  tone.text = ensureContrast(text, tone.panel, dark ? kLightInk : kDarkInk, 4.5);
  return tone;
}

AppTheme::AppTheme(PedalColourway w, ScreenTheme s) : colourway(std::move(w)), screen(std::move(s)) {
  // These three come first because the gradients, the inks and the alert tones are computed from
  // them.
  face = colourway.visibleFace();
  face2 = colourway.visibleFace2();
  faceHi = colourway.visibleHi();
  faceGradient = {-1.0, -1.0, -0.3, 1.0, {faceHi, face, face2}, {0.0, 0.25, 1.0}};
  edgeGradient = {0.0, -1.0, 0.0, 1.0, {colourway.shellHi, colourway.shell, colourway.shellLo}, {0.0, 0.18, 1.0}};

  ink = readableOn(face, kDarkInk, kLightInk);
  inkMuted = ensureContrast(alphaBlend(ink.withOpacity(0.8), face), face, ink, 4.5);
  inkDim = ensureContrast(alphaBlend(ink.withOpacity(0.62), face), face, ink, 3);
  labelInk = contrastRatio(colourway.label, face) >= 3 ? colourway.label : ink;

  const bool accentFills = contrastRatio(colourway.accent, face) >= 1.6;
  selectFill = accentFills ? colourway.accent : colourway.label;
  // The label colour has no lighter and darker form of its own, so when it stands in for the
  // accent both are mixed from the fill.
  selectFillHi = accentFills ? colourway.accentHi : lerp(selectFill, kWhite, 0.18);
  selectFillLo = accentFills ? colourway.accentLo : lerp(selectFill, kBlack, 0.18);
  selectInk = textOn(selectFill);
  // The bar is higher here than the 1.6 for fills. An accent with a contrast of 2.0 against the
  // face still fills selections, but this member then takes labelInk, which must be set before.
  accent = contrastRatio(colourway.accent, face) >= 2.5 ? colourway.accent : labelInk;
  accentInk = textOn(accent);
  fsInk = readableOn(colourway.accent, kFootswitchDarkInk, kLightInk);
  wellInk = readableOn(colourway.well, kDarkInk, kLightInk);
  wellInkDim = ensureContrast(alphaBlend(wellInk.withOpacity(0.62), colourway.well), colourway.well, wellInk, 3);

  error = ensureContrast(Colour(0xFFFF5449), face, ink, 4.5);
  warning = ensureContrast(Colour(0xFFE8A317), face, ink, 3);
  warningInk = textOn(warning);
  errorTone = AlertTone::of(Colour(0xFFE5484D), face);
  warningTone = AlertTone::of(Colour(0xFFF0A020), face);
  // A bar a few pixels high lies wholly in the well's inner shadow, about a third darker; a tenth
  // more than 3 covers the shadow's own shading across the bar.
  progressFill = fillOn(selectFill, lerp(colourway.well, kBlack, 0.32), 3.3);
  ledOn = ensureContrast(Colour(0xFF44FF44), face, ink, 3);
  ledOff = ensureContrast(Colour(0xFFFF4444), face, ink, 3);
  divider = colourway.divider;
  lcdDim = ensureContrast(screen.dim, screen.background, screen.ink, 3);
  // `error` is chosen against the face; the LCD is another background.
  lcdError = ensureContrast(Colour(0xFFFF5449), screen.background, screen.ink, 4.5);
  // Picks from the LCD's own two colours, so text on the accent stays within the screen theme.
  onLcdAccent = readableOn(screen.accent, screen.background, screen.ink);
}

Colour AppTheme::textOn(Colour fill) {
  const Colour ink = readableOn(fill, kFootswitchDarkInk, kLightInk);
  // The ink that won sets the direction: light goes on toward white, dark toward black. The
  // opposite direction would lose contrast first.
  return ensureContrast(ink, fill, ink == kLightInk ? kWhite : kBlack, 4.5);
}

Colour AppTheme::fillOn(Colour fill, Colour track, double least) {
  return ensureContrast(fill, track, readableOn(track, kDarkInk, kLightInk), least);
}

std::shared_ptr<const AppTheme> AppTheme::of(const PedalColourway& colourway, const ScreenTheme& screen) {
  // Main thread only, like every view; entries stay for the run (a few dozen pairs at most).
  static std::map<std::string, std::shared_ptr<const AppTheme>> cache;
  // Only the two ids make the key, as in "amp_tweed/0": a colourway whose colours differ under a
  // known id still gets the theme built first.
  const std::string key = colourway.id + "/" + std::to_string(screen.id);
  auto it = cache.find(key);
  if (it == cache.end()) {
    // The constructor is private and make_shared could not reach it, hence the plain new.
    it = cache.emplace(key, std::shared_ptr<const AppTheme>(new AppTheme(colourway, screen))).first;
  }
  return it->second;
}

std::shared_ptr<const AppTheme> AppTheme::fallback() {
  static const std::shared_ptr<const AppTheme> theme = of(PedalColourway::byId("purple"), ScreenTheme::byId(0));
  return theme;
}

std::string BrowserBarColours::css(Colour colour) {
  // Room for the hash, six digits and the closing zero. The mask drops the alpha, which would need
  // two more digits: 0xFFC9A96B gives "#c9a96b".
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(colour.argb & 0xFFFFFF));
  return text;
}

std::string BrowserBarColours::toString() const {
  return "BrowserBarColours(top: " + css(top) + ", background: " + css(background) + ")";
}

}  // namespace zumbralo
