/*
 * Holds the given child and stores the periods; the container is not used.
 */
#include "zumbralo/qor/ui/qor_settings_watcher_seam.h"

#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

QorSettingsWatcher::QorSettingsWatcher(ProviderContainer&, Periods periods, QWidget* child, QWidget* parent)
    : QWidget(parent), periods_(periods) {
  holdChild(this, child);
}

}  // namespace zumbralo
