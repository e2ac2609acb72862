#include "zumbralo/ui/kit/clock_scope.h"

#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {

ClockScope::ClockScope(std::shared_ptr<Clock> clock, QWidget* child, QWidget* parent)
    : QWidget(parent), clock_(std::move(clock)) {
  if (child) holdChild(this, child);
}

std::shared_ptr<Clock> ClockScope::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = enclosingWidget(w)) {
    if (auto scope = qobject_cast<const ClockScope*>(w)) return scope->clock_;
  }
  // Never destroyed: views may still hold it while static objects go at exit.
  static auto* fallback = new std::shared_ptr<Clock>(std::make_shared<RealClock>());
  return *fallback;
}

QWidget* stableFlowContext(QWidget* context) {
  if (!context) return nullptr;
  QWidget* window = context->window();
  // The window's own clock scope: it lives as long as the window, and dialogs opened on it run on
  // the application's clock.
  if (auto* scope = window->findChild<ClockScope*>(QString(), Qt::FindDirectChildrenOnly)) return scope;
  return window;
}

}  // namespace zumbralo
