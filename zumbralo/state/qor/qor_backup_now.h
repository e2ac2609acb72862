// The backup the user asks for from the backup card (and the edition switch before it changes
// the firmware): the whole pedal read, then offered through the save window, with every step in
// the backup view.
#pragma once

#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// " (with 2 NAM models; not saved: NAM slot 05 \"Plexi\": too large)", or empty without a NAM
// section.
std::string qorNamBackupNote(const QorBackup& backup);

// Reads the pedal and saves the backup where the user chooses; the saved path, or none when
// nothing was saved (the read failed, the window was cancelled or the write failed; the backup
// view says which). Never throws.
QCoro::Task<std::optional<std::string>> qorBackupNow(ProviderContainer& container);

}  // namespace zumbralo
