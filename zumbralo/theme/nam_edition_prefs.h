// The edition switch's two preferences per pedal model ("pedal_edition_" + model and
// "pending_edition_reset_" + model), kept in the appearance preferences that the application's
// entry gives the switch's state. A write the store cannot keep stays in memory and is logged.
#pragma once

#include <memory>

#include "zumbralo/state/nam/nam_edition_switch.h"
#include "zumbralo/theme/appearance_prefs.h"

namespace zumbralo {

std::shared_ptr<NamEditionPrefs> namEditionPrefsOf(std::shared_ptr<AppearancePrefs> prefs);

}  // namespace zumbralo
