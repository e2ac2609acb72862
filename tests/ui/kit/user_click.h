// A click as a user's arrives on the app's scaled page: a press and a release on the viewport of
// the outermost UiScale that draws the control (the tablet zoom is a scale inside the app's), at
// the point where the control is drawn. Through a scale, a press that no widget takes leaves the
// scene without a grabber, and the release then reaches nobody: a control that acts on the
// release must take the press. A click sent to the control itself would not show that.
#pragma once

#include <optional>

#include <QApplication>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>

#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo::test {

// What reached the control (or a widget inside it) during a click.
struct ClickSeen {
  bool drawn = false;  // the point lies inside every widget and view that the control is drawn in
  bool pressed = false;
  bool released = false;
};

namespace detail {

class ClickWatch : public QObject {
 public:
  explicit ClickWatch(QWidget* control) : control_(control) { qApp->installEventFilter(this); }
  ~ClickWatch() override { qApp->removeEventFilter(this); }
  ClickWatch(const ClickWatch&) = delete;
  ClickWatch& operator=(const ClickWatch&) = delete;

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    const bool inside = widget && control_ && (widget == control_ || control_->isAncestorOf(widget));
    if (inside && event->type() == QEvent::MouseButtonPress) seen.pressed = true;
    if (inside && event->type() == QEvent::MouseButtonRelease) seen.released = true;
    return false;
  }

  ClickSeen seen;

 private:
  QPointer<QWidget> control_;
};

}  // namespace detail

// Where a user's pointer meets `control` at `at` (its centre by default): the viewport of the
// outermost UiScale that draws it (or the control itself outside any scale), the point there, and
// whether the point lies inside every widget and view that the control is drawn in.
struct UserPoint {
  QWidget* target;
  QPoint point;
  bool drawn;
};

inline UserPoint userPoint(QWidget* control, std::optional<QPoint> at = std::nullopt) {
  UserPoint out{control, at.value_or(control->rect().center()), true};
  for (QWidget* w = control;;) {
    QWidget* top = w;
    while (top->parentWidget()) top = top->parentWidget();
    for (QWidget* a = w; a; a = a->parentWidget()) {
      out.drawn = out.drawn && a->rect().contains(w->mapTo(a, out.point));
    }
    const QPoint inTop = w->mapTo(top, out.point);
    QGraphicsProxyWidget* proxy = top->graphicsProxyWidget();
    UiScale* view = nullptr;
    if (proxy && proxy->scene()) {
      for (QGraphicsView* v : proxy->scene()->views()) {
        if (auto* scale = qobject_cast<UiScale*>(v); scale && scale->child() == top) view = scale;
      }
    }
    if (!view) break;
    out.point = view->mapFromScene(proxy->mapToScene(QPointF(inTop)));
    out.target = view->viewport();
    out.drawn = out.drawn && out.target->rect().contains(out.point);
    w = out.target;
  }
  return out;
}

// Clicks `control` at `at` (its centre by default) through the views that draw it.
inline ClickSeen userClick(QWidget* control, std::optional<QPoint> at = std::nullopt) {
  detail::ClickWatch watch(control);
  const UserPoint where = userPoint(control, at);
  watch.seen.drawn = where.drawn;
  QTest::mousePress(where.target, Qt::LeftButton, {}, where.point);
  QTest::mouseRelease(where.target, Qt::LeftButton, {}, where.point);
  return watch.seen;
}

// Moves the pointer over `control` as a user's would come to rest there before a click.
inline void userHover(QWidget* control, std::optional<QPoint> at = std::nullopt) {
  const UserPoint where = userPoint(control, at);
  // Sent, not moved by the test's cursor: moving that runs the event loop, which takes the
  // window's activation (and with it the keyboard focus) away offscreen.
  QMouseEvent move(QEvent::MouseMove, QPointF(where.point), where.target->mapToGlobal(QPointF(where.point)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(where.target, &move);
}

}  // namespace zumbralo::test
