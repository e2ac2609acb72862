// What the backup card and the restore dialog show of the last backup or restore: replaced whole
// on every change by the operations that read, save and restore the pedal.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct QorBackupUi {
  // The outcome of the last backup or restore; none: the card's own description.
  std::optional<std::string> message{};
  bool error = false;
  // A backup is read (the card shows its progress).
  bool busy = false;
  // The read backup waits in the save window.
  bool saving = false;
  // What the last restore left out or plays differently here.
  std::vector<std::string> report{};
  // The backup last read or restored; every operation carries it on.
  std::optional<QorBackup> backup{};
  bool operator==(const QorBackupUi&) const = default;
};
extern const StateProvider<QorBackupUi> qorBackupUiProvider;

// The status line while a save window of the backup or the restore is open, with the progress bar
// full; none clears both.
void qorAnnounceSave(ProviderContainer& container, std::optional<std::string> text);

}  // namespace zumbralo
