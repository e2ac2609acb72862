// The colours every view uses, derived from one pedal colourway and one screen theme: face
// colours and gradients of the pedal body, inks that stay readable on them, selection fills,
// alert colours and the LCD's colours. One theme per pair is built for the whole run
// (`AppTheme::of`); views reach it through the nearest theme scope above them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zumbralo/theme/colour.h"
#include "zumbralo/theme/pedal_colourway.h"
#include "zumbralo/theme/screen_theme.h"

namespace zumbralo {

// The colours of one alert kind on one face.
struct AlertTone {
  Colour base;    // borders (usually at 70 % alpha) and icons
  Colour onBase;  // text on a solid `base` fill, contrast at least 4.5
  Colour wash;    // `base` lightly tinted onto the face
  Colour panel;   // the background of alert boxes: `wash` under a dark or light veil
  Colour text;    // text and icons on `panel`, contrast at least 4.5

  static AlertTone of(Colour base, Colour face);
  bool operator==(const AlertTone&) const = default;
};

// A linear gradient in the box's alignment coordinates (-1..1 on each axis, -1 the top left).
struct ThemeGradient {
  double beginX = 0, beginY = -1, endX = 0, endY = 1;
  std::vector<Colour> colours;
  std::vector<double> stops;
  bool operator==(const ThemeGradient&) const = default;
};

struct AppTheme {
  PedalColourway colourway;
  ScreenTheme screen;

  Colour face, face2, faceHi;
  ThemeGradient faceGradient;  // faceHi, face, face2 from the top left corner toward (-0.3, 1)
  ThemeGradient edgeGradient;  // the shell's hi, base and low colours from top to bottom
  Colour ink;         // text on the face
  Colour inkMuted;    // secondary text, contrast at least 4.5
  Colour inkDim;      // tertiary text, contrast at least 3
  Colour labelInk;    // the printed labels' colour where it reads, else `ink`
  Colour selectFill;  // selected segments and chips
  Colour selectFillHi;
  Colour selectFillLo;
  Colour selectInk;   // text on `selectFill`, contrast at least 4.5
  Colour accent;
  Colour accentInk;   // text on an `accent` fill, contrast at least 4.5
  Colour fsInk;       // ink on a footswitch face
  Colour wellInk;     // ink in a recessed well
  Colour wellInkDim;
  Colour error;
  Colour warning;
  Colour warningInk;  // text on a `warning` fill, contrast at least 4.5
  AlertTone errorTone;
  AlertTone warningTone;
  Colour progressFill;  // the filled part of a progress bar, contrast at least 3 on the shaded well
  Colour ledOn;
  Colour ledOff;
  Colour divider;
  Colour lcdDim;      // dimmed LCD text, contrast at least 3 on the LCD
  Colour lcdError;    // error text on the LCD: the error red, contrast at least 4.5 on the LCD
  Colour onLcdAccent; // text on an LCD accent fill

  // The theme of the pair, built on first use and kept for the run: asking twice for a pair
  // answers the same object.
  static std::shared_ptr<const AppTheme> of(const PedalColourway& colourway, const ScreenTheme& screen);
  // The "purple" colourway on screen theme 0: the theme of views outside any scope.
  static std::shared_ptr<const AppTheme> fallback();

  Colour module(int i) const { return screen.module(i); }
  // Text on a fill of the theme: the footswitch's dark ink or the light one, whichever reads
  // better, pushed toward black or white until it reaches 4.5.
  static Colour textOn(Colour fill);
  // A bar's `fill` on `track`, pushed toward the track's ink until it stands `least` off it.
  static Colour fillOn(Colour fill, Colour track, double least = 3);

  bool operator==(const AppTheme& o) const { return colourway.id == o.colourway.id && screen.id == o.screen.id; }

 private:
  AppTheme(PedalColourway colourway, ScreenTheme screen);
};

// The colours a browser host would give its bars. The desktop program has none; the values
// still follow the colourway so that a host that has them can apply them.
struct BrowserBarColours {
  Colour top;
  Colour background;

  static BrowserBarColours of(const PedalColourway& colourway) {
    return {colourway.shellHi, colourway.visibleFace()};
  }
  // "#rrggbb", lower case, alpha dropped.
  static std::string css(Colour colour);
  std::string toString() const;
  bool operator==(const BrowserBarColours&) const = default;
};

}  // namespace zumbralo
