/*
 * Turns several independent conditions into one modal card at a time. A provider watches the
 * conditions and lists those that hold, the layer follows that list and swaps its single pop-up
 * when the front entry changes, and the pop-up wraps the matching banner in a dialog over a dark
 * barrier. The layer remembers which notice it shows, so changes further back in the list leave
 * the card alone.
 */
#include "zumbralo/ui/qor/qor_notice_popups.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include "zumbralo/ui/qor/qor_native_update_banner.h"
#include "zumbralo/ui/qor/nam_edition_switch_banner.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/state/qor/qor_native_update.h"
#include "zumbralo/ui/qor/qor_notice_state.h"
#include "zumbralo/ui/qor/qor_pwa_views.h"
#include "zumbralo/ui/qor/qor_update.h"
#include "zumbralo/ui/qor/qor_update_banner.h"
#include "zumbralo/ui/qor/qor_whats_new_views.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/state/qor/qor_native_update.h"
#include "zumbralo/state/qor/qor_pwa.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {
namespace {

// The banner is created without a parent and handed straight to the dialog. The plain widget after
// the switch covers a value outside the enumerators, so the caller never gets null.
QWidget* bannerOf(ProviderContainer& container, QorPopupNotice notice) {
  switch (notice) {
    case QorPopupNotice::namEditionSwitch: return new NamEditionSwitchBanner(container);
    case QorPopupNotice::firmwareUpdate: return new QorUpdateBanner(container);
    case QorPopupNotice::nativeUpdate: return new QorNativeUpdateBanner(container);
    case QorPopupNotice::appReload: return new QorAppReloadBanner(container);
    case QorPopupNotice::install: return new QorInstallBanner(container);
    case QorPopupNotice::releaseNotice: return new QorNoticeBanner(container);
  }
  return new QWidget;
}

}  // namespace

std::string qorPopupNoticeName(QorPopupNotice notice) {
  switch (notice) {
    case QorPopupNotice::namEditionSwitch: return "namEditionSwitch";
    case QorPopupNotice::firmwareUpdate: return "firmwareUpdate";
    case QorPopupNotice::nativeUpdate: return "nativeUpdate";
    case QorPopupNotice::appReload: return "appReload";
    case QorPopupNotice::install: return "install";
    case QorPopupNotice::releaseNotice: return "releaseNotice";
  }
  return {};
}

// Each watch reruns this function when its condition changes, and the order of the lines is the
// priority. With a firmware update and the install banner both due, the queue is {firmwareUpdate,
// install} and the front one is shown.
const Provider<std::vector<QorPopupNotice>> qorNoticeQueueProvider("qorNoticeQueueProvider", [](Ref& ref) {
  using N = QorPopupNotice;
  std::vector<N> queue;
  if (ref.watch(namEditionSwitchProvider)) queue.push_back(N::namEditionSwitch);
  if (ref.watch(qorUpdateProvider)) queue.push_back(N::firmwareUpdate);
  if (ref.watch(qorNativeUpdateProvider)) queue.push_back(N::nativeUpdate);
  if (ref.watch(qorAppReloadVisibleProvider)) queue.push_back(N::appReload);
  if (ref.watch(qorInstallBannerVisibleProvider)) queue.push_back(N::install);
  if (ref.watch(qorNoticeVisibleProvider)) queue.push_back(N::releaseNotice);
  return queue;
});

QorNoticePopups::QorNoticePopups(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-notice-popups");
  // Has to be set here: a first empty queue equals the empty shown_, so follow returns before it
  // reaches its own call.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Kept alive while the main page exists.
  bindProvider(this, container, fwInstalledRecorderProvider, [](const std::monostate&) {});
  bindProvider(this, container, qorNoticeQueueProvider,
               [this](const std::vector<QorPopupNotice>& queue) { follow(queue); });
}

void QorNoticePopups::follow(const std::vector<QorPopupNotice>& queue) {
  const std::optional<QorPopupNotice> first = queue.empty() ? std::nullopt : std::optional(queue.front());
  // Only the front counts. While firmwareUpdate shows, {firmwareUpdate, install} changes nothing,
  // but {namEditionSwitch, firmwareUpdate} replaces the card.
  if (first == shown_) return;
  shown_ = first;
  if (popup_) {
    popup_->hide();
    // The change can come from a button inside this very pop-up, so deletion waits for the event
    // loop; hiding it first takes it off the page at once.
    popup_->deleteLater();
    popup_ = nullptr;
  }
  // Empty, the layer lets every input through to the page.
  setAttribute(Qt::WA_TransparentForMouseEvents, !first);
  if (!first) return;
  popup_ = new QorNoticePopup(container_, *first, this);
  // No layout manages the pop-up, so its geometry is set by hand here and again in resizeEvent.
  popup_->setGeometry(rect());
  popup_->show();
}

void QorNoticePopups::resizeEvent(QResizeEvent*) {
  if (popup_) popup_->setGeometry(rect());
}

QorNoticePopup::QorNoticePopup(ProviderContainer& container, QorPopupNotice notice, QWidget* parent) : QWidget(parent) {
  setObjectName(QString::fromStdString("qor-popup-" + qorPopupNoticeName(notice)));
  holdChild(this, new ZumbDialog(bannerOf(container, notice), {.maxWidth = 560, .padding = {12, 12, 12, 12}}));
}

// Alpha 153 of 255 darkens the page by 60 %.
void QorNoticePopup::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 153)); }

// The barrier closes nothing and lets nothing through.
void QorNoticePopup::mousePressEvent(QMouseEvent* event) { event->accept(); }
void QorNoticePopup::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void QorNoticePopup::wheelEvent(QWheelEvent* event) { event->accept(); }

}  // namespace zumbralo
