/*
 * Gives the module editor neutral answers: a provider that yields no blocking reason, a dock of
 * zero height, and a knob target that returns whatever the given builder makes, so that builder
 * must be callable.
 */
#include "zumbralo/ui/editor/module_editor_seams.h"

#include <QVBoxLayout>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {


const Provider<std::optional<std::string>> qorPedalsBlockedProvider(
    "qorPedalsBlockedProvider", [](Ref&) { return std::optional<std::string>(); });

QorPedalDock::QorPedalDock(bool, int, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("qor-pedal-dock"));
  setFixedHeight(0);
}

QWidget* qorPedalKnobTarget(int, std::int64_t, const QString&, double, const PedalKnobBuilder& builder) {
  return builder(std::nullopt, {});
}

}  // namespace zumbralo
