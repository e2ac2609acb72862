/*
 * Draws the phone bar's chip, either directly with a given theme or through a decoration that
 * looks the theme up when it paints.
 */
#include "zumbralo/ui/kit/bar_chip.h"

#include <QPointer>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {

void paintPhoneBarChip(QPainter& painter, const QRectF& box, const AppTheme& theme, bool active) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(qcolor(active ? theme.screen.accent : theme.screen.line), 1));
  painter.setBrush(qcolor(theme.screen.background));
  // Half a pixel inwards, the centred 1 px stroke stays within `box`.
  painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  painter.restore();
}

BoxDecoration phoneBarChipDecoration(const QWidget* themeOf, bool active) {
  // Once the widget is gone this turns null and the fallback theme serves.
  QPointer<const QWidget> source(themeOf);
  return [source, active](QPainter& painter, const QRectF& box) {
    paintPhoneBarChip(painter, box, source ? appTheme(source) : *AppTheme::fallback(), active);
  };
}

QFont phoneBarChipFont() { return kitFont(15, QFont::DemiBold, 0.6); }

}  // namespace zumbralo
