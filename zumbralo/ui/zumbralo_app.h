// The root view: from the outside in, the theme scope, the browser-bar colour sync, the custom
// firmware's settings watcher, the UI scale and the application shell, whose pages sit under the
// tempo overlay and, outermost, the start splash. The home page is the unsupported-firmware gate
// over the main page. A new theme from the state container restyles the whole tree at once.
#pragma once

#include <memory>

#include <QStackedWidget>
#include <QWidget>

#include "zumbralo/runtime/provider.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/start_splash.h"

namespace zumbralo {

class AppThemeScope;

// The application's shell: its colour, its default text style and the page stack, with the
// start splash over everything and the tempo overlay over the pages. Pages are pushed without a
// transition.
class AppShell : public QWidget {
  Q_OBJECT

 public:
  AppShell(ProviderContainer& container, QWidget* homePage, bool splash, QWidget* parent = nullptr);

  void pushPage(QWidget* page);
  // Removes the top page; the home page stays.
  void popPage();
  QWidget* currentPage() const { return pages_->currentWidget(); }

  // The shell's colour (the colourway's shell highlight) and its text colour (the theme's ink).
  void applyTheme(const AppTheme& theme);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QStackedWidget* pages_;
};

struct ZumbraloAppOptions {
  // Whether the start splash covers the content at start (not while the process runs as a test).
  bool splash = startSplashEnabled();
};

class ZumbraloApp : public QWidget {
  Q_OBJECT

 public:
  ZumbraloApp(ProviderContainer& container, ZumbraloAppOptions options, QWidget* parent = nullptr);

  AppShell* shell() const { return shell_; }

 private:
  void applyTheme(const std::shared_ptr<const AppTheme>& theme);

  AppThemeScope* scope_;
  AppShell* shell_;
};

}  // namespace zumbralo
