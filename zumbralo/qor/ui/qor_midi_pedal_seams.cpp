/*
 * Gives an expression pedal index its colour and letter and paints both as a round icon. Colour
 * and letter clamp the index the same way, so they match even out of range: 7 becomes 3, the
 * fourth colour and "D".
 */
#include "zumbralo/qor/ui/qor_midi_pedal_seams.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QPainter>

#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {
namespace {

constexpr std::array<Colour, 4> kPedalColours{Colour(0xFFFF9F2E), Colour(0xFF4FB3FF), Colour(0xFFFF5FB0),
                                              Colour(0xFF3FCF6E)};
// The dark text on every EXP-coloured fill.
constexpr Colour kOnPedalColour{0xFF120D20};

int clampedExp(int exp) { return std::clamp(exp, 0, 3); }

}  // namespace

Colour qorPedalColor(const AppTheme& theme, int exp) {
  return ensureContrast(kPedalColours[static_cast<std::size_t>(clampedExp(exp))], theme.face, theme.ink, 2.2);
}

QString qorPedalLetter(int exp) { return QString(QChar('A' + clampedExp(exp))); }

QorPedalIcon::QorPedalIcon(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor QorPedalIcon::drawColor() const {
  QColor color = qcolor(qorPedalColor(appTheme(this), params_.exp));
  // An unassigned pedal is drawn at 75 % opacity, both outline and letter.
  if (!params_.assigned) color.setAlphaF(0.75);
  return color;
}

QSize QorPedalIcon::sizeHint() const {
  // Rounded up so that a fractional size is not cut: 29.5 asks for 30.
  const int side = static_cast<int>(std::ceil(params_.size));
  return {side, side};
}

void QorPedalIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor color = drawColor();
  const double side = std::min(width(), height());
  const QRectF circle(1, 1, side - 2, side - 2);
  if (params_.assigned) {
    p.setPen(Qt::NoPen);
    p.setBrush(color);
  } else {
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
  }
  // At a side of 30 the ellipse spans 2 to 28; the outline's 2 pixel pen adds one on each side, so
  // it stays inside the widget.
  p.drawEllipse(circle.adjusted(1, 1, -1, -1));
  QFont font = kitFont(side * 0.5, QFont::Bold);
  p.setFont(font);
  p.setPen(params_.assigned ? qcolor(kOnPedalColour) : color);
  p.drawText(circle, Qt::AlignCenter, qorPedalLetter(params_.exp));
}

}  // namespace zumbralo
