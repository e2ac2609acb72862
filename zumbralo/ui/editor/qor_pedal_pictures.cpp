/*
 * Loads pedal pictures through Qt's process-wide pixmap cache and paints them centred at their own
 * ratio, or paints a stompbox when there is no pixmap. The thumbnail asks the cache at each paint,
 * while the full picture keeps the pixmap it got when it was set. The view beside the controls
 * works as a loop that settles: an event on the controls' box starts a zero-delay timer, its
 * callback reads the box's height, and a large enough change resizes the picture. QPixmapCache
 * restricts all of this to the GUI thread.
 */
#include "zumbralo/ui/editor/qor_pedal_pictures.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/symbol_icon.h"

namespace zumbralo {
namespace {

// The hero paths already handed to the image cache in this run.
std::set<std::string>& warm() {
  // Paths are never removed, so one whose pixmap the cache has since evicted is not warmed again;
  // qorPedalImage reloads it on demand.
  static std::set<std::string> paths;
  return paths;
}

// A stompbox of our own: a rounded enclosure in a colour taken from the key, three knobs, a
// status lamp and a footswitch, fitted into `area` at the picture's ratio.
void paintDrawnPedal(QPainter& p, const QRectF& area, const QorPedalPic& pic) {
  // A ratio of zero or less counts as square, which also keeps the division below defined.
  const double aspect = pic.aspect > 0 ? pic.aspect : 1;
  double w = area.width();
  double h = w / aspect;
  // Width is tried first, then height limits it: a 100 x 50 area at ratio 1 gives 100 x 100, too
  // high, so the body becomes 50 x 50.
  if (h > area.height()) {
    h = area.height();
    w = h * aspect;
  }
  const QRectF body(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
  // The remainder is taken while the hash is still unsigned, so the hue stays within 0..359.
  const int hue = static_cast<int>(std::hash<std::string>{}(pic.key) % 360);
  const QColor paint = QColor::fromHsv(hue, 150, 190);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double r = std::min(w, h) * 0.08;
  QLinearGradient shade(body.topLeft(), body.bottomRight());
  shade.setColorAt(0, paint.lighter(125));
  shade.setColorAt(1, paint.darker(140));
  p.setPen(QPen(paint.darker(220), std::max(1.0, w * 0.015)));
  p.setBrush(shade);
  p.drawRoundedRect(body.adjusted(1, 1, -1, -1), r, r);
  // Three knobs across the top.
  const double knob = w * 0.18;
  // The centres fall at 22, 50 and 78 % of the width; knobs 18 % wide leave gaps of 10 %.
  for (int i = 0; i < 3; ++i) {
    const QPointF c(body.left() + w * (0.22 + 0.28 * i), body.top() + h * 0.16);
    p.setPen(QPen(QColor(20, 20, 20), std::max(1.0, w * 0.01)));
    p.setBrush(QColor(40, 40, 40));
    p.drawEllipse(c, knob / 2, knob / 2);
    p.setPen(QPen(QColor(235, 235, 235), std::max(1.0, w * 0.015)));
    p.drawLine(c, c + QPointF(0, -knob * 0.4));
  }
  // The lamp and the name plate.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(230, 40, 40));
  p.drawEllipse(QPointF(body.center().x(), body.top() + h * 0.34), w * 0.035, w * 0.035);
  p.setBrush(QColor(255, 255, 255, 60));
  p.drawRoundedRect(QRectF(body.left() + w * 0.15, body.top() + h * 0.42, w * 0.7, h * 0.16), r / 2, r / 2);
  // The footswitch.
  const QPointF fs(body.center().x(), body.top() + h * 0.78);
  p.setPen(QPen(QColor(60, 60, 60), std::max(1.0, w * 0.012)));
  p.setBrush(QColor(200, 200, 205));
  p.drawEllipse(fs, w * 0.13, w * 0.13);
  p.setBrush(QColor(150, 150, 155));
  p.drawEllipse(fs, w * 0.07, w * 0.07);
  p.restore();
}

void paintPicture(QPainter& p, const QRectF& area, const QPixmap& image, const QorPedalPic& pic) {
  if (image.isNull()) {
    paintDrawnPedal(p, area, pic);
    return;
  }
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // A 400 x 200 image in a 40 x 40 area becomes 40 x 20, with 10 px free above and below.
  const QSizeF fitted = QSizeF(image.size()).scaled(area.size(), Qt::KeepAspectRatio);
  p.drawPixmap(QRectF(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2,
                      fitted.width(), fitted.height()),
               image, QRectF(image.rect()));
}

}  // namespace

QPixmap qorPedalImage(const std::string& path) {
  const QString key = QString::fromStdString("qor-pedal:" + path);
  QPixmap image;
  if (QPixmapCache::find(key, &image)) return image;
  // The path is "assets/…"; assetPath takes it below the assets' folder.
  const QString relative = QString::fromStdString(path).mid(QStringLiteral("assets/").size());
  // A failed load is not cached, so the next call for the same path tries the file again.
  if (!image.load(assetPath(relative))) return {};
  QPixmapCache::insert(key, image);
  return image;
}

double qorPedalPictureHeight(std::optional<double> measured, double maxPictureWidth, double aspect) {
  // The 8 px are the picture holder's margins, 4 above and 4 below. Measured 308 gives 300; a
  // width limit of 240 at ratio 1.2 then lowers it to 200.
  double height = measured.value_or(260) - 8;
  if (aspect > 0) height = std::min(height, maxPictureWidth / aspect);
  // The floor is applied last and wins over the width limit: 60 px of width at ratio 1 still gives
  // a height of 120.
  return std::clamp(height, 120.0, 600.0);
}

// ---- thumbnail ----

QorPedalThumb::QorPedalThumb(QorPedalPic pic, QWidget* parent) : QWidget(parent), pic_(std::move(pic)) {
  setObjectName(QStringLiteral("pedal-thumb-%1").arg(pic_.fxId));
  setFixedSize(side, side);
}

void QorPedalThumb::precache(QWidget* context, const QorPedalPics& pics) {
  (void)context;  // the cache is the process's: one load serves every window
  for (const auto& [fxId, pic] : pics) {
    const std::string path = pic.hero();
    // The path is recorded before the load, so a file that fails to load counts as handed over
    // too.
    if (!warm().insert(path).second) continue;
    // A missing file is no error here: the view that shows it draws the pedal instead.
    qorPedalImage(path);
  }
}

int QorPedalThumb::precached() { return static_cast<int>(warm().size()); }

void QorPedalThumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintPicture(p, QRectF(rect()).adjusted(2, 2, -2, -2), qorPedalImage(pic_.hero()), pic_);
}

// ---- full picture ----

QorPedalPicture::QorPedalPicture(QorPedalPic pic, double height, QWidget* parent) : QWidget(parent) {
  setPicture(std::move(pic), height);
}

void QorPedalPicture::setPicture(QorPedalPic pic, double height) {
  pic_ = std::move(pic);
  setObjectName(QStringLiteral("pedal-picture-%1").arg(pic_.fxId));
  const double aspect = pic_.aspect > 0 ? pic_.aspect : 1;
  setFixedSize(static_cast<int>(std::lround(aspect * height)), static_cast<int>(std::lround(height)));
  // The loads are synchronous, so the new picture is ready here; a failed one keeps the drawing.
  shown_ = qorPedalImage(pic_.full());
  // An unchanged size brings no repaint of its own, so a new picture of the same size needs this.
  update();
}

void QorPedalPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintPicture(p, QRectF(rect()), shown_, pic_);
}

// ---- beside the block ----

QorPedalBesideBlock::QorPedalBesideBlock(QorPedalPic pic, QWidget* child, double childWidth, double maxPictureWidth,
                                         QWidget* parent)
    : QWidget(parent),
      pic_(std::move(pic)),
      child_(child),
      box_(new QWidget),
      picture_(new QorPedalPicture(pic_, qorPedalPictureHeight(std::nullopt, maxPictureWidth, pic_.aspect))),
      maxPictureWidth_(maxPictureWidth) {
  setObjectName(QStringLiteral("pedal-beside-block"));
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* rowWidget = new QWidget;
  rowWidget->setObjectName(QStringLiteral("pedal-picture-row"));
  outer->addWidget(rowWidget, 0, Qt::AlignHCenter | Qt::AlignTop);

  auto* row = new QHBoxLayout(rowWidget);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* pictureHolder = new QWidget;
  auto* pictureLayout = new QHBoxLayout(pictureHolder);
  pictureLayout->setContentsMargins(8, 4, 24, 4);
  pictureLayout->addWidget(picture_);
  row->addWidget(pictureHolder, 0, Qt::AlignTop);

  box_->setObjectName(QStringLiteral("pedal-controls-box"));
  box_->setFixedWidth(static_cast<int>(childWidth));
  auto* boxLayout = new QHBoxLayout(box_);
  boxLayout->setContentsMargins(0, 0, 0, 0);
  boxLayout->addWidget(child_);
  // Top alignment leaves the box at its own height. Stretched to the row, it would report the
  // picture's height instead of the controls'.
  row->addWidget(box_, 0, Qt::AlignTop);
  box_->installEventFilter(this);
  ++builds_;
}

void QorPedalBesideBlock::build() {
  ++builds_;
  picture_->setPicture(pic_, qorPedalPictureHeight(measured_, maxPictureWidth_, pic_.aspect));
  // Built in the constructor, the view has no scope yet: the box's first showing measures.
  if (afterFrame_) measureAfterFrame();
}

void QorPedalBesideBlock::measureAfterFrame() {
  // The clock is looked up on the first event from the box and then kept, and the timer is reused
  // for later measurements.
  if (!afterFrame_) {
    clock_ = ClockScope::of(this);
    afterFrame_ = std::make_unique<Timer>(*clock_);
  }
  // Several events before the timer fires share one measurement.
  if (afterFrame_->isActive()) return;
  afterFrame_->start(Millis(0), [this] {
    // A hidden or empty box has no useful height; its next show or resize event asks again.
    if (!isVisible() || box_->height() <= 0 || box_->width() <= 0) return;
    measured(box_->height());
  });
}

void QorPedalBesideBlock::measured(double height) {
  // With nothing stored, -1 lets any real height through. With 300 stored, 300.4 is ignored and
  // 301 taken.
  if (std::abs(height - measured_.value_or(-1)) <= 0.5) return;
  // Stored before the build, which sizes the picture from it.
  measured_ = height;
  build();
}

bool QorPedalBesideBlock::eventFilter(QObject* watched, QEvent* event) {
  // Show counts as well as resize, because a measurement due while the view is hidden is dropped.
  if (watched == box_ && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) measureAfterFrame();
  return QWidget::eventFilter(watched, event);
}

}  // namespace zumbralo
