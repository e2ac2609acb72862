/*
 * Derives from a backup's contents, its pedal label and edition, and the connected pedal's model
 * and edition which sections are listed, locked or blocked. One function fills the whole rule set,
 * and the ones for the initial choice and the row text only read it, so it has to be complete
 * before they run. Nothing is kept between calls.
 */
#include "zumbralo/backup/qor_restore_rules.h"

#include "zumbralo/backup/qor_restore_plan.h"
#include "zumbralo/model/device_file_checks.h"

namespace zumbralo {

namespace {

// A section whose key is not in this list is never offered, even when the backup holds it.
const char* const kSectionOrder[] = {"namModels", "midiMap", "qorSettings", "globalEq", "globals",
                                     "irs",       "clones",  "presets",     "scenes",   "midiPedals"};

}  // namespace

DeviceModel qorBackupModelOf(const QorBackup& backup) {
  if (backup.pedal.model == "Ember Crate") return DeviceModel::emberCrate;
  if (backup.pedal.model == "Torvane 2") return DeviceModel::torvane2;
  return DeviceModel::cinderVane;
}

QorRestoreRules qorRestoreRules(const QorBackup& backup, DeviceModel filePedal, bool namEdition) {
  QorRestoreRules rules;
  for (const char* key : kSectionOrder) {
    if (backup.has(key)) rules.present.emplace_back(key);
  }
  rules.source = qorBackupModelOf(backup);
  rules.target = filePedal == DeviceModel::emberCrate || filePedal == DeviceModel::torvane2 ? filePedal
                                                                                             : DeviceModel::cinderVane;
  // An unknown pedal falls back to cinderVane as target, so filePedal itself is tested too: an
  // Ember Crate backup then differs from the target, yet is no cross restore.
  rules.cross = filePedal != DeviceModel::unknown && rules.source != rules.target;
  if (rules.cross) rules.locked = {"globals"};
  rules.backupIsNam = backup.pedal.isNam();
  rules.editionMismatch = namEdition != rules.backupIsNam;
  if (rules.editionMismatch) rules.blocked = {"namModels", "presets", "scenes", "midiPedals"};
  if (namEdition) rules.blocked.insert({"globalEq", "irs", "clones"});
  return rules;
}

std::set<std::string> qorRestoreInitialSections(const QorRestoreRules& rules) {
  std::set<std::string> on;
  for (const std::string& key : rules.present) {
    if (rules.locked.contains(key) || rules.blocked.contains(key)) continue;
    if (rules.cross && key == "qorSettings") continue;
    on.insert(key);
  }
  return on;
}

std::string qorRestoreSectionText(const QorRestoreRules& rules, const std::string& key) {
  const std::string label = qorRestoreSectionLabel(key);
  if (rules.locked.contains(key)) return label + " \u2014 stay on the " + pedalLabel(rules.source);
  if (!rules.blocked.contains(key)) return label;
  const bool ofEdition = key == "namModels" || key == "presets" || key == "scenes" || key == "midiPedals";
  // With a normal backup on the NAM edition, "presets" gets this text, while "irs" falls through
  // to the last line.
  if (rules.editionMismatch && ofEdition) {
    return label + " \u2014 only on the " + (rules.backupIsNam ? "NAM" : "normal") + " Qor";
  }
  return label + " \u2014 not on the NAM Qor";
}

}  // namespace zumbralo
