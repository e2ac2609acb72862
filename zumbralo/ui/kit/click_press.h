// The press of a control that acts on the release. Taking the left press makes the control the
// mouse grabber, so the release comes back to it; through a UiScale's proxy a press that no widget
// takes leaves the scene without a grabber and the release reaches nobody, although a plain
// window would still send it to the pressed widget.
//   void mousePressEvent(QMouseEvent* e) override { takeClickPress(e, bool(onTap_)); }
//   void mouseReleaseEvent(QMouseEvent* e) override { if (rect().contains(...)) onTap_(); }
#pragma once

#include <QMouseEvent>

namespace zumbralo {

// Takes the left press while the control acts (it has an action, it is on); otherwise passes the
// press on to what lies below, as an inert view does.
inline void takeClickPress(QMouseEvent* event, bool acts = true) {
  event->setAccepted(acts && event->button() == Qt::LeftButton);
}

}  // namespace zumbralo
