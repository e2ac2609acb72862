// The flash controller's record of the firmware last seen on each pedal model, kept in the
// appearance preferences ("fw_last_installed_" + model) that the application's entry gives it.
#pragma once

#include <memory>

#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/theme/appearance_prefs.h"

namespace zumbralo {

std::shared_ptr<FwInstalledPrefs> fwInstalledPrefsOf(std::shared_ptr<AppearancePrefs> prefs);

}  // namespace zumbralo
