/*
 * Keeps a widget stacked under a target and paints it through a callback. follow() picks the host,
 * rebuilds the chain of watched widgets and filters their events; eventFilter() answers later
 * changes by following, placing, showing or restacking. targetBox() gives the host coordinates
 * that place() and paintEvent() both start from.
 */
#include "zumbralo/ui/kit/shadow_layer.h"

#include <cmath>
#include <typeinfo>

#include <QEvent>
#include <QPainter>

#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {

ShadowLayer::ShadowLayer(QWidget* target, QMarginsF reach, Paint paint)
    : QWidget(nullptr), target_(target), reach_(reach), paint_(std::move(paint)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  follow();
}

bool ShadowLayer::isBareContainer(const QWidget* widget) {
  // Exactly a QWidget: any subclass may paint.
  return typeid(*widget) == typeid(QWidget) && !widget->autoFillBackground() &&
         !widget->testAttribute(Qt::WA_StyledBackground) && !widget->isWindow();
}

void ShadowLayer::setReach(QMarginsF reach) {
  if (reach == reach_) return;
  reach_ = reach;
  place();
  update();
}

bool ShadowLayer::eventFilter(QObject* watched, QEvent* event) {
  // The host is watched for reparenting only: the layer is its child and moves and hides with it.
  if (watched == host_) {
    // A container that could not be passed over while it stood alone may be now.
    if (event->type() == QEvent::ParentChange) follow();
    return QWidget::eventFilter(watched, event);
  }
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
      // isVisibleTo ignores whether the host itself is shown, so hiding a whole page does not mark
      // the layer hidden for when the page returns.
      if (parentWidget()) setVisible(target_->isVisibleTo(parentWidget()));
      break;
    case QEvent::ZOrderChange:
      if (parentWidget() && !chain_.empty() && chain_.back()) stackUnder(chain_.back());
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void ShadowLayer::follow() {
  for (const auto& w : chain_) {
    if (w) w->removeEventFilter(this);
  }
  if (host_) host_->removeEventFilter(this);
  chain_.clear();
  QWidget* anchor = target_;
  QWidget* host = target_->parentWidget();
  // For a target in a bare box inside a panel, the chain is target, box and the host is the panel;
  // the layer then goes under the box, its sibling.
  while (host && host->parentWidget() && isBareContainer(host)) {
    chain_.emplace_back(anchor);
    anchor = host;
    host = host->parentWidget();
  }
  chain_.emplace_back(anchor);
  for (const auto& w : chain_) w->installEventFilter(this);
  host_ = host;
  if (host) host->installEventFilter(this);
  // setParent hides the widget and changes its place among siblings, so stacking and visibility
  // are set again below.
  if (host != parentWidget()) setParent(host);
  if (!host) return;
  place();
  stackUnder(anchor);
  setVisible(target_->isVisibleTo(host));
}

QRectF ShadowLayer::targetBox() const {
  return QRectF(QPointF(target_->mapTo(parentWidget(), QPoint(0, 0))), QSizeF(target_->size()));
}

void ShadowLayer::place() {
  if (!parentWidget()) return;
  const QRectF area = targetBox().marginsAdded(reach_);
  // Rounds outward so that no fraction is cut. QRect's second corner is inclusive, hence the -1:
  // edges 9.5 and 130.5 give columns 9 to 130.
  setGeometry(QRect(QPoint(static_cast<int>(std::floor(area.left())), static_cast<int>(std::floor(area.top()))),
                    QPoint(static_cast<int>(std::ceil(area.right())) - 1, static_cast<int>(std::ceil(area.bottom())) - 1)));
}

void ShadowLayer::paintEvent(QPaintEvent*) {
  const double opacity = groupOpacity(target_);
  if (opacity <= 0 || !paint_) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity);
  paint_(p, targetBox().translated(-QPointF(pos())));
}

ShadowLayer* ShadowLayer::Handle::attach(QWidget* target, QMarginsF reach, Paint paint) {
  delete layer_;
  layer_ = new ShadowLayer(target, reach, std::move(paint));
  return layer_;
}

}  // namespace zumbralo
