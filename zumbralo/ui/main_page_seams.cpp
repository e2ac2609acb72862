#include "zumbralo/ui/main_page_seams.h"

#include <QPainter>
#include <QVBoxLayout>

#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/fonts.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

const Provider<std::optional<bool>> qorTouchDeviceProvider("qorTouchDeviceProvider",
                                                           [](Ref&) { return std::optional<bool>(false); });

void useQorPwaStartup(QWidget*, ProviderContainer&) {}
void useT3kRedirectResume(QWidget*, ProviderContainer&) {}


QorToolbar::QorToolbar(ProviderContainer&, bool showTempoChip, QWidget* parent)
    : QWidget(parent), showTempoChip_(showTempoChip) {
  setObjectName("qor-toolbar");
}

QorNoticePopups::QorNoticePopups(ProviderContainer&, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-notice-popups");
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QorDspLoadBanner::QorDspLoadBanner(ProviderContainer&, QMarginsF, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-dsp-load-banner");
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QorIdleConnectActions::QorIdleConnectActions(ProviderContainer&, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-idle-connect-actions");
}

CommunityTryingBar::CommunityTryingBar(ProviderContainer&, bool compact, QWidget* parent)
    : QWidget(parent), compact_(compact) {
  setObjectName("community-trying-bar");
}

namespace {

class CommunityTitle : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {240, 40}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setFont(appFont(20, 600));
    p.setPen(qcolor(appTheme(this).ink));
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, "Community presets");
  }
};

}  // namespace

CommunityPresetsPage::CommunityPresetsPage(ProviderContainer&, Params params, QWidget* parent)
    : QWidget(parent), params_(std::move(params)) {
  setObjectName("community-presets-page");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->addWidget(new CommunityTitle);
  auto onClose = params_.onClose;
  auto* close = new ZumbButton({.label = "Close", .onPressed = [onClose] {
                                  if (onClose) onClose();
                                }, .height = 36, .minWidth = 0});
  close->setObjectName("community-close");
  column->addWidget(close, 0, Qt::AlignLeft);
  column->addStretch();
}

void CommunityPresetsPage::closePage() const {
  if (params_.onClose) params_.onClose();
}

}  // namespace zumbralo
