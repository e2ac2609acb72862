// Small helpers the kit's painters share: theme colours and gradients as Qt paints them, the
// kit's text styles, the blur of a box shadow, and the opacity of a disabled control.
#pragma once

#include <functional>

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QStringList>

#include "zumbralo/theme/app_theme.h"

class QWidget;

namespace zumbralo {

// `colour` with its alpha scaled by `opacity`.
QColor qcolorAt(Colour colour, double opacity);

// The point of `box` at alignment (x, y): -1..1 on each axis, (-1, -1) the top left corner.
QPointF alignmentPoint(const QRectF& box, double x, double y);

// The theme's gradient laid over `box`.
QLinearGradient gradientIn(const ThemeGradient& gradient, const QRectF& box);

// A vertical gradient over `box` through `colours` at `stops`.
QLinearGradient verticalGradient(const QRectF& box, std::initializer_list<std::pair<double, QColor>> stops);

// The Gaussian sigma of a box shadow's blur radius.
inline double sigmaOfBlurRadius(double radius) { return radius > 0 ? radius * 0.57735 + 0.5 : 0; }

// The kit's base text: "Oswald" (with the symbol font), `weight`, letter spacing in pixels.
QFont kitFont(double pixelSize, int weight, double letterSpacing = 0);
// The kit's label text: "Roboto" and its fallbacks.
QFont kitLabelFont(double pixelSize, int weight, double letterSpacing = 0);

// The colour that text and icons take at `widget`: the nearest surface's, well's or screen's
// (the palette's window text where one above set it), else the theme's ink.
QColor inheritedInk(const QWidget* widget);
// Gives the text and icons below `widget` the colour `ink`.
void setInk(QWidget* widget, const QColor& ink);

// Disabled controls stay visible, translucent as a whole. A control sets its own opacity; the
// opacity it is drawn with is its own times that of every control it sits in.
void setGroupOpacity(QWidget* widget, double opacity);
double groupOpacity(const QWidget* widget);

// Paints what `draw` paints within `size` at `opacity` as one layer, so that overlapping parts
// do not show through each other.
void paintLayer(QPainter& painter, QSizeF size, double opacity, const std::function<void(QPainter&)>& draw);

// `text` as a text layout takes it: every '\n' a line break.
QString withLineBreaks(QString text);

// The lines of `text` wrapped between words within `width` and broken at every '\n', at most
// `maxLines` (0: any number); the last line ends in an ellipsis when text is cut, and so does a
// word wider than the line.
QStringList wrapText(const QString& text, const QFont& font, double width, int maxLines = 0);
// Draws `lines` one under another from the top of `box`, each aligned by `align`.
void drawLines(QPainter& painter, const QRectF& box, const QFont& font, const QStringList& lines, Qt::Alignment align);
// The height of `lines` lines of `font`.
double linesHeight(const QFont& font, qsizetype lines);

// `text` one line, shrunk (never grown) to fit `box`, centred vertically, aligned by `align`.
void drawFittedText(QPainter& painter, const QRectF& box, const QFont& font, const QString& text, Qt::Alignment align);

}  // namespace zumbralo
