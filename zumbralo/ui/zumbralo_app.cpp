/*
 * Builds the widget tree from the innermost page outwards and keeps its colours in step with the
 * theme provider. A new theme reaches the tree by two routes: the shell turns it into its own
 * palette, and the theme scope is handed the shared theme object. The shell also keeps the page
 * stack, with the home page at index 0 and the newest page at the highest index.
 */
#include "zumbralo/ui/zumbralo_app.h"

#include <QPainter>

#include "zumbralo/ui/qor/qor_settings_watcher.h"
#include "zumbralo/ui/qor/qor_tempo_views.h"
#include "zumbralo/ui/qor/qor_unsupported_gate.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/qor/fw_flash_guard_state.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/browser_bar_colour_sync.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/overlay_host.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/preset_browser_page.h"
#include "zumbralo/ui/start_splash.h"

namespace zumbralo {

AppShell::AppShell(ProviderContainer& container, QWidget* homePage, bool splash, QWidget* parent)
    : QWidget(parent), pages_(new QStackedWidget) {
  setObjectName("app-shell");
  pages_->addWidget(homePage);
  // Dialogs and menus open over the pages, under the tempo overlay and the start splash.
  auto* pageArea = new QWidget;
  pageArea->setObjectName("page-area");
  holdChild(pageArea, pages_);
  OverlayHost::makeHostRoot(pageArea);
  holdChild(this, new StartSplashLayer(container, new QorTempoOverlayLayer(container, pageArea), splash));
  setFont(appFont(14));
}

// Once the stack holds a page, QStackedWidget::addWidget leaves the current one showing, so the
// new page has to be made current explicitly.
void AppShell::pushPage(QWidget* page) {
  pages_->addWidget(page);
  pages_->setCurrentWidget(page);
}

// With three pages, index 2 goes and the stack falls back to index 1; with one, nothing happens.
// removeWidget only takes the page out of the stack, so it must be deleted as well, and
// deleteLater lets a page's own handler call this.
void AppShell::popPage() {
  if (pages_->count() <= 1) return;
  QWidget* top = pages_->widget(pages_->count() - 1);
  pages_->removeWidget(top);
  top->deleteLater();
}

// Starts from the present palette so that roles not set here keep their colours.
void AppShell::applyTheme(const AppTheme& theme) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, qcolor(BrowserBarColours::of(theme.colourway).top));
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    palette.setColor(role, qcolor(theme.ink));
  }
  setPalette(palette);
}

// A plain child QWidget does not fill its background by default, so the Window colour set in
// applyTheme is painted here.
void AppShell::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), palette().color(QPalette::Window));
}

ZumbraloApp::ZumbraloApp(ProviderContainer& container, ZumbraloAppOptions options, QWidget* parent)
    : QWidget(parent) {
  setObjectName("zumbralo-app");
  // The firmware flash guard lives as long as the application.
  bindProvider(this, container, fwFlashGuardProvider, [](const std::monostate&) {});

  auto* home = new QorUnsupportedGate(container, new PresetBrowserPage(container));
  shell_ = new AppShell(container, home, options.splash);
  auto* scale = new UiScale(shell_);
  auto* watcher = new QorSettingsWatcher(container, QorSettingsWatcher::Periods{}, scale);
  auto* sync = new BrowserBarColourSync(container, watcher);
  scope_ = new AppThemeScope(container.read(appThemeProvider));
  holdChild(scope_, sync);
  // The kit's fades and slides run on the container's clock, so tests move them with theirs.
  holdChild(this, new ClockScope(container.read(clockProvider), scope_));

  // The callback dereferences shell_ and scope_, so bind only after both are assigned.
  bindProvider(this, container, appThemeProvider,
               [this](const std::shared_ptr<const AppTheme>& theme) { applyTheme(theme); });
}

void ZumbraloApp::applyTheme(const std::shared_ptr<const AppTheme>& theme) {
  shell_->applyTheme(*theme);
  scope_->setTheme(theme);
}

}  // namespace zumbralo
