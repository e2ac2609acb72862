/*
 * Builds two notice banners, an install dialog and two widgets that stay hidden, plus a start-up
 * coroutine, all working on one provider container. Each banner holds its visible part in `body_`:
 * a provider binding calls `follow`, which drops the old part and then either hides the banner or
 * builds a new panel. Closing the install banner sets a flag in the container and stores it in the
 * preferences, and the stored value seeds the flag at first. The coroutines look at their view
 * again after a wait before they go on.
 */
#include "zumbralo/ui/qor/qor_pwa_views.h"

#include <exception>
#include <vector>

#include <QVBoxLayout>

#include "zumbralo/platform/web_links.h"
#include "zumbralo/ui/qor/qor_notice_parts.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/qor/qor_app_version.h"
#include "zumbralo/state/qor/qor_pwa.h"
#include "zumbralo/state/qor/qor_whats_new_state.h"
#include "zumbralo/theme/appearance_prefs.h"
#include "zumbralo/theme/theme_providers.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

QString q(const std::string& text) { return QString::fromStdString(text); }


// Hiding takes effect at once, while the deletion waits for the event loop, because a click on a
// button inside the widget can lead here and that button must outlive its own handler. The
// caller's pointer is nulled through the reference, so a second call does nothing.
void discard(QWidget*& widget) {
  if (!widget) return;
  widget->hide();
  widget->deleteLater();
  widget = nullptr;
}

// Closes the banner for the run and for good; a failed store is ignored.
void closeInstallBanner(ProviderContainer& container) {
  // Set before the store is tried, so the banner closes for this run even when storing throws.
  container.set(qorInstallBannerClosedProvider, true);
  try {
    container.read(appearancePrefsProvider)->dismissInstallBanner();
  } catch (const std::exception&) {
  }
}

}  // namespace

// The stored value is read, not watched: it only gives the first state, and closeInstallBanner
// sets the flag itself afterwards.
const StateProvider<bool> qorInstallBannerClosedProvider("qorInstallBannerClosedProvider",
                                                         StateProvider<bool>::Create([](Ref& ref) {
                                                           return ref.read(appearancePrefsProvider)->installBannerDismissed();
                                                         }));

// The two watches tie it to its inputs, but the answer is false whatever they hold, so
// QorInstallBanner's `follow` gets nothing else from here.
const Provider<bool> qorInstallBannerVisibleProvider("qorInstallBannerVisibleProvider", [](Ref& ref) {
  (void)ref.watch(qorInstallBannerClosedProvider);
  // The desktop's web-app state never offers the install.
  (void)ref.watch(qorPwaProvider);
  return false;
});

// ---- reload banner ----

QorAppReloadBanner::QorAppReloadBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-app-reload-banner");
  bareColumn(this);
  // Two sources lead to one `follow`: the first decides whether there is a panel, the second
  // whether it has a link button. Both callbacks ignore the value they are given and `follow`
  // reads both afresh, so the order of their arrival does not matter.
  bindProvider(this, container, qorAppReloadVisibleProvider, [this](const bool&) { follow(); });
  bindProvider(this, container, qorWhatsNewProvider, [this](const AsyncValue<std::optional<QorWhatsNew>>&) { follow(); },
               false);
}

void QorAppReloadBanner::follow() {
  discard(body_);
  if (!container_.read(qorAppReloadVisibleProvider)) {
    setVisible(false);
    return;
  }
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(qorNoticeHeading("qor-app-reload-title", "A new version of this app is available"));
  column->addSpacing(6);
  column->addWidget(qorNoticeBody("qor-app-reload-body",
                                  "This page is still running an older build. Reload it to get the latest one. A reload "
                                  "changes nothing on the pedal: unsaved edits stay in its edit buffer; tap Connect "
                                  "again afterwards."));
  column->addSpacing(12);
  // The handlers copy this pointer and do not capture the banner, so the container has to outlive
  // the buttons.
  ProviderContainer* c = &container_;
  std::vector<QWidget*> buttons;
  // The value is an optional inside an optional. Having no value yet and knowing that there is
  // nothing new both flatten to nullopt, and either way the link button is left out.
  if (const std::optional<QorWhatsNew> whatsNew = container_.read(qorWhatsNewProvider).value().value_or(std::nullopt)) {
    // Copied because `whatsNew` ends with this block, while the button's handler runs later.
    const QUrl url = whatsNew->url;
    buttons.push_back(qorNoticeButton("qor-app-reload-whats-new", q(whatsNew->label()),
                                      [c, url] { c->read(qorOpenLinkProvider)(url); }));
  }
  buttons.push_back(qorNoticeButton("qor-app-reload-later", "Later", [c] { c->set(qorAppReloadLaterProvider, true); }));
  buttons.push_back(qorNoticeButton("qor-app-reload-now", "Reload", [c] { c->read(qorPwaBridgeProvider)->reloadApp(); }, true));
  column->addWidget(qorNoticeButtonRow(buttons));
  body_ = qorNoticePanel(content);
  layout()->addWidget(body_);
  setVisible(true);
}

// ---- install banner ----

QorInstallBanner::QorInstallBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-install-banner");
  bareColumn(this);
  bindProvider(this, container, qorInstallBannerVisibleProvider, [this](const bool& visible) { follow(visible); });
}

QorInstallToolbarButton::QorInstallToolbarButton(ProviderContainer&, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-install-toolbar-button");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // Qt shows children together with their parent unless they were hidden explicitly; this call
  // keeps the widget hidden when the toolbar appears.
  setVisible(false);
}

QorPwaAboutSection::QorPwaAboutSection(ProviderContainer&, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-pwa-about-section");
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setVisible(false);
}

// The wording follows the window's width, not the banner's: at 600 it names the top bar's icon, at
// 599 the menu. A widget without a parent is its own window, so the answer can change once the
// banner is placed; resizeEvent asks again.
QString QorInstallBanner::bodyText() const {
  const bool wide = window() && window()->width() >= 600;
  return QStringLiteral("Its own window and icon, starts without the network, updates itself. Also later from ") +
         (wide ? QStringLiteral("the install icon in the top bar") : QStringLiteral("the ⋮ menu")) + ".";
}

void QorInstallBanner::follow(bool visible) {
  discard(body_);
  // It points into the panel just discarded; left set, the next resizeEvent would write to a
  // deleted label.
  text_ = nullptr;
  if (!visible) {
    setVisible(false);
    return;
  }
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(qorNoticeHeading("qor-install-title", "Install Helvaran QOR as an app"));
  column->addSpacing(6);
  text_ = qorNoticeBody("qor-install-body", bodyText());
  column->addWidget(text_);
  column->addSpacing(12);
  ProviderContainer* c = &container_;
  QPointer<QWidget> self(this);
  column->addWidget(qorNoticeButtonRow(
      {qorNoticeButton("qor-install-not-now", "Not now", [c] { closeInstallBanner(*c); }),
       qorNoticeButton("qor-install-now", "Install", [c, self] {
         // Closed before the dialog opens, so the banner does not come back however the dialog
         // ends.
         closeInstallBanner(*c);
         // The banner is deleted only later: the dialog opens at once in its window's overlay.
         if (self) detach(qorOfferInstall(self, *c), "offering the install");
       }, true)}));
  body_ = qorNoticePanel(content);
  layout()->addWidget(body_);
  setVisible(true);
}

// The text is set only when the wording differs, so an ordinary resize causes no new layout of the
// label.
void QorInstallBanner::resizeEvent(QResizeEvent*) {
  if (text_ && text_->text() != bodyText()) text_->setText(bodyText());
}

// ---- install dialog ----

QorInstallDialog::QorInstallDialog(ZumbDialogRoute<bool> route, QorPwaPlatform platform, const std::string& browser,
                                   QWidget* parent)
    : QWidget(parent) {
  setObjectName("qor-install-dialog");
  const QorInstallHelp help = qorInstallHelpFor(platform, browser);
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(
      keyedErrorText("qor-install-dialog-title", q(help.title), kitFont(20, QFont::DemiBold), !help.installable));
  column->addSpacing(14);
  const QFont body = kitLabelFont(14, 400);
  int n = 0;
  for (const std::string& line : help.lines) {
    ++n;
    // A single line stays bare, while two lines become "1. …" and "2. …". The line is put in last,
    // so a percent sign within it is not taken for a placeholder.
    const QString shown = help.lines.size() > 1 ? QString("%1. %2").arg(n).arg(q(line)) : q(line);
    column->addWidget(keyedText(QString("qor-install-line-%1").arg(n).toUtf8().constData(), shown, body));
    column->addSpacing(8);
  }
  if (help.note) {
    column->addWidget(keyedText("qor-install-note", q(*help.note), body, inkMutedOf));
    column->addSpacing(8);
  }
  if (help.installable) {
    column->addWidget(keyedText("qor-install-offline", kQorInstallOfflineText, body, inkMutedOf));
    column->addSpacing(8);
  }
  column->addSpacing(10);
  column->addWidget(qorNoticeButtonRow({qorNoticeButton("qor-install-close", "Close", [route] { route.pop(true); })}));
}

QCoro::Task<void> qorOfferInstall(QWidget* context, ProviderContainer& container) {
  QPointer<QWidget> view(context);
  (void)container.read(qorPwaProvider);
  if (!view) co_return;
  std::function<QWidget*(ZumbDialogRoute<bool>)> build = [](ZumbDialogRoute<bool> route) {
    return new ZumbDialog(new QorInstallDialog(route), {.maxWidth = 520, .padding = kDialogPadding});
  };
  co_await showZumbDialog<bool>(build, view);
}

// ---- start-up hook ----

QCoro::Task<int> qorPwaStartup(QPointer<QWidget> context, ProviderContainer& container) {
  // The container and the page can end separately, so each wait is followed by a test of both
  // before the container is read again. The clock and the bridge are held by shared pointers and
  // therefore last through their own waits.
  const LiveToken alive = containerAlive(container);
  const std::shared_ptr<Clock> clock = container.read(clockProvider);
  // After the page's first frame.
  co_await clock->sleep(0ms);
  if (!alive || !context) co_return 0;
  if (!container.read(qorRunningBuildProvider).empty()) {
    const std::shared_ptr<QorPwaBridge> bridge = container.read(qorPwaBridgeProvider);
    co_await bridge->registerApp();
    if (!alive || !context) co_return 0;
  }
  // Stays 0 without an install request. With one, reads fall at about 0, 100, … 1900 ms and a last
  // one follows at 2000 ms, which makes 21; a page closed during the fifth pause gives 5.
  int reads = 0;
  if (!qorInstallRequested(container.read(qorStartUrlProvider))) co_return reads;
  for (int i = 0; i < 20; ++i) {
    if (!alive || !context) co_return reads;
    (void)container.read(qorPwaProvider);
    ++reads;
    co_await clock->sleep(100ms);
  }
  // The loop's last pause has no test after it, so the page is checked here before the final read.
  if (alive && context) {
    (void)container.read(qorPwaProvider);
    ++reads;
  }
  co_return reads;
}

// The count of reads is dropped: nothing waits for the task, which guards itself through the
// QPointer made from `context`.
void useQorPwaStartup(QWidget* context, ProviderContainer& container) {
  detach(qorPwaStartup(context, container), "web-app start-up");
}

}  // namespace zumbralo
