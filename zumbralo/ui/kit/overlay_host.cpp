#include "zumbralo/ui/kit/overlay_host.h"

#include <QChildEvent>
#include <QEvent>
#include <QResizeEvent>
#include <QVariant>

namespace zumbralo {
namespace {

constexpr const char* kHostRoot = "zumbOverlayHostRoot";

// Where the host of `context` lives: the nearest host root at or above it, else its window.
QWidget* hostRootOf(const QWidget* context) {
  for (const QWidget* w = context; w; w = w->parentWidget()) {
    if (w->property(kHostRoot).toBool()) return const_cast<QWidget*>(w);
  }
  return context->window();
}

}  // namespace

ZumbOverlayHost::ZumbOverlayHost(QWidget* window) : QWidget(window) {
  setObjectName("zumb-overlay-host");
  setAttribute(Qt::WA_NoSystemBackground);
  window->installEventFilter(this);
  cover();
  hide();
}

ZumbOverlayHost* ZumbOverlayHost::find(const QWidget* context) {
  if (!context) return nullptr;
  return hostRootOf(context)->findChild<ZumbOverlayHost*>(QString(), Qt::FindDirectChildrenOnly);
}

void ZumbOverlayHost::makeHostRoot(QWidget* widget) { widget->setProperty(kHostRoot, true); }

ZumbOverlayHost* ZumbOverlayHost::of(QWidget* context) {
  if (ZumbOverlayHost* host = find(context)) return host;
  return new ZumbOverlayHost(hostRootOf(context));
}

void ZumbOverlayHost::addLayer(QWidget* layer) {
  layer->setParent(this);
  layer->setGeometry(rect());
  layer->installEventFilter(this);
  layer->show();
  layer->raise();
  updateVisibility();
}

bool ZumbOverlayHost::hasShownLayer() const {
  for (QWidget* layer : layers()) {
    if (!layer->isHidden()) return true;
  }
  return false;
}

void ZumbOverlayHost::updateVisibility() {
  const bool shown = hasShownLayer();
  setVisible(shown);
  if (shown) raise();
}

QList<QWidget*> ZumbOverlayHost::layers() const { return findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly); }

bool ZumbOverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) cover();
    // Whatever the window gains later goes under the host.
    if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child() != this) raise();
  } else if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
    updateVisibility();
  }
  return QWidget::eventFilter(watched, event);
}

void ZumbOverlayHost::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  if (event->removed()) updateVisibility();
}

void ZumbOverlayHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QWidget* layer : layers()) layer->setGeometry(rect());
}

void ZumbOverlayHost::cover() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
}

}  // namespace zumbralo
