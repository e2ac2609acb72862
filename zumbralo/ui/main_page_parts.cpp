/*
 * Supplies the main page's bar look, its logo and small helpers for layouts and resizing. A
 * BarDecoration carries a paint function, run with the theme found at paint time, and the data of
 * a shadow. What must show outside a widget's rectangle, the bar's shadow or the logo's band, is
 * drawn by a layer attached in the constructor. The logo is laid out in multiples of its height
 * and shrunk as a whole when the widget is too narrow.
 */
#include "zumbralo/ui/main_page_parts.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QSvgRenderer>

#include "zumbralo/qor/qor_web_base.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {

BarDecoration mainBarDecoration() {
  BarDecoration d;
  d.paint = [](QPainter& p, const QRectF& box, const AppTheme& theme) {
    p.fillRect(box, gradientIn(theme.edgeGradient, box));
    p.fillRect(QRectF(box.left(), box.top(), box.width(), 1), qcolor(theme.colourway.sheen));
    p.fillRect(QRectF(box.left(), box.bottom() - 2, box.width(), 2), qcolor(theme.colourway.divider));
  };
  d.shadow = QColor::fromRgba(0x33000000);
  d.shadowOffset = QPointF(0, 3);
  d.shadowBlur = 6;
  return d;
}

DecoratedBar::DecoratedBar(BarDecoration decoration, QWidget* parent)
    : QWidget(parent), decoration_(std::move(decoration)) {
  // A fully transparent shadow needs no layer, and shadow_ then stays unattached.
  if (decoration_.shadow.alpha() == 0) return;
  const double sigma = sigmaOfBlurRadius(decoration_.shadowBlur);
  const double reach = 3 * sigma;
  const QPointF offset = decoration_.shadowOffset;
  // The offset moves the reach along with the shadow: with (0, 3) the top margin is 3 less than
  // the reach and the bottom margin 3 more.
  const QMarginsF margins(reach - offset.x(), reach - offset.y(), reach + offset.x(), reach + offset.y());
  shadow_.attach(this, margins, [this, sigma](QPainter& p, const QRectF& box) {
    const QRectF cast = box.translated(decoration_.shadowOffset);
    // Size and colour make up the key, so a resized bar gets a fresh blur. Sigma is left out
    // because it is fixed at construction.
    const QString key = QString("bar/%1x%2").arg(cast.width()).arg(cast.height());
    const QColor colour = decoration_.shadow;
    blur_.paint(p, cast.adjusted(-3 * sigma, -3 * sigma, 3 * sigma, 3 * sigma), sigma, key + colour.name(QColor::HexArgb),
                [cast, colour](QPainter& q) { q.fillRect(cast, colour); });
  });
}

void DecoratedBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (decoration_.paint) decoration_.paint(p, rect(), appTheme(this));
}

MainPageLogo::MainPageLogo(double height, bool nextBand, QWidget* parent)
    : QWidget(parent), height_(height), nextBand_(nextBand) {
  setObjectName("main-logo");
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setFixedHeight(static_cast<int>(std::ceil(height)));
  setAttribute(Qt::WA_TransparentForMouseEvents);  // a press on the logo moves the window
  if (!nextBand_) return;
  // The band stands mostly above the row, where the logo cannot paint: a layer under the logo
  // draws it whole, and the logo draws it again over its own row, so it still lies on the row.
  const double reach = 0.25 * height_;
  band_.attach(this, QMarginsF(reach, height_, reach, reach), [this](QPainter& p, const QRectF& box) {
    // Moving to the logo's corner and applying fitRow gives the same coordinates as paintEvent, so
    // the two drawings of the band coincide.
    p.translate(box.topLeft());
    fitRow(p);
    paintNextBand(p);
  });
}

namespace {

// Measuring and painting share this font, so the width reserved in naturalWidth fits the text
// drawn in paintRow.
QFont qorMarkFont(double h) {
  QFont font = captionFont(0.82 * h, 700);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.05 * h);
  return font;
}

}  // namespace

double MainPageLogo::naturalWidth() const {
  const double qor = QFontMetricsF(qorMarkFont(height_)).horizontalAdvance("QOR");
  return pictureWidth(height_) + 0.22 * height_ + qor;
}

QSize MainPageLogo::sizeHint() const {
  return QSize(static_cast<int>(std::ceil(naturalWidth())), static_cast<int>(std::ceil(height_)));
}

void MainPageLogo::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  fitRow(p);
  paintRow(p);
  if (nextBand_) paintNextBand(p);
}

void MainPageLogo::fitRow(QPainter& p) const {
  // The row is never enlarged. With a natural width of 200 in a widget 150 wide and 40 high, the
  // scale is 0.75, the row 30 high and moved down by 5. The shift comes before the scale, so it
  // counts in widget units.
  const double scale = std::min(1.0, width() / naturalWidth());
  p.translate(0, (height() - height_ * scale) / 2);
  p.scale(scale, scale);
}

// The picture is the mark and the maker's name as one wordmark, tinted in the colourway's label
// colour; then the accent "QOR".
void MainPageLogo::paintRow(QPainter& p) const {
  const AppTheme& theme = appTheme(this);
  const double h = height_;
  const QColor label = qcolor(theme.colourway.label);
  QSvgRenderer mark(assetPath("images/logo.svg"));
  if (mark.isValid()) {
    // The transform holds the scale from fitRow, so the mark is rendered at the size it will have
    // on screen. With a unit ratio of 2, a height of 40 and a scale of 0.75, the image is 60 by 60
    // pixels.
    const qreal dpr = unitPixelRatio(this) * p.worldTransform().m11();
    QImage tinted((QSizeF(h, h) * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
    tinted.setDevicePixelRatio(dpr);
    tinted.fill(Qt::transparent);
    {
      QPainter q(&tinted);
      q.setRenderHint(QPainter::Antialiasing);
      mark.render(&q, QRectF(0, 0, h, h));
      // SourceIn keeps the alpha already drawn and replaces the colour, which is why the image has
      // to start out transparent.
      q.setCompositionMode(QPainter::CompositionMode_SourceIn);
      q.fillRect(QRectF(0, 0, h, h), label);
    }
    p.drawImage(QRectF(0, 0, h, h), tinted);
  }
  // The name fills the rest of the wordmark, its letters spread to its width.
  const QRectF name(1.18 * h, 0, pictureWidth(h) - 1.18 * h, h);
  QFont font = appFont(0.78 * h, 600);
  const QString text = "HELVARAN";
  const double plain = QFontMetricsF(font).horizontalAdvance(text);
  // Spacing is also added after the last letter, so eight letters share the spare width in 7.5
  // parts. With 120 available and 90 needed each gap is 4, and the letters end 2 short of the
  // edge. Text that is already too wide is not squeezed.
  font.setLetterSpacing(QFont::AbsoluteSpacing, std::max(0.0, (name.width() - plain) / (text.size() - 0.5)));
  p.setFont(font);
  p.setPen(label);
  p.drawText(name, Qt::AlignLeft | Qt::AlignVCenter, text);

  p.setFont(qorMarkFont(h));
  p.setPen(qcolor(theme.accent));
  p.drawText(QRectF(pictureWidth(h) + 0.22 * h, 0.12 * h, 4 * h, h), Qt::AlignLeft | Qt::AlignVCenter, "QOR");
}

void MainPageLogo::paintNextBand(QPainter& p) const {
  const double b = 0.85 * height_;
  QFont font = appFont(0.68 * b, 900);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.07 * b);
  const double textWidth = QFontMetricsF(font).horizontalAdvance("NEXT");
  // For a height of 40 the band is 34 high and runs from -28.8 to 5.2 before it is turned, so only
  // its lower edge overlaps the row.
  const QRectF band(0.42 * pictureWidth(height_), -0.72 * height_, textWidth + 0.84 * b, b);
  p.save();
  p.translate(band.center());
  // The angle is given in radians, while Qt takes degrees. It comes to about -8, which lifts the
  // right end, and the turn is about the band's centre because the origin was moved there first.
  p.rotate(-0.14 * 180 / std::numbers::pi);
  const QRectF local(-band.width() / 2, -b / 2, band.width(), b);
  paintBlurred(p, local.translated(0, 1).adjusted(-6, -6, 6, 6), sigmaOfBlurRadius(3),
               [&](QPainter& q) { q.fillRect(local.translated(0, 1), QColor::fromRgba(0x99000000)); });
  p.fillRect(local, QColor::fromRgba(0xFFB5E61D));
  p.fillRect(QRectF(local.left(), local.top(), local.width(), 0.1 * b), Qt::black);
  p.fillRect(QRectF(local.left(), local.bottom() - 0.1 * b, local.width(), 0.1 * b), Qt::black);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(local, Qt::AlignCenter, "NEXT");
  p.restore();
}

namespace {

class ResizeHook : public QObject {
 public:
  // The watched widget is the parent, so the hook lives exactly as long as it unless deleted
  // earlier.
  ResizeHook(QWidget* watched, std::function<void()> fn) : QObject(watched), fn_(std::move(fn)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // A filter runs before the widget's own resize handler, though the widget already has its new
    // size. The callback must not be empty. Returning false lets the event go on to the widget.
    if (event->type() == QEvent::Resize) fn_();
    return false;
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

void onResize(QWidget* widget, std::function<void()> fn) { new ResizeHook(widget, std::move(fn)); }

void clearLayout(QLayout* layout) {
  // takeAt hands the item over to the caller, so it is deleted here. Spacers and nested layouts
  // have no widget, which discardWidget accepts; only widgets placed directly in this layout are
  // discarded.
  while (QLayoutItem* item = layout->takeAt(0)) {
    discardWidget(item->widget());
    delete item;
  }
}

std::function<void(QPainter&, const QRectF&)> boxDecorationOf(BarDecoration decoration,
                                                               std::shared_ptr<QPointer<QWidget>> themed) {
  // The shared pointer lets the function be made before its widget exists and be pointed at it
  // later. Nothing is painted while the widget is unset or after it is destroyed. The shared
  // pointer itself must not be null.
  return [decoration = std::move(decoration), themed = std::move(themed)](QPainter& p, const QRectF& box) {
    if (decoration.paint && *themed) decoration.paint(p, box, appTheme(*themed));
  };
}

void discardWidget(QWidget* widget) {
  if (!widget) return;
  widget->hide();
  // The widget leaves its parent at once but is deleted from the event loop, so it can be
  // discarded from within one of its own handlers.
  widget->setParent(nullptr);
  widget->deleteLater();
}

LogoBuilder mainPageLogoBuilder() {
  // The logo is created without a parent, so the caller has to place it or own it.
  return [](double height) -> QWidget* { return new MainPageLogo(height, qorIsNextBuild()); };
}

}  // namespace zumbralo
