#include "zumbralo/ui/kit/ui_scale.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QResizeEvent>

namespace zumbralo {

UiScale::UiScale(QWidget* child, QWidget* parent) : QGraphicsView(parent), child_(child) {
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
  proxy_ = scene->addWidget(child);
  proxy_->setScale(appUiScale);
  proxy_->setPos(0, 0);
}

void UiScale::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  const QSizeF size = event->size();
  scene()->setSceneRect(QRectF(QPointF(0, 0), size));
  proxy_->setGeometry(QRectF(QPointF(0, 0), unitsFor(size)));
}

const QWidget* enclosingWidget(const QWidget* widget) {
  if (!widget) return nullptr;
  if (const QWidget* parent = widget->parentWidget()) return parent;
  if (QGraphicsProxyWidget* proxy = widget->graphicsProxyWidget()) {
    for (QGraphicsView* view : proxy->scene()->views()) {
      if (auto* scale = qobject_cast<UiScale*>(view); scale && scale->child() == widget) return scale;
    }
  }
  return nullptr;
}

}  // namespace zumbralo
