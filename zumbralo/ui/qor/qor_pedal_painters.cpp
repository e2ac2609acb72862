/*
 * Paints the pedal graphics: an icon with an optional tag, a slider, a bar for a range with its
 * live position, and a small jack mark. The icon is described in fixed design units, then scaled
 * and centred in the space it gets, and the widget makes a new painter from its params and the
 * current theme at each paint. Colour and letter both come from the same clamped pedal index. The
 * tag's size enters the size hint, the tag's rectangle and the drawing's place, so these three
 * have to be changed together.
 */
#include "zumbralo/ui/qor/qor_pedal_painters.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <QFontMetricsF>
#include <QPainterPath>

#include "zumbralo/theme/colour.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {
namespace {

constexpr std::array<Colour, 4> kPedalColours{Colour(0xFFFF9F2E), Colour(0xFF4FB3FF), Colour(0xFFFF5FB0),
                                              Colour(0xFF3FCF6E)};
// Oswald's heaviest shipped weight stands in for the letter's 900.
constexpr int kLetterWeight = 700;
constexpr double kDash = 9;
constexpr double kDashPeriod = 16;

// Keeps the index within the four colours and the letters A to D: -1 becomes 0 and 7 becomes 3.
int clampedExp(int exp) { return std::clamp(exp, 0, 3); }

QPainterPath basePath() {
  QPainterPath path(QPointF(12, 116));
  path.lineTo(12, 92);
  path.quadTo(12, 84, 20, 84);
  path.lineTo(176, 84);
  path.quadTo(188, 84, 188, 96);
  path.lineTo(188, 116);
  path.closeSubpath();
  return path;
}

QPainterPath treadlePath() {
  QPainterPath path(QPointF(18, 82));
  path.lineTo(186, 62);
  path.lineTo(186, 72);
  path.lineTo(22, 90);
  path.closeSubpath();
  return path;
}

// Dashes along each contour of `path`: from d to min(d + 9, length) for d = 0, 16, 32, …
QPainterPath dashesOf(const QPainterPath& path) {
  QPainterPath dashes;
  // Curves become short straight edges here, so the distance along a contour is the sum of its
  // edges. The counters are declared inside the loop, so each contour starts with a new dash at 0.
  for (const QPolygonF& contour : path.toSubpathPolygons()) {
    double walked = 0;
    double next = 0;  // where the next dash starts
    bool drawing = false;
    for (qsizetype i = 1; i < contour.size(); ++i) {
      const QPointF a = contour[i - 1];
      const QPointF b = contour[i];
      const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
      // An edge without length would make the interpolation below divide by zero.
      if (length <= 0) continue;
      const auto at = [&](double d) { return a + (b - a) * ((d - walked) / length); };
      double here = walked;
      while (here < walked + length) {
        if (!drawing) {
          // The next dash starts beyond this edge. next keeps its distance, so the gap carries on
          // round the corner.
          if (next >= walked + length) break;
          here = std::max(here, next);
          dashes.moveTo(at(here));
          drawing = true;
        }
        // A dash cut off by the end of an edge stays open and continues on the next one. With
        // edges of 5 and 20, the first dash runs to 5, turns the corner and ends at 9; the second
        // runs from 16 to 25.
        const double stop = std::min(next + kDash, walked + length);
        dashes.lineTo(at(stop));
        here = stop;
        if (stop >= next + kDash) {
          drawing = false;
          next += kDashPeriod;
        }
      }
      walked += length;
    }
  }
  return dashes;
}

// An assigned pedal is filled and has a solid outline; an unassigned one gets only the dashed
// outline, and the fill is ignored.
void drawShape(QPainter& p, const QPainterPath& shape, bool assigned, const QPen& outline, const QBrush& fill) {
  if (assigned) {
    p.fillPath(shape, fill);
    p.strokePath(shape, outline);
  } else {
    // The dashes end where they are measured to.
    QPen dashed = outline;
    dashed.setCapStyle(Qt::FlatCap);
    p.strokePath(dashesOf(shape), dashed);
  }
}

QFont tagFont() { return kitFont(11, kLetterWeight); }
constexpr double kTagPadX = 5;
constexpr double kTagPadY = 1.5;
constexpr double kStem = 5;

}  // namespace

// The palette colour is passed through a contrast rule against the theme's face, with a ratio of
// 2.2, so one pedal can have different shades in different themes.
Colour qorPedalColor(const AppTheme& theme, int exp) {
  return ensureContrast(kPedalColours[static_cast<std::size_t>(clampedExp(exp))], theme.face, theme.ink, 2.2);
}

QString qorPedalLetter(int exp) { return QString(QChar('A' + clampedExp(exp))); }

// ---- the pedal ----

double QorPedalIconPainter::treadleAngle(std::optional<double> position) {
  if (!position) return -8;
  // Position 0 gives -13 degrees, 0.5 gives -7 and 1 gives -1. Qt's y axis points down, so a
  // negative angle lifts the right end, and the treadle sinks as the position grows. Without a
  // position it rests at -8.
  return -13 + 12 * std::clamp(*position, 0.0, 1.0);
}

double QorPedalIconPainter::scaleFor(const QSizeF& size) {
  // The smaller ratio makes the whole design fit without distortion; offsetFor splits the space
  // left over equally.
  return std::min(size.width() / kDesignWidth, size.height() / kDesignHeight);
}

QPointF QorPedalIconPainter::offsetFor(const QSizeF& size) {
  const double s = scaleFor(size);
  return {(size.width() - kDesignWidth * s) / 2, (size.height() - kDesignHeight * s) / 2};
}

void QorPedalIconPainter::paint(QPainter& p, const QSizeF& size) const {
  const double s = scaleFor(size);
  if (s <= 0) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  // The translation comes before the scaling because the offset is in units of the target size,
  // not in design units.
  p.translate(offsetFor(size));
  p.scale(s, s);
  const QColor colour = qcolor(look_.colour);
  QPen outline(colour, look_.assigned ? 6 : 4);
  outline.setJoinStyle(Qt::RoundJoin);
  const QBrush fill = look_.assigned ? QBrush(qcolor(look_.face)) : QBrush(Qt::transparent);

  if (look_.assigned) {
    // The feet go first, so the base's outline, which reaches 3 units to either side of y = 116,
    // is painted over their upper edge.
    for (const QRectF& foot : {QRectF(QPointF(22, 116), QPointF(48, 124)), QRectF(QPointF(150, 116), QPointF(176, 124))}) {
      QPainterPath path;
      path.addRoundedRect(foot, 3, 3);
      p.fillPath(path, colour);
    }
  }
  drawShape(p, basePath(), look_.assigned, outline, fill);
  if (look_.assigned) {
    QPainterPath light;
    light.addRoundedRect(QRectF(QPointF(160, 64), QPointF(172, 86)), 3, 3);
    // An unknown on state is drawn like off.
    p.fillPath(light, qcolor(look_.on.value_or(false) ? kQorPedalLightOn : look_.face));
    QPen lightPen(colour, 4);
    lightPen.setJoinStyle(Qt::RoundJoin);
    p.strokePath(light, lightPen);
  }
  p.save();
  // Moves the origin to (30, 80), rotates and moves back, so the treadle turns about that point
  // and not about the corner of the drawing.
  p.translate(30, 80);
  p.rotate(treadleAngle(look_.position));
  p.translate(-30, -80);
  drawShape(p, treadlePath(), look_.assigned, outline, fill);
  p.restore();
  if (look_.assigned) {
    QPainterPath pivot;
    pivot.addEllipse(QPointF(30, 84), 7, 7);
    p.fillPath(pivot, colour);
  }
  p.setFont(kitFont(28, kLetterWeight));
  p.setPen(colour);
  p.drawText(QRectF(0, 80, 200, 40), Qt::AlignCenter, look_.letter);
  p.restore();
}

// ---- the slider and the live bar ----

void PedalSliderPainter::paint(QPainter& p, const QSizeF& size) const {
  const double w = size.width();
  const double y = size.height() / 2;
  // With a width of 200 and a value of 0.25, the filled part ends at 50, where the knob is
  // centred.
  const double x = w * std::clamp(look_.value, 0.0, 1.0);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(look_.track));
  p.drawRoundedRect(QRectF(QPointF(0, y - 3), QPointF(w, y + 3)), 3, 3);
  p.setBrush(qcolor(look_.active));
  p.drawRoundedRect(QRectF(QPointF(0, y - 3), QPointF(x, y + 3)), 3, 3);
  p.drawEllipse(QPointF(x, y), 9, 9);
  p.restore();
}

void PedalLivePainter::paint(QPainter& p, const QSizeF& size) const {
  const double w = size.width();
  const double h = size.height();
  // The range may run backwards: start 0.8 and end 0.2 still give lo 0.2 and hi 0.8, a bar from 20
  // to 80 at a width of 100.
  const double lo = std::clamp(std::min(look_.start, look_.end), 0.0, 1.0);
  const double hi = std::clamp(std::max(look_.start, look_.end), 0.0, 1.0);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolorAt(look_.muted, 0.25));
  p.drawRoundedRect(QRectF(QPointF(0, 3), QPointF(w, h - 3)), 4, 4);
  p.setBrush(qcolorAt(look_.colour, 0.55));
  p.drawRoundedRect(QRectF(QPointF(lo * w, 3), QPointF(hi * w, h - 3)), 4, 4);
  if (look_.live) {
    const double v = std::clamp(*look_.live, 0.0, 1.0);
    p.setBrush(qcolor(look_.colour));
    // The marker is 4 wide and takes the full height, so it stands out 3 above and below the bars.
    p.drawRoundedRect(QRectF(QPointF(w * v - 2, 0), QPointF(w * v + 2, h)), 2, 2);
  }
  p.restore();
}

bool PedalLivePainter::shouldRepaint(const PedalLivePainter& old) const {
  return look_.start != old.look_.start || look_.end != old.look_.end || look_.live != old.look_.live ||
         look_.colour != old.look_.colour;
}

// ---- the icon ----

QorPedalIcon::QorPedalIcon(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TranslucentBackground);
}

QColor QorPedalIcon::drawColor() const {
  QColor color = qcolor(qorPedalColor(appTheme(this), params_.exp));
  if (!params_.assigned) color.setAlphaF(0.75);
  return color;
}

QorPedalIconPainter QorPedalIcon::painter() const {
  const AppTheme& theme = appTheme(this);
  const Colour colour = qorPedalColor(theme, params_.exp);
  // The translucent shell colour is blended over the face beforehand, so the body's fill doesn't
  // depend on what lies under the icon.
  const Colour body = alphaBlend(theme.colourway.shellLo.withOpacity(0.9), theme.face);
  return QorPedalIconPainter({.colour = params_.assigned ? colour : colour.withOpacity(0.75),
                              .letter = qorPedalLetter(params_.exp),
                              .assigned = params_.assigned,
                              .position = params_.level,
                              .on = params_.on,
                              .face = body});
}

QRectF QorPedalIcon::tagRect() const {
  if (!params_.tag) return {};
  const QFontMetricsF metrics(tagFont());
  const double w = metrics.horizontalAdvance(*params_.tag) + 2 * kTagPadX;
  const double h = metrics.height() + 2 * kTagPadY;
  // The top starts at 0.5 so that the outline of width 1 isn't cut off at the widget's edge.
  return {(width() - w) / 2, 0.5, w, h};
}

QRectF QorPedalIcon::drawingRect() const {
  const double h = params_.size * 0.65;
  // The drawing begins where the stem ends; without a tag it begins at 0.
  const double top = params_.tag ? tagRect().bottom() + kStem : 0;
  return {(width() - params_.size) / 2, top, params_.size, h};
}

QSize QorPedalIcon::sizeHint() const {
  double w = params_.size;
  double h = params_.size * 0.65;
  if (params_.tag) {
    const QFontMetricsF metrics(tagFont());
    // The extra 1 here and in the height leaves room for the tag's outline.
    w = std::max(w, metrics.horizontalAdvance(*params_.tag) + 2 * kTagPadX + 1);
    h += metrics.height() + 2 * kTagPadY + 1 + kStem;
  }
  // Rounds up so that nothing is cut off: size 50 without a tag gives a height of 32.5 and a hint
  // of 33.
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void QorPedalIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = qcolor(qorPedalColor(appTheme(this), params_.exp));
  if (params_.tag) {
    const QRectF tag = tagRect();
    p.setPen(QPen(colour, 1));
    p.setBrush(params_.assigned ? QBrush(colour) : QBrush(Qt::NoBrush));
    p.drawRoundedRect(tag, tag.height() / 2, tag.height() / 2);
    p.setFont(tagFont());
    p.setPen(params_.assigned ? qcolor(kQorOnPedalInk) : colour);
    p.drawText(tag, Qt::AlignCenter, *params_.tag);
    p.setPen(QPen(colour, 2));
    p.drawLine(QPointF(width() / 2.0, tag.bottom()), QPointF(width() / 2.0, tag.bottom() + kStem));
  }
  const QRectF drawing = drawingRect();
  // The painter knows only a size and draws from the origin, so the origin is moved to the
  // drawing's corner first.
  p.translate(drawing.topLeft());
  painter().paint(p, drawing.size());
}

QorJackMark::QorJackMark(int exp, const QString& objectName, QWidget* parent) : QWidget(parent), exp_(exp) {
  setObjectName(objectName);
  setFixedSize(30, 13);
}

void QorJackMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(qcolor(qorPedalColor(appTheme(this), exp_)));
  p.drawRoundedRect(QRectF(rect()), 3, 3);
  p.setFont(kitFont(8, 700));
  p.setPen(qcolor(kQorOnPedalInk));
  p.drawText(QRectF(rect()), Qt::AlignCenter, QStringLiteral("JACK"));
}

}  // namespace zumbralo
