/*
 * Shows the current update advice as a panel with buttons and hides itself when there is none. The
 * binding made in the constructor hands each advice to showAdvice(), which replaces the whole
 * panel, and buttonsFor() picks the buttons by the advice's type. "Later" and "Got it" go to the
 * notifier's dismiss(), whose cleared state comes back through the same binding.
 */
#include "zumbralo/ui/qor/qor_update_banner.h"

#include <vector>

#include <QPointer>
#include <QVBoxLayout>

#include "zumbralo/platform/web_links.h"
#include "zumbralo/ui/qor/qor_fw_flash_ui.h"
#include "zumbralo/ui/qor/qor_notice_parts.h"
#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/state/qor/qor_native_update.h"
#include "zumbralo/ui/qor/qor_update.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

QorUpdateBanner::QorUpdateBanner(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
  setObjectName("qor-update-banner");
  // Has to come before the advice binding, because showAdvice() adds its panel to this layout.
  bareColumn(this);
  // The value is not used; the binding is there only to have this widget listen to the provider.
  bindProvider(this, container, fwInstalledRecorderProvider, [](const std::monostate&) {});
  bindProvider(this, container, qorUpdateProvider,
               [this](const std::optional<QorUpdateAdvice>& advice) { showAdvice(advice); });
}

void QorUpdateBanner::showAdvice(const std::optional<QorUpdateAdvice>& advice) {
  if (body_) {
    // The change can come from a click on one of this panel's own buttons, so the panel is hidden
    // now and deleted from the event loop.
    body_->hide();
    body_->deleteLater();
    body_ = nullptr;
  }
  if (!advice) {
    // A hidden widget takes no room in a parent's layout by default, so no gap is left.
    setVisible(false);
    return;
  }
  const QorUpdateTexts texts = qorUpdateTexts(*advice);
  auto* content = new QWidget;
  QVBoxLayout* column = bareColumn(content);
  column->addWidget(qorNoticeHeading("qor-update-title", q(texts.title)));
  column->addSpacing(6);
  column->addWidget(qorNoticeBody("qor-update-body", q(texts.body)));
  column->addSpacing(12);
  column->addWidget(buttonsFor(*advice));
  body_ = qorNoticePanel(content);
  layout()->addWidget(body_);
  setVisible(true);
}

QWidget* QorUpdateBanner::buttonsFor(const QorUpdateAdvice& advice) {
  ProviderContainer* c = &container_;
  // The URI is copied into the handler, as the advice may be replaced before the click.
  const auto open = [c](QUrl uri) { return [c, uri] { c->read(qorOpenLinkProvider)(uri); }; };
  const auto dismiss = [c] { c->notifier(qorUpdateProvider).dismiss(); };
  std::vector<QWidget*> buttons;
  if (const auto* offer = std::get_if<QorUpdateAvailable>(&advice)) {
    QPointer<QWidget> self(this);
    // A NAM offer opens the dialog for cinderVane whatever family it names: with nam set and
    // family torvane2, the dialog still gets cinderVane.
    const DeviceModel family = offer->nam ? DeviceModel::cinderVane : offer->family;
    buttons.push_back(qorNoticeButton("qor-update-now", "Update now", [self, c, family] {
      if (self) detach(openFirmwareUpdateDialog(self, *c, family), "opening the firmware update");
    }, true));
    // A feed that names another site gets no download or notes button.
    if (offer->fileUri) {
      buttons.push_back(qorNoticeButton("qor-update-download", "Download " + q(offer->latestLabel()), open(*offer->fileUri)));
    }
    if (offer->notesUri) buttons.push_back(qorNoticeButton("qor-update-notes", "What's new", open(*offer->notesUri)));
    buttons.push_back(qorNoticeButton("qor-update-later", "Later", dismiss));
  } else if (std::holds_alternative<QorNewerFirmwareHint>(advice)) {
    buttons.push_back(qorNoticeButton("qor-update-later", "Later", dismiss));
  } else {
    // Only the stock hint is left here. Another alternative added to the variant needs its own
    // branch above, or std::get throws.
    const auto& stock = std::get<QorStockHint>(advice);
    const QString about = stock.family == DeviceModel::emberCrate ? "About the Ember Crate QOR" : "About the QOR";
    buttons.push_back(qorNoticeButton("qor-update-about", about, open(stock.siteUri), true));
    buttons.push_back(qorNoticeButton("qor-update-got-it", "Got it", dismiss));
  }
  return qorNoticeButtonRow(buttons);
}

}  // namespace zumbralo
