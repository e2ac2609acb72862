/*
 * Shared helpers for painted widgets: theme colours, gradients and fonts turned into Qt's, ink and
 * opacity inherited through the parents, and text fitted to a box. setGroupOpacity() only stores a
 * factor on a widget; it takes effect when a paint routine reads groupOpacity() and passes it to
 * paintLayer(). For wrapped text, the lines from wrapText() go to linesHeight() and drawLines(),
 * all with the same font, or breaks and heights no longer match.
 */
#include "zumbralo/ui/kit/kit_paint.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>
#include <QVariant>
#include <QWidget>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"

namespace zumbralo {
namespace {

constexpr const char* kGroupOpacity = "zumbGroupOpacity";

QFont withSpacing(QFont font, double letterSpacing) {
  if (letterSpacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
  return font;
}

}  // namespace

QColor qcolorAt(Colour colour, double opacity) {
  QColor c = qcolor(colour);
  // Multiplies the colour's own alpha instead of replacing it: 0.5 at an opacity of 0.5 becomes
  // 0.25.
  c.setAlphaF(static_cast<float>(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
  return c;
}

// Coordinates run from -1 at the left or top to 1 at the right or bottom, with 0 in the middle. In
// a box from 10 with a width of 100, x = 0.5 lands at 10 + 0.75 * 100 = 85.
QPointF alignmentPoint(const QRectF& box, double x, double y) {
  return {box.left() + (x + 1) / 2 * box.width(), box.top() + (y + 1) / 2 * box.height()};
}

QLinearGradient gradientIn(const ThemeGradient& gradient, const QRectF& box) {
  QLinearGradient g(alignmentPoint(box, gradient.beginX, gradient.beginY),
                    alignmentPoint(box, gradient.endX, gradient.endY));
  // Stops at the shorter list, so a colour without a stop is left out.
  for (std::size_t i = 0; i < gradient.colours.size() && i < gradient.stops.size(); ++i) {
    g.setColorAt(gradient.stops[i], qcolor(gradient.colours[i]));
  }
  return g;
}

QLinearGradient verticalGradient(const QRectF& box, std::initializer_list<std::pair<double, QColor>> stops) {
  QLinearGradient g(box.topLeft(), box.bottomLeft());
  for (const auto& [at, colour] : stops) g.setColorAt(at, colour);
  return g;
}

QFont kitFont(double pixelSize, int weight, double letterSpacing) {
  return withSpacing(appFont(pixelSize, weight), letterSpacing);
}

QFont kitLabelFont(double pixelSize, int weight, double letterSpacing) {
  return withSpacing(captionFont(pixelSize, weight), letterSpacing);
}

QColor inheritedInk(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    // The attribute marks a palette set on this very widget, and the brush test skips one that was
    // set for other roles only. The nearest such ancestor wins, then the theme's ink.
    if (w->testAttribute(Qt::WA_SetPalette) && w->palette().isBrushSet(QPalette::Active, QPalette::WindowText)) {
      return w->palette().color(QPalette::WindowText);
    }
  }
  return qcolor(appTheme(widget).ink);
}

void setInk(QWidget* widget, const QColor& ink) {
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, ink);
  }
  widget->setPalette(palette);
}

void setGroupOpacity(QWidget* widget, double opacity) {
  // An unset property also reads as 0, so without the isValid() test a first opacity of 0 would
  // pass for no change.
  if (widget->property(kGroupOpacity).toDouble() == opacity && widget->property(kGroupOpacity).isValid()) return;
  widget->setProperty(kGroupOpacity, opacity);
  widget->update();
  // Descendants multiply this factor into their own painting, so they have to repaint too.
  for (QWidget* child : widget->findChildren<QWidget*>()) child->update();
}

// Factors multiply up the parents: 0.55 inside a group at 0.5 gives 0.275.
double groupOpacity(const QWidget* widget) {
  double opacity = 1;
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant own = w->property(kGroupOpacity);
    if (own.isValid()) opacity *= own.toDouble();
  }
  return opacity;
}

// Fades what `draw` paints as a whole, through an image, so overlapping shapes do not show through
// one another. At full opacity it paints directly, and at 0 `draw` is not called. The picture
// starts at the painter's origin.
void paintLayer(QPainter& painter, QSizeF size, double opacity, const std::function<void(QPainter&)>& draw) {
  if (opacity >= 1) {
    draw(painter);
    return;
  }
  if (opacity <= 0 || size.isEmpty()) return;
  // At the pixels the layer covers: a layer drawn through the interface's scale is made that much
  // smaller, not scaled down soft.
  const QTransform world = painter.worldTransform();
  // Only an even, positive scale without rotation is taken into the pixel ratio; under other
  // transforms the layer is made at the device's ratio alone.
  const bool plainScale = world.type() <= QTransform::TxScale && world.m11() == world.m22() && world.m11() > 0;
  const qreal dpr = (painter.device() ? painter.device()->devicePixelRatioF() : 1.0) * (plainScale ? world.m11() : 1.0);
  // At a device ratio of 2 and a scale of 1.5 the ratio is 3, so 100 by 40 becomes 301 by 121
  // pixels. The extra pixel covers what rounding might cut off.
  QImage layer((size * dpr).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(dpr);
  layer.fill(Qt::transparent);
  {
    QPainter q(&layer);
    // A new painter starts from defaults, so hints and font are carried over; pen, brush and
    // transform are not.
    q.setRenderHints(painter.renderHints());
    q.setFont(painter.font());
    draw(q);
  }
  painter.save();
  painter.setOpacity(painter.opacity() * opacity);
  painter.drawImage(QPointF(0, 0), layer);
  painter.restore();
}

QString withLineBreaks(QString text) {
  // A text layout breaks only at the Unicode line separator; one character for another keeps
  // every span's place in the text.
  text.replace(u'\n', QChar::LineSeparator);
  return text;
}

// Gives the lines to draw, none for empty text. A maxLines of 0 or less sets no limit.
QStringList wrapText(const QString& given, const QFont& font, double width, int maxLines) {
  QStringList lines;
  if (given.isEmpty()) return lines;
  const QString text = withLineBreaks(given);
  QTextLayout layout(text, font);
  QTextOption option;
  // Lines break between words only; a word wider than the line is cut with an ellipsis, never
  // split across two lines ("Analo" / "g").
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(std::max(1.0, width));
    // With maxLines at 2, the second line gets all the text from its start, and simplified() turns
    // the line breaks left in it into spaces.
    if (maxLines > 0 && lines.size() == maxLines - 1) {
      // The last line allowed takes the rest of the text, cut with an ellipsis.
      const QString rest = text.mid(line.textStart()).simplified();
      lines << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    const QString shown = text.mid(line.textStart(), line.textLength()).trimmed();
    lines << QFontMetricsF(font).elidedText(shown, Qt::ElideRight, std::max(1.0, width));
  }
  layout.endLayout();
  return lines;
}

double linesHeight(const QFont& font, qsizetype lines) { return QFontMetricsF(font).height() * static_cast<double>(lines); }

// Uses the box's left, top and width; its height does not limit the lines, so callers size it with
// linesHeight(). Only the horizontal part of `align` counts.
void drawLines(QPainter& painter, const QRectF& box, const QFont& font, const QStringList& lines, Qt::Alignment align) {
  const double lineHeight = QFontMetricsF(font).height();
  painter.save();
  painter.setFont(font);
  double y = box.top();
  for (const QString& line : lines) {
    painter.drawText(QRectF(box.left(), y, box.width(), lineHeight),
                     (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, line);
    y += lineHeight;
  }
  painter.restore();
}

void drawFittedText(QPainter& painter, const QRectF& box, const QFont& font, const QString& text, Qt::Alignment align) {
  const QFontMetricsF metrics(font);
  const double width = metrics.horizontalAdvance(text);
  // Shrinks for width only and never enlarges: text 200 wide in a box of 100 gets 0.5.
  const double scale = width > box.width() && width > 0 ? box.width() / width : 1.0;
  painter.save();
  painter.setFont(font);
  if (scale < 1) {
    // Scaled about the box's centre line, as a box that scales its child down to fit.
    const QPointF centre(box.center());
    painter.translate(centre);
    painter.scale(scale, scale);
    painter.translate(-centre);
    // As wide as the unscaled text, so that after scaling it covers the box's width exactly;
    // `align` has nothing left to decide.
    QRectF wide(centre.x() - width / 2, box.top(), width, box.height());
    painter.drawText(wide, Qt::AlignCenter | Qt::TextSingleLine, text);
  } else {
    painter.drawText(box, (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, text);
  }
  painter.restore();
}

}  // namespace zumbralo
