/*
 * Rebuilds the notice panel whenever the update offer or the busy state of a firmware flash
 * changes. Two bindings lead to showOffer(), each passing its fresh value with the stored copy of
 * the other, and showOffer() stores both before it builds. The buttons act on the update notifier
 * and leave the panel alone, which changes when a new state arrives through a binding.
 */
#include "zumbralo/ui/qor/qor_native_update_banner.h"

#include <vector>

#include <QVBoxLayout>

#include "zumbralo/platform/web_links.h"
#include "zumbralo/ui/qor/qor_notice_parts.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QorNativeUpdateBanner::QorNativeUpdateBanner(ProviderContainer& container, QMargins margin, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-native-update-banner");
  bareColumn(this)->setContentsMargins(margin);
  bindProvider(this, container, fwFlashProvider, [this](const FwFlashState& flash) {
    // Flash states that leave busy() unchanged are skipped, so the panel and its buttons are not
    // torn down for each of them.
    if (flash.busy() != flashBusy_) showOffer(offer_, flash.busy());
  });
  bindProvider(this, container, qorNativeUpdateProvider,
               [this](const std::optional<QorNativeUpdateState>& offer) { showOffer(offer, flashBusy_); });
}

void QorNativeUpdateBanner::showOffer(const std::optional<QorNativeUpdateState>& offer, bool flashBusy) {
  // The flash binding passes offer_ itself, so this can be a self-assignment. Clearing offer_
  // before this line would lose the offer.
  offer_ = offer;
  flashBusy_ = flashBusy;
  if (body_) {
    body_->hide();
    body_->deleteLater();
    // Cleared here because the path without an offer returns before a new panel is made, and the
    // next call would otherwise use a deleted widget.
    body_ = nullptr;
  }
  if (!offer) {
    setVisible(false);
    return;
  }
  const QorNativeUpdateTexts texts = qorNativeUpdateTexts(*offer, flashBusy);
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(qorNoticeHeading("qor-native-update-title", q(texts.title)));
  column->addSpacing(6);
  column->addWidget(qorNoticeBody("qor-native-update-body", q(texts.body)));
  column->addSpacing(12);
  column->addWidget(buttonsFor(*offer, flashBusy));
  body_ = qorNoticePanel(content);
  layout()->addWidget(body_);
  setVisible(true);
}

QWidget* QorNativeUpdateBanner::buttonsFor(const QorNativeUpdateState& offer, bool flashBusy) {
  // The handlers capture the container, not the banner or the offer, so they do not depend on the
  // panel they sit in.
  ProviderContainer* c = &container_;
  const bool failed = offer.phase == QorNativeUpdatePhase::failed;
  const bool working = offer.working();
  std::vector<QWidget*> buttons;
  if (failed) {
    // Resolving "./" drops the file name and keeps its folder: a path of /files/setup.exe becomes
    // /files/.
    const QUrl page = offer.release.uri.resolved(QUrl(QStringLiteral("./")));
    buttons.push_back(qorNoticeButton("qor-native-update-page", "Download page",
                                      [c, page] { c->read(qorOpenLinkProvider)(page); }));
  }
  std::function<void()> later;
  if (!working) later = [c] { c->notifier(qorNativeUpdateProvider).dismiss(); };
  buttons.push_back(qorNoticeButton("qor-native-update-later", "Later", later));
  // Install needs both conditions, Later only the first. After a failure during a flash, "Try
  // again" has no action while Later still works.
  std::function<void()> install;
  if (!working && !flashBusy) {
    install = [c] { detach(c->notifier(qorNativeUpdateProvider).install(), "installing the new Windows app"); };
  }
  buttons.push_back(
      qorNoticeButton("qor-native-update-install", failed ? "Try again" : "Download and install", install, true));
  return qorNoticeButtonRow(buttons);
}

}  // namespace zumbralo
