// The restore's section rules: which sections a backup file offers on the connected pedal, which
// stay as they are (the global settings of another pedal model) and which this pedal cannot take
// (the other edition's, the normal edition's slots on the NAM edition), the sections chosen at
// first and each section's row text. Pure: the restore dialog derives them again on every build.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/model/device_model.h"

namespace zumbralo {

// "Ember Crate" and "Torvane 2" are theirs; every other label is a Cinder Vane.
DeviceModel qorBackupModelOf(const QorBackup& backup);

struct QorRestoreRules {
  // The sections the backup holds, in the order the dialog lists them ("order" never).
  std::vector<std::string> present;
  DeviceModel source = DeviceModel::cinderVane;
  DeviceModel target = DeviceModel::cinderVane;
  // The backup was made on another pedal model.
  bool cross = false;
  // Stay on the other model: the global settings of a cross restore.
  std::set<std::string> locked;
  // The pedal runs the other edition (NAM or normal) than the backup was made on.
  bool editionMismatch = false;
  // Sections this pedal cannot take.
  std::set<std::string> blocked;
  bool backupIsNam = false;
};

// `filePedal` is the pedal model files are checked against (unknown: no cross restore);
// `namEdition`, whether the pedal runs the NAM edition.
QorRestoreRules qorRestoreRules(const QorBackup& backup, DeviceModel filePedal, bool namEdition);
// Every present section neither locked nor blocked; "qorSettings" only without a cross restore.
std::set<std::string> qorRestoreInitialSections(const QorRestoreRules& rules);
// The section's row: its label, with " — stay on the Ember Crate" when locked, " — only on the
// NAM Qor" (or "normal") for a section of the other edition, " — not on the NAM Qor" for one the
// NAM edition lacks.
std::string qorRestoreSectionText(const QorRestoreRules& rules, const std::string& key);

}  // namespace zumbralo
