// The NAM edition's screen theme, written to the pedal through the Qor controller's runner. The
// settings section and the appearance dialog both write it here.
#pragma once

#include <QCoroTask>

#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Writes theme `theme` (one of the indexes of the pedal's theme names) as the operation "Theme "
// + its name: ok "Theme " + the name when the pedal acknowledged it, then the info is read again so
// that the views follow; else "Theme not changed (" + the write's status + ")". The runner's own
// refusals ("busy: …") come back as they are; a theme outside the names fails without a frame.
QCoro::Task<QorOpResult> namWriteTheme(ProviderContainer& container, int theme);

}  // namespace zumbralo
