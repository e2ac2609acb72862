#include "zumbralo/qor/ui/qor_scene_views_seam.h"

#include <QVBoxLayout>

#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/lcd_panel.h"

namespace zumbralo {
namespace {

KitText* caption(const char* key, const QString& text, double pixelSize, KitText::Ink ink) {
  auto* t = new KitText({.spans = {{text}}, .font = kitLabelFont(pixelSize, 600, 0.8), .ink = std::move(ink), .maxLines = 0,
                         .align = Qt::AlignHCenter});
  t->setObjectName(key);
  return t;
}

}  // namespace

EqCurve::EqCurve(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setObjectName("eq-curve");
  setFixedHeight(static_cast<int>(params_.height));
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(new LcdPanel(new QWidget, {.radius = 10, .bezel = 4}));
}

bool QorPitchModePanel::shows(const QorPitchModels& models, std::int64_t fxId) {
  return !models.startingPointsOf(fxId).empty();
}

QorPitchModePanel::QorPitchModePanel(const QorPitchModels& models, std::int64_t fxId, Apply /*apply*/, bool /*enabled*/,
                                     QWidget* parent)
    : QWidget(parent) {
  setObjectName("pitch-panel");
  if (!shows(models, fxId)) {
    setVisible(false);
    return;
  }
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(caption("pitch-panel-tab", "Sounds", 11, inkMutedOf));
}

}  // namespace zumbralo
