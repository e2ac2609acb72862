/*
 * Mixes colours and measures their contrast. Mixing works on channels as doubles and returns
 * through `argb`, which rounds and clamps each one, so results stay within 0 to 255. The contrast
 * functions build on relative luminance, and `ensureContrast` joins both halves by mixing until
 * the ratio is met.
 */
#include "zumbralo/theme/colour.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zumbralo {
namespace {

std::uint32_t channel(double v) { return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L)); }

Colour argb(double a, double r, double g, double b) {
  return Colour(channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b));
}

// Undoes the sRGB transfer curve for one channel. Values up to 10 take the straight part, since 10
// / 255 is about 0.0392.
double linear(int channel8) {
  const double c = channel8 / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

Colour Colour::withOpacity(double opacity) const {
  // Opacity 0.5 gives 127.5, which rounds to an alpha of 0x80.
  return Colour((argb & 0x00FFFFFF) | channel(std::clamp(opacity, 0.0, 1.0) * 255.0) << 24);
}

std::string hexArgb(Colour c) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(c.argb));
  return text;
}

Colour lerp(Colour a, Colour b, double t) {
  auto mix = [t](int x, int y) { return x + (y - x) * t; };
  return argb(mix(a.alpha(), b.alpha()), mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

Colour alphaBlend(Colour fg, Colour bg) {
  const double fa = fg.alpha() / 255.0;
  const double ba = bg.alpha() / 255.0 * (1.0 - fa);
  const double outA = fa + ba;
  // Two fully transparent colours would otherwise divide by zero in `mix`.
  if (outA <= 0.0) return Colour(0);
  auto mix = [fa, ba, outA](int f, int b) { return (f * fa + b * ba) / outA; };
  return argb(outA * 255.0, mix(fg.red(), bg.red()), mix(fg.green(), bg.green()), mix(fg.blue(), bg.blue()));
}

double relativeLuminance(Colour c) {
  return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrastRatio(Colour a, Colour b) {
  const double la = relativeLuminance(a), lb = relativeLuminance(b);
  // Runs from 1 for equal luminance to 1.05 / 0.05 = 21 for black and white; argument order does
  // not matter.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Colour ensureContrast(Colour fg, Colour bg, Colour toward, double target) {
  if (contrastRatio(fg, bg) >= target) return fg;
  // Tenths added up in double precision, as the steps were always taken: the last is
  // 0.9999999999999999, so the toward colour itself comes only after the loop.
  for (double t = 0.1; t < 1.0; t += 0.1) {
    const Colour mix = lerp(fg, toward, t);
    if (contrastRatio(mix, bg) >= target) return mix;
  }
  return toward;
}

Colour readableOn(Colour bg, Colour a, Colour b) { return contrastRatio(b, bg) >= contrastRatio(a, bg) ? b : a; }

}  // namespace zumbralo
