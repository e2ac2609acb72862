// The web-app edition's views as the desktop build carries them: the reload banner, the install
// banner and the install dialog, and the main page's start-up hook. On the desktop no newer web
// build is ever known and the install is never offered, so the banners stay hidden and the hook
// acts on nothing it reads; the texts and rules are whole so that they are tested as they stand.
#pragma once

#include <string>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "zumbralo/qor/qor_pwa_help.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

// The install banner was closed: at first the stored "qor_install_banner_dismissed".
extern const StateProvider<bool> qorInstallBannerClosedProvider;
// The install banner may show; never on the desktop.
extern const Provider<bool> qorInstallBannerVisibleProvider;

class QorAppReloadBanner : public QWidget {
  Q_OBJECT

 public:
  explicit QorAppReloadBanner(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  void follow();

  ProviderContainer& container_;
  QWidget* body_ = nullptr;
};

class QorInstallBanner : public QWidget {
  Q_OBJECT

 public:
  explicit QorInstallBanner(ProviderContainer& container, QWidget* parent = nullptr);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow(bool visible);
  QString bodyText() const;

  ProviderContainer& container_;
  QWidget* body_ = nullptr;
  class KitText* text_ = nullptr;
};

// The install help of a platform and browser (by default this program's: "Use Chrome or Edge").
class QorInstallDialog : public QWidget {
  Q_OBJECT

 public:
  QorInstallDialog(ZumbDialogRoute<bool> route, QorPwaPlatform platform = qorPwaPlatformOf(),
                   const std::string& browser = qorBrowserName(), QWidget* parent = nullptr);
};

// The toolbar's install button and the about dialog's web-app section: the web edition offers its
// install and tells its build there. A desktop program is never installed as a web app, so both
// stay hidden and take no room; the toolbar and the about dialog place them all the same.
class QorInstallToolbarButton : public QWidget {
  Q_OBJECT

 public:
  explicit QorInstallToolbarButton(ProviderContainer& container, QWidget* parent = nullptr);
};

class QorPwaAboutSection : public QWidget {
  Q_OBJECT

 public:
  explicit QorPwaAboutSection(ProviderContainer& container, QWidget* parent = nullptr);
};

// Reads the web-app state and, while `context` stands, shows the install dialog until it closes.
QCoro::Task<void> qorOfferInstall(QWidget* context, ProviderContainer& container);

// The main page's start-up hook: once, after the page's first frame (see qorPwaStartup).
void useQorPwaStartup(QWidget* context, ProviderContainer& container);
// Its work: registers with the bridge when the app knows its build id (never here), and for a
// start address asking for the install reads the web-app state up to 20 times 100 ms apart and
// once more, while the page stands. Answers how many reads it made.
QCoro::Task<int> qorPwaStartup(QPointer<QWidget> context, ProviderContainer& container);

}  // namespace zumbralo
