#include "zumbralo/ui/main_page_seams.h"

namespace zumbralo {

const Provider<std::optional<bool>> qorTouchDeviceProvider("qorTouchDeviceProvider",
                                                           [](Ref&) { return std::optional<bool>(false); });

Subscription qorWatchTuner(QWidget*, ProviderContainer&) { return {}; }
void useQorPwaStartup(QWidget*, ProviderContainer&) {}
void useT3kRedirectResume(QWidget*, ProviderContainer&) {}

QorToolbar::QorToolbar(ProviderContainer&, bool showTempoChip, QWidget* parent)
    : QWidget(parent), showTempoChip_(showTempoChip) {
  setObjectName("qor-toolbar");
}

QorTunerButton::QorTunerButton(ProviderContainer&, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-tuner-button");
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

}  // namespace zumbralo
