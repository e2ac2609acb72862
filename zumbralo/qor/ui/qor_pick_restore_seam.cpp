/*
 * Ignores both arguments and ends without opening anything.
 */
#include "zumbralo/qor/ui/qor_pick_restore_seam.h"

namespace zumbralo {

QCoro::Task<void> qorPickAndRestore(QWidget*, ProviderContainer&) { co_return; }

}  // namespace zumbralo
