#include "zumbralo/ui/editor/module_editor_seams.h"

#include <QVBoxLayout>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {


QorSlotActionsCell::QorSlotActionsCell(QorKind kind, int slot, bool enabled, QString name, QWidget* parent)
    : QWidget(parent), kind_(kind), slot_(slot), enabled_(enabled) {
  const QString caption = kind == QorKind::ir ? QStringLiteral("User IR %1").arg(slot + 1)
                                              : QStringLiteral("User Profile %1").arg(slot + 1);
  auto* text = new KitText({.spans = {{name}},
                            .font = kitFont(13, 500),
                            .ink = [](const AppTheme& theme) { return qcolor(theme.ink); },
                            .maxLines = 2,
                            .align = Qt::AlignHCenter});
  text->setFixedWidth(150);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new PanelCell(text, {.label = caption, .height = 120, .sidePadding = 8}));
}

}  // namespace zumbralo
