/*
 * Stacks floating widgets over a window or a marked part of it. The layers are simply the host's
 * direct children, so Qt's child order is the stacking order and no separate list has to be kept.
 * Event filters on the parent and on each layer, together with childEvent, keep size, stacking and
 * visibility up to date.
 */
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
    // An unset property reads as false, so unmarked widgets are passed over.
    if (w->property(kHostRoot).toBool()) return const_cast<QWidget*>(w);
  }
  return context->window();
}

}  // namespace

OverlayHost::OverlayHost(QWidget* window) : QWidget(window) {
  setObjectName("zumb-overlay-host");
  setAttribute(Qt::WA_NoSystemBackground);
  window->installEventFilter(this);
  cover();
  hide();
}

OverlayHost* OverlayHost::find(const QWidget* context) {
  if (!context) return nullptr;
  // Looks at direct children alone; a deeper search could return the host of a nested root.
  return hostRootOf(context)->findChild<OverlayHost*>(QString(), Qt::FindDirectChildrenOnly);
}

void OverlayHost::makeHostRoot(QWidget* widget) { widget->setProperty(kHostRoot, true); }

OverlayHost* OverlayHost::of(QWidget* context) {
  if (OverlayHost* host = find(context)) return host;
  return new OverlayHost(hostRootOf(context));
}

void OverlayHost::addLayer(QWidget* layer) {
  layer->setParent(this);
  layer->setGeometry(rect());
  layer->installEventFilter(this);
  layer->show();
  layer->raise();
  updateVisibility();
}

bool OverlayHost::hasShownLayer() const {
  for (QWidget* layer : layers()) {
    // Asks isHidden, not isVisible: while the host is hidden no layer is visible, and the host
    // would never come up.
    if (!layer->isHidden()) return true;
  }
  return false;
}

void OverlayHost::updateVisibility() {
  const bool shown = hasShownLayer();
  setVisible(shown);
  if (shown) raise();
}

QList<QWidget*> OverlayHost::layers() const { return findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly); }

bool OverlayHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    if (event->type() == QEvent::Resize) cover();
    // Whatever the window gains later goes under the host.
    if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child() != this) raise();
  } else if (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent) {
    // These events reach a layer even while the host is hidden.
    updateVisibility();
  }
  return QWidget::eventFilter(watched, event);
}

void OverlayHost::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // The child has already left the list here, so removing the last layer hides the host.
  if (event->removed()) updateVisibility();
}

void OverlayHost::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  for (QWidget* layer : layers()) layer->setGeometry(rect());
}

void OverlayHost::cover() {
  if (parentWidget()) setGeometry(parentWidget()->rect());
}

}  // namespace zumbralo
