/*
 * Shows an empty LCD panel. The params are kept for params(), but only the height changes what is
 * seen.
 */
#include "zumbralo/qor/ui/qor_scene_views_seam.h"

#include <QVBoxLayout>

#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/lcd_panel.h"

namespace zumbralo {

EqCurve::EqCurve(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setObjectName("eq-curve");
  // The cast drops any fraction: 160.5 gives 160.
  setFixedHeight(static_cast<int>(params_.height));
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(new LcdPanel(new QWidget, {.radius = 10, .bezel = 4}));
}

}  // namespace zumbralo
