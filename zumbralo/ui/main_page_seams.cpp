/*
 * Empty widgets that carry only an object name, and for the toolbar its tempo chip flag; container
 * and margins are ignored.
 */
#include "zumbralo/ui/main_page_seams.h"

namespace zumbralo {


QorToolbar::QorToolbar(ProviderContainer&, bool showTempoChip, QWidget* parent)
    : QWidget(parent), showTempoChip_(showTempoChip) {
  setObjectName("qor-toolbar");
}

QorDspLoadBanner::QorDspLoadBanner(ProviderContainer&, QMarginsF, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-dsp-load-banner");
  // Mouse events pass through to the widgets beneath the banner.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

QorIdleConnectActions::QorIdleConnectActions(ProviderContainer&, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-idle-connect-actions");
}

}  // namespace zumbralo
