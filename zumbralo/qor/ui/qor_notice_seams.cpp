/*
 * Shows one fixed title as the banner's child; the container is not used, so the banner follows no
 * state.
 */
#include "zumbralo/qor/ui/qor_notice_seams.h"

#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

NamEditionSwitchBanner::NamEditionSwitchBanner(ProviderContainer&, QWidget* parent) : QWidget(parent) {
  setObjectName("nam-edition-switch-banner");
  holdChild(this, keyedText("nam-edition-switch-title", "Firmware edition switched", kitFont(15, QFont::Bold)));
}

}  // namespace zumbralo
