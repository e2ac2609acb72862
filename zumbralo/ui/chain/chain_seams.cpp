#include "zumbralo/ui/chain/chain_seams.h"

#include <QPainter>

#include "zumbralo/state/qor/qor_scene_rules.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"

namespace zumbralo {

NamStoreAutoRead::NamStoreAutoRead(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("nam-store-auto-read"));
  setFixedSize(0, 0);
}

NamShedPoller::NamShedPoller(Millis period, QWidget* parent) : QWidget(parent), period_(period) {
  setObjectName(QStringLiteral("nam-shed-poller"));
  setFixedSize(0, 0);
}

NamModelPlace namModelPlaceOf(QWidget* /*context*/) {
  return [](std::string) -> QCoro::Task<std::optional<int>> { co_return std::nullopt; };
}

QorSceneDots::QorSceneDots(bool scene1, bool scene2, QWidget* parent)
    : QWidget(parent), scene1_(scene1), scene2_(scene2) {
  setObjectName(QStringLiteral("scene-dots"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
}

QSize QorSceneDots::sizeHint() const { return scene1_ || scene2_ ? QSize(16, 6) : QSize(0, 0); }

void QorSceneDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appTheme(this);
  const QColor lit = qcolor(theme.screen.accent);
  const QColor unlit = qcolorAt(theme.screen.line, 0.6);
  p.setPen(Qt::NoPen);
  p.setBrush(scene1_ ? lit : unlit);
  p.drawEllipse(QRectF(0, 0, 6, 6));
  p.setBrush(scene2_ ? lit : unlit);
  p.drawEllipse(QRectF(10, 0, 6, 6));
}

}  // namespace zumbralo
