// The face of the kit's push buttons, drawn like the pedal's footswitch: a dark rim, a ring and
// a pill-shaped cap that sinks while pressed, with an optional glow around it. Every length
// scales with the height (125 is the pedal's own footswitch).
#pragma once

#include <array>
#include <optional>

#include <QColor>
#include <QMarginsF>
#include <QRectF>

#include "zumbralo/ui/kit/image_blur.h"

class QPainter;

namespace zumbralo {

struct AppTheme;

class FootswitchPainter {
 public:
  QColor rim;
  QColor ring;
  std::array<QColor, 3> face;  // top, middle, bottom
  bool pressed = false;
  std::optional<QColor> glow;

  // The plain face in the theme's own colours.
  static FootswitchPainter plain(const AppTheme& theme, bool pressed);
  // The lime footswitch face of the colourway, glowing when lit.
  static FootswitchPainter fs(const AppTheme& theme, bool lit = false, bool pressed = false);

  // How far the cap sinks while pressed at height `h`.
  static double capSink(double h, bool pressed);
  // The cap's rectangle in a face of `size`.
  static QRectF capRect(QSizeF size, bool pressed);
  // How far the glow reaches past the face.
  static QMarginsF glowReach(QSizeF size);

  // The glow around a face of `size` at the origin (nothing without a glow colour).
  void paintGlow(QPainter& p, QSizeF size, BlurCache& blur) const;
  // Rim, ring and cap.
  void paintFace(QPainter& p, QSizeF size) const;

  // Equal faces paint alike: a view repaints only for another face.
  bool operator==(const FootswitchPainter&) const = default;
};

}  // namespace zumbralo
