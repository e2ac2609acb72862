/*
 * Passes the page straight to holdChild and leaves the container unread, so no verdict changes
 * what shows.
 */
#include "zumbralo/qor/ui/qor_unsupported_gate_seam.h"

#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

QorUnsupportedGate::QorUnsupportedGate(ProviderContainer&, QWidget* page, QWidget* parent) : QWidget(parent) {
  setObjectName("qor-unsupported-gate");
  holdChild(this, page);
}

}  // namespace zumbralo
