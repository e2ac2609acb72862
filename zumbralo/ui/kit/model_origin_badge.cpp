/*
 * Paints a coloured tag with a soft drop shadow, and lays two crossing lines over a child widget.
 * The tag stores just an origin and an optional label; font, padding, corner radius and colours
 * are derived from them at each call, so the size hint, the face and the shadow stay in step. For
 * the cross, the owner keeps the measures, a layer stacked above the child does the painting, and
 * a small value object, built anew for each paint, computes the lines.
 */
#include "zumbralo/ui/kit/model_origin_badge.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QResizeEvent>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {
namespace {

// Text height as a multiple of the font's pixel size, so the font must be set in pixels. At 11
// pixels the compact form needs 13.2 + 5 = 18.2, rounded up to 19.
constexpr double kLineHeight = 1.2;

// Draws the cross over its whole area; the pointer passes through to the view below.
class CrossLayer : public QWidget {
 public:
  // The owner is also the Qt parent and deletes this layer, so owner_ stays valid for as long as
  // the layer can paint.
  explicit CrossLayer(ForcedOffCross* owner) : QWidget(owner), owner_(owner) {
    setObjectName("forced-off-cross");
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(groupOpacity(this));
    owner_->painter().paint(p, size());
  }

 private:
  ForcedOffCross* owner_;
};

}  // namespace

// ---- badge ----

QColor ModelOriginBadge::colorOf(ModelOrigin origin) {
  switch (origin) {
    case ModelOrigin::cinderVane: return QColor::fromRgba(0xFF2F7DE1);
    case ModelOrigin::emberCrate: return QColor::fromRgba(0xFFE07A1F);
    case ModelOrigin::torvane2: return QColor::fromRgba(0xFF1F9E89);
    case ModelOrigin::qor: return QColor::fromRgba(0xFFD6336C);
  }
  // Reached just for a value outside the enumerators; it then looks like qor.
  return QColor::fromRgba(0xFFD6336C);
}

QColor ModelOriginBadge::textColorOf(ModelOrigin origin) {
  return qcolor(readableOn(Colour(colorOf(origin).rgba()), Colour(0xFF14161A), kWhite));
}

ModelOriginBadge::ModelOriginBadge(ModelOrigin origin, std::optional<QString> label, QWidget* parent)
    : QWidget(parent), origin_(origin), label_(std::move(label)) {
  if (compact()) {
    // "ModelOrigin.qor" names the member; the key takes the name alone.
    setObjectName(QString("origin-badge-%1").arg(QString::fromStdString(name(origin_)).section('.', 1)));
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const double sigma = sigmaOfBlurRadius(2);
  // The blur needs about three sigma of room on each side. The shadow sits 1 lower, so the top
  // margin gives up 1 and the bottom gains it: a sigma of 1.5 would give 4.5, 3.5, 4.5 and 5.5.
  shadow_.attach(this, {3 * sigma, 3 * sigma - 1, 3 * sigma, 3 * sigma + 1}, [this, sigma](QPainter& p, const QRectF& box) {
    const QRectF shifted = box.translated(0, 1);
    const QRectF local(QPointF(0, 0), shifted.size());
    p.save();
    p.translate(shifted.topLeft());
    // Drawn at the origin after the translation, so the blurred shape does not depend on where the
    // badge lies. The key carries the radius, which size and sigma do not tell.
    blur_.paint(p, local, sigma, QString("badge/%1").arg(radius()), [&](QPainter& q) {
      q.setPen(Qt::NoPen);
      q.setBrush(QColor(0, 0, 0, 0x40));
      q.drawRoundedRect(local, radius(), radius());
    });
    p.restore();
  });
}

// An empty label still counts as a label: the text is then empty and the badge is not compact.
QString ModelOriginBadge::text() const { return label_ ? *label_ : QString::fromStdString(label(origin_)); }

QFont ModelOriginBadge::textFont() const { return kitLabelFont(compact() ? 11 : 12, 800, 0.6); }

QMarginsF ModelOriginBadge::padding() const {
  return compact() ? QMarginsF(7, 2.5, 7, 2.5) : QMarginsF(9, 3.5, 9, 3.5);
}

QSize ModelOriginBadge::sizeHint() const {
  const QFont font = textFont();
  const QMarginsF pad = padding();
  const double w = QFontMetricsF(font).horizontalAdvance(text()) + pad.left() + pad.right();
  const double h = kLineHeight * font.pixelSize() + pad.top() + pad.bottom();
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void ModelOriginBadge::paintEvent(QPaintEvent*) {
  const QColor colour = colorOf(origin_);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  p.setPen(QPen(qcolor(lerp(Colour(colour.rgba()), kBlack, 0.35)), 1));
  p.setBrush(colour);
  // The 1-wide outline is centred on its path; half a pixel inwards keeps it from being cut at the
  // widget's edge.
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius() - 0.5, radius() - 0.5);
  p.setPen(textColorOf(origin_));
  p.setFont(textFont());
  const QRectF box = QRectF(rect()).marginsRemoved(padding());
  p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine,
             QFontMetricsF(textFont()).elidedText(text(), Qt::ElideRight, box.width() + 1));
}

// ---- cross ----

std::optional<std::pair<QLineF, QLineF>> ForcedOffCrossPainter::diagonals(QSizeF size, double inset) {
  // A 100 by 60 box with inset 10 gives (10,10)-(90,50) and (90,10)-(10,50); at a width of 20
  // nothing is left to draw.
  const double w = size.width(), h = size.height();
  if (w - inset <= inset || h - inset <= inset) return std::nullopt;
  return std::pair{QLineF(inset, inset, w - inset, h - inset), QLineF(w - inset, inset, inset, h - inset)};
}

void ForcedOffCrossPainter::paint(QPainter& p, QSizeF size) const {
  const auto lines = diagonals(size, inset);
  if (!lines) return;
  QPen pen(color, strokeWidth);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  p.drawLine(lines->first);
  p.drawLine(lines->second);
}

ForcedOffCross::ForcedOffCross(QWidget* child, double inset, double strokeWidth, QWidget* parent)
    : QWidget(parent), child_(child), inset_(inset), strokeWidth_(strokeWidth) {
  holdChild(this, child_);
  cross_ = new CrossLayer(this);
  cross_->raise();
  setAccessibleName("Off: CPU protection");
}

ForcedOffCrossPainter ForcedOffCross::painter() const {
  return {qcolor(appTheme(this).screen.highlight), inset_, strokeWidth_};
}

void ForcedOffCross::resizeEvent(QResizeEvent*) {
  // No layout places the cross, so it takes its size here.
  cross_->setGeometry(rect());
  cross_->raise();
}

}  // namespace zumbralo
