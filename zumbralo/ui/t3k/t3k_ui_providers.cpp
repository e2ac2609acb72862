/*
 * Constant false that still depends on the install state through its watch.
 */
#include "zumbralo/ui/t3k/t3k_ui_providers.h"

#include "zumbralo/state/qor/qor_pwa.h"

namespace zumbralo {

const Provider<bool> t3kRedirectModeProvider("t3kRedirectModeProvider", [](Ref& ref) {
  ref.watch(qorPwaProvider);
  return false;
});

}  // namespace zumbralo
