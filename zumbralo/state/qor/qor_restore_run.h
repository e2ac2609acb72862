// A restore carried out: a safety copy of the pedal as it was read, the plan as one "Restore"
// operation of the Qor controller, the global settings that differ, then the application's view
// of the pedal read again and the outcome in the backup view.
#pragma once

#include <optional>
#include <string>

#include <QCoroTask>

#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/qor/qor_restore_request.h"

namespace zumbralo {

// "helvaran-qor-backup-…-before-restore.zbbackup.json": the pedal read's own name with its first
// ".zbbackup" marked.
std::string qorBeforeRestoreName(const QorBackup& pedal);

// Whether the restore makes the pedal select and save presets (its scenes and EXP A–D go that
// way): never on a pedal that takes whole presets by slot (caps2 bit 800 on a Cinder Vane, Torvane
// 2 or Ember Crate).
bool qorRestoreSelectsPresets(ProviderContainer& container, const QorRestoreRequest& request);

// Offers the safety copy, runs the plan, writes the global settings within their rows' spans,
// refreshes names, info and the current preset, and puts the outcome (text and report lines)
// into the backup view. Nothing reaches the pedal when the safety copy was not saved. The result's
// text is the message the backup view shows. Never throws.
QCoro::Task<QorRestoreResult> qorRunRestore(ProviderContainer& container, QorRestoreRequest request);

}  // namespace zumbralo
