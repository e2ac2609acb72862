/*
 * Wraps a child in a marker widget that controls find by walking up their enclosing widgets.
 */
#include "zumbralo/ui/kit/touch_targets.h"

#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {

TouchTargets::TouchTargets(QWidget* child, QWidget* parent) : QWidget(parent) {
  if (child) holdChild(this, child);
}

bool TouchTargets::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = enclosingWidget(w)) {
    if (qobject_cast<const TouchTargets*>(w)) return true;
  }
  return false;
}

double TouchTargets::height(const QWidget* widget, double h) {
  // The height is tested first, so the walk is skipped for controls already tall enough.
  return h < minimumHeight && of(widget) ? minimumHeight : h;
}

}  // namespace zumbralo
