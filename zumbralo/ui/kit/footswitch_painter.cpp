/*
 * Paints a pill-shaped footswitch from colours already resolved from a theme, so a new theme needs
 * a new painter. Of the two factories, only fs() with `lit` sets the glow, without which
 * paintGlow() draws nothing. Lengths scale mostly with a unit of height / 125, and capRect() gives
 * paintFace() the cap, raised or pressed.
 */
#include "zumbralo/ui/kit/footswitch_painter.h"

#include <algorithm>

#include <QPainter>

#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {

FootswitchPainter FootswitchPainter::plain(const AppTheme& theme, bool pressed) {
  const PedalColourway& w = theme.colourway;
  return {qcolor(w.well), qcolor(alphaBlend(w.divider, theme.face2)),
          {qcolor(theme.faceHi), qcolor(theme.face), qcolor(theme.face2)}, pressed, std::nullopt};
}

FootswitchPainter FootswitchPainter::fs(const AppTheme& theme, bool lit, bool pressed) {
  const PedalColourway& w = theme.colourway;
  return {qcolor(w.well), qcolor(w.accentLo), {qcolor(w.accentHi), qcolor(w.accent), qcolor(w.accentLo)}, pressed,
          lit ? std::optional<QColor>(qcolor(w.accent)) : std::nullopt};
}

double FootswitchPainter::capSink(double h, bool pressed) {
  // At height 125 the cap sinks by 2; at 44 the result of about 0.7 is raised to 1 so that the
  // press still shows.
  return pressed ? std::max(2 * h / 125, 1.0) : 0;
}

// Top and bottom move by the same sink, so the cap keeps its size: at height 125 it spans 13 to
// 109, or 15 to 111 when pressed.
QRectF FootswitchPainter::capRect(QSizeF size, bool pressed) {
  const double b = size.height() / 125;
  const double d = capSink(size.height(), pressed);
  return QRectF(QPointF(17 * b, 13 * b + d), QPointF(size.width() - 17 * b, size.height() - 16 * b + d));
}

// Has to stay in step with paintGlow(): 1 for the grown box plus three times the blur amount of 6
// * b + 2, so height 125 gives 1 + 3 * 8 = 25 on each side.
QMarginsF FootswitchPainter::glowReach(QSizeF size) {
  const double b = size.height() / 125;
  const double reach = 1 + 3 * (6 * b + 2);
  return {reach, reach, reach, reach};
}

void FootswitchPainter::paintGlow(QPainter& p, QSizeF size, BlurCache& blur) const {
  if (!glow) return;
  const double h = size.height();
  const double b = h / 125;
  const QRectF box = QRectF(QPointF(0, 0), size).adjusted(-1, -1, 1, 1);
  QColor colour = *glow;
  colour.setAlphaF(0.45f);
  // The key names the colour with its alpha; the box and the blur amount are passed beside it.
  const QString key = QString("fs-glow/%1").arg(colour.rgba());
  blur.paint(p, box, 6 * b + 2, key, [&](QPainter& q) {
    q.setPen(Qt::NoPen);
    q.setBrush(colour);
    q.drawRoundedRect(box, h / 2 + 1, h / 2 + 1);
  });
}

void FootswitchPainter::paintFace(QPainter& p, QSizeF size) const {
  const double w = size.width(), h = size.height();
  const double b = h / 125;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(rim);
  p.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
  p.setBrush(ring);
  const double ringRadius = std::max(0.0, (h - 14 * b) / 2);
  p.drawRoundedRect(QRectF(7 * b, 7 * b, w - 14 * b, h - 14 * b), ringRadius, ringRadius);

  const QRectF cap = capRect(size, pressed);
  const double capRadius = cap.height() / 2;
  // When pressed, the first two stops share one colour, so the highlight goes and the upper 55% of
  // the cap is flat.
  const QColor& top = pressed ? face[1] : face[0];
  p.setBrush(verticalGradient(cap, {{0.0, top}, {0.55, face[1]}, {1.0, face[2]}}));
  p.drawRoundedRect(cap, capRadius, capRadius);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(255, 255, 255, 0x38), 1));
  const QRectF edge = cap.adjusted(0.5, 0.5, -0.5, -0.5);
  p.drawRoundedRect(edge, edge.height() / 2, edge.height() / 2);
  p.restore();
}

}  // namespace zumbralo
