#include "zumbralo/qor/ui/qor_notice_seams.h"

#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

const StateProvider<std::optional<QorNativeUpdate>> qorNativeUpdateProvider("qorNativeUpdateProvider",
                                                                            std::optional<QorNativeUpdate>());

QorNativeUpdateBanner::QorNativeUpdateBanner(ProviderContainer&, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-native-update-banner");
  holdChild(this, keyedText("qor-native-update-title", "A newer Windows app is available", kitFont(15, QFont::Bold)));
}

}  // namespace zumbralo
