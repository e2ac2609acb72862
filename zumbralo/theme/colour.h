// Colours as 32-bit ARGB values and the contrast rules that keep text readable on any face.
// Pure arithmetic: the views turn a Colour into a QColor where they paint.
#pragma once

#include <cstdint>
#include <string>

namespace zumbralo {

struct Colour {
  std::uint32_t argb = 0;

  constexpr Colour() = default;
  constexpr explicit Colour(std::uint32_t value) : argb(value) {}

  constexpr int alpha() const { return static_cast<int>(argb >> 24); }
  constexpr int red() const { return static_cast<int>((argb >> 16) & 0xFF); }
  constexpr int green() const { return static_cast<int>((argb >> 8) & 0xFF); }
  constexpr int blue() const { return static_cast<int>(argb & 0xFF); }
  // The same colour with its alpha replaced by `opacity` (0..1).
  Colour withOpacity(double opacity) const;

  bool operator==(const Colour&) const = default;
};

inline constexpr Colour kWhite{0xFFFFFFFF};
inline constexpr Colour kBlack{0xFF000000};

// Eight upper-case hexadecimal digits AARRGGBB, as colours are written in logs and tests.
std::string hexArgb(Colour c);

// `a` interpolated `t` of the way toward `b`, channel by channel, alpha included.
Colour lerp(Colour a, Colour b, double t);
// `fg` composited source-over onto `bg`.
Colour alphaBlend(Colour fg, Colour bg);

// WCAG 2.0 relative luminance (alpha ignored).
double relativeLuminance(Colour c);
// (L1 + 0.05) / (L2 + 0.05) with L1 the lighter of the two.
double contrastRatio(Colour a, Colour b);
// `fg` when it reaches `target` against `bg`; else the first mix of `fg` toward `toward` in
// steps of a tenth that does; else `toward` itself.
Colour ensureContrast(Colour fg, Colour bg, Colour toward, double target);
// Of two inks, the one with the higher contrast on `bg`; a tie answers `b`.
Colour readableOn(Colour bg, Colour a, Colour b);

}  // namespace zumbralo
