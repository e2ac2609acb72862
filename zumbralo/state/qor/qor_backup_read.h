// The whole-pedal backup as the backup card runs it: the global settings read first, then one
// operation of the Qor controller's runner that reads the pedal section by section, with the
// controller's progress and a cancel the user can ask for at any time; and the saving of what
// was read through the save window.
#pragma once

#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Set to end the backup that runs at its next step.
extern const StateProvider<bool> qorBackupCancelProvider;

struct QorBackupRead {
  // "Backup: 50 presets read", or the failure's text.
  QorOpResult result;
  // What was read; none unless the result is ok.
  std::optional<QorBackup> backup;
};

// Whether a backup read makes the pedal select its presets: a Cinder Vane whose stored scenes
// come back without the blocks they switch on and off; false before a detection.
bool qorBackupSelectsPresets(ProviderContainer& container);

// Reads the whole pedal. The pedal selects presets only when the data assets are loaded and the
// current preset has no unsaved changes (a Cinder Vane whose scenes with on/off need the edit
// buffer); the preset that was current is loaded again afterwards, whether the read ended well
// or not. A failed read puts its text into the
// backup view as an error. Never throws.
QCoro::Task<QorBackupRead> qorReadBackup(ProviderContainer& container, std::string what = "Backup");

// Asks the backup that runs to stop.
void qorCancelBackup(ProviderContainer& container);

// The backup's text through the save window under the given name (by default the backup's own);
// the chosen path, or none when the user cancelled. Errors (a refused name, a failed write)
// reach the caller.
QCoro::Task<std::optional<std::string>> qorSaveBackup(ProviderContainer& container, const QorBackup& backup,
                                                      std::optional<std::string> fileName = std::nullopt);

}  // namespace zumbralo
