#include "zumbralo/ui/kit/ui_scale.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QResizeEvent>

namespace zumbralo {

UiScale::UiScale(QWidget* child, QWidget* parent, double factor)
    : QGraphicsView(parent), child_(child), factor_(factor) {
  setObjectName("ui-scale");
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
  // The child paints every pixel; the view adds nothing of its own.
  setBackgroundBrush(Qt::NoBrush);
  viewport()->setAutoFillBackground(false);
  setOptimizationFlags(QGraphicsView::DontSavePainterState);
  auto* scene = new QGraphicsScene(this);
  setScene(scene);
  // The proxy is in the scene before it takes the child: taking it polishes the child's views,
  // and a view that looks for its scopes then must find them through this scale.
  proxy_ = new QGraphicsProxyWidget;
  scene->addItem(proxy_);
  proxy_->setWidget(child);
  proxy_->setScale(factor_);
  proxy_->setPos(0, 0);
}

void UiScale::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  const QSizeF size = event->size();
  scene()->setSceneRect(QRectF(QPointF(0, 0), size));
  proxy_->setGeometry(QRectF(QPointF(0, 0), size / factor_));
}

void UiScale::setFactor(double factor) {
  if (factor == factor_) return;
  factor_ = factor;
  proxy_->setScale(factor_);
  proxy_->setGeometry(QRectF(QPointF(0, 0), QSizeF(size()) / factor_));
}

QWidget* UiScale::releaseChild() {
  QWidget* child = child_;
  if (!child) return nullptr;
  // Hidden first: out of the proxy a shown widget without a parent would be a window of its own.
  child->hide();
  proxy_->setWidget(nullptr);
  child_ = nullptr;
  return child;
}

const QWidget* enclosingWidget(const QWidget* widget) {
  if (!widget) return nullptr;
  if (const QWidget* parent = widget->parentWidget()) return parent;
  if (QGraphicsProxyWidget* proxy = widget->graphicsProxyWidget(); proxy && proxy->scene()) {
    for (QGraphicsView* view : proxy->scene()->views()) {
      if (auto* scale = qobject_cast<UiScale*>(view); scale && scale->child() == widget) return scale;
    }
  }
  return nullptr;
}

qreal unitPixelRatio(const QWidget* widget) {
  qreal scale = 1;
  const QWidget* top = widget;
  for (const QWidget* w = widget; w; w = enclosingWidget(w)) {
    if (auto* view = qobject_cast<const UiScale*>(w); view && view->child() == top) scale *= view->factor();
    top = w;
  }
  return (top ? top->devicePixelRatioF() : 1.0) * scale;
}

}  // namespace zumbralo
