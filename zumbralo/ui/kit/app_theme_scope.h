// Hands an AppTheme down the widget tree: a view paints with the theme of the nearest scope above
// it (`appTheme(this)`), so the amp faceplate can give its knobs another colourway by putting a
// scope of its own around them. A new theme repaints every widget below, but only when it is not
// the same theme (same colourway and screen theme) as before; first it sends each of them
// `themeChangeEvent()`, also through a UI scale, so that a view that keeps something made from
// the theme (a palette, a look) makes it again.
#pragma once

#include <memory>

#include <QEvent>
#include <QWidget>

#include "zumbralo/theme/app_theme.h"

namespace zumbralo {

class AppThemeScope : public QWidget {
  Q_OBJECT

 public:
  explicit AppThemeScope(std::shared_ptr<const AppTheme> theme, QWidget* parent = nullptr);

  const std::shared_ptr<const AppTheme>& theme() const { return theme_; }
  void setTheme(std::shared_ptr<const AppTheme> theme);

  // The theme of the nearest scope at or above `widget`; the fallback theme outside any scope.
  static std::shared_ptr<const AppTheme> of(const QWidget* widget);

 Q_SIGNALS:
  // After a change of theme, once the widgets below were asked to repaint.
  void themeChanged();

 private:
  std::shared_ptr<const AppTheme> theme_;
};

// The event a scope sends, outermost first, to every widget below it once its theme changed (not
// below a nested scope, which keeps its own theme).
QEvent::Type themeChangeEvent();

// The theme `widget` paints with (the nearest scope's).
inline const AppTheme& appTheme(const QWidget* widget) { return *AppThemeScope::of(widget); }

// The theme's colour as Qt paints it.
QColor qcolor(Colour colour);

}  // namespace zumbralo
