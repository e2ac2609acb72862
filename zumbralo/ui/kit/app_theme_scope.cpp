#include "zumbralo/ui/kit/app_theme_scope.h"

#include <vector>

#include <QCoreApplication>
#include <QPointer>

#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {

AppThemeScope::AppThemeScope(std::shared_ptr<const AppTheme> theme, QWidget* parent)
    : QWidget(parent), theme_(theme ? std::move(theme) : AppTheme::fallback()) {}

namespace {

// The widgets below `widget` that take their theme from the same scope, parents before their
// children; a UI scale's child counts as its child.
void collectBelow(QWidget* widget, std::vector<QPointer<QWidget>>& out) {
  QList<QWidget*> children = widget->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
  if (auto* scale = qobject_cast<UiScale*>(widget); scale && scale->child()) children << scale->child();
  for (QWidget* child : children) {
    if (qobject_cast<AppThemeScope*>(child)) continue;
    out.emplace_back(child);
    collectBelow(child, out);
  }
}

}  // namespace

QEvent::Type themeChangeEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void AppThemeScope::setTheme(std::shared_ptr<const AppTheme> theme) {
  if (!theme || *theme == *theme_) return;
  theme_ = std::move(theme);
  update();
  // Listed first: a view may rebuild its children when told.
  std::vector<QPointer<QWidget>> below;
  collectBelow(this, below);
  for (const QPointer<QWidget>& w : below) {
    if (!w) continue;
    QEvent event(themeChangeEvent());
    QCoreApplication::sendEvent(w, &event);
    if (w) w->update();
  }
  Q_EMIT themeChanged();
}

std::shared_ptr<const AppTheme> AppThemeScope::of(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = enclosingWidget(w)) {
    if (auto scope = qobject_cast<const AppThemeScope*>(w)) return scope->theme_;
  }
  return AppTheme::fallback();
}

QColor qcolor(Colour colour) { return QColor::fromRgba(colour.argb); }

}  // namespace zumbralo
