// Stand-in for the file pick that opens the restore dialog, under the name the backup card calls:
// until the restore dialog exists it completes at once, as if nothing was picked.
#pragma once

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/runtime/provider.h"

namespace zumbralo {

QCoro::Task<void> qorPickAndRestore(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
