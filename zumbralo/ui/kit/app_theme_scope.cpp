#include "zumbralo/ui/kit/app_theme_scope.h"

#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {

AppThemeScope::AppThemeScope(std::shared_ptr<const AppTheme> theme, QWidget* parent)
    : QWidget(parent), theme_(theme ? std::move(theme) : AppTheme::fallback()) {}

void AppThemeScope::setTheme(std::shared_ptr<const AppTheme> theme) {
  if (!theme || *theme == *theme_) return;
  theme_ = std::move(theme);
  update();
  for (QWidget* w : findChildren<QWidget*>()) w->update();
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
