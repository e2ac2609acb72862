#include "zumbralo/ui/kit/shadow_layer.h"

#include <cmath>

#include <QEvent>
#include <QPainter>

#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {

ShadowLayer::ShadowLayer(QWidget* target, QMarginsF reach, Paint paint)
    : QWidget(nullptr), target_(target), reach_(reach), paint_(std::move(paint)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  target_->installEventFilter(this);
  follow();
}

void ShadowLayer::setReach(QMarginsF reach) {
  if (reach == reach_) return;
  reach_ = reach;
  place();
  update();
}

bool ShadowLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == target_) {
    switch (event->type()) {
      case QEvent::ParentChange:
        follow();
        break;
      case QEvent::Move:
      case QEvent::Resize:
        place();
        break;
      case QEvent::Show:
      case QEvent::Hide:
        if (parentWidget()) setVisible(target_->isVisibleTo(parentWidget()));
        break;
      case QEvent::ZOrderChange:
        if (parentWidget()) stackUnder(target_);
        break;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ShadowLayer::follow() {
  QWidget* parent = target_->parentWidget();
  if (parent != parentWidget()) setParent(parent);
  if (!parent) return;
  place();
  stackUnder(target_);
  setVisible(target_->isVisibleTo(parent));
}

void ShadowLayer::place() {
  const QRectF area = QRectF(target_->geometry()).marginsAdded(reach_);
  setGeometry(QRect(QPoint(static_cast<int>(std::floor(area.left())), static_cast<int>(std::floor(area.top()))),
                    QPoint(static_cast<int>(std::ceil(area.right())) - 1, static_cast<int>(std::ceil(area.bottom())) - 1)));
}

void ShadowLayer::paintEvent(QPaintEvent*) {
  const double opacity = groupOpacity(target_);
  if (opacity <= 0 || !paint_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity);
  const QPointF origin = QPointF(target_->pos()) - QPointF(pos());
  paint_(p, QRectF(origin, QSizeF(target_->size())));
}

ShadowLayer* ShadowLayer::Handle::attach(QWidget* target, QMarginsF reach, Paint paint) {
  delete layer_;
  layer_ = new ShadowLayer(target, reach, std::move(paint));
  return layer_;
}

}  // namespace zumbralo
