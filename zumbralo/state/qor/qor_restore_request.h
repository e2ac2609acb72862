// A backup file turned into what a restore needs once the pedal has been read: the backup to
// restore (converted for this pedal model and reduced to the chosen presets), the fresh read,
// the chosen sections, the plan, the global settings that differ and what was left out.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QCoroTask>

#include "zumbralo/model/device_model.h"
#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/backup/qor_restore_plan.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct QorRestoreRequest {
  // The model the backup was made on, when it was converted for this pedal.
  std::optional<DeviceModel> crossFrom;
  std::vector<std::string> changes;
  std::vector<std::string> leftOut;
  QorBackup backup;
  std::set<std::string> sections;
  // The pedal as read just before planning.
  QorBackup pedal;
  QorRestorePlan plan;
  // Global setting name -> value to write, in the file's order.
  std::vector<std::pair<std::string, std::int64_t>> globals;
  // Where in the plan's presets the run starts.
  int resumeAt = 0;

  // What changes on the pedal, one line each: the conversion, the global settings, the plan.
  std::vector<std::string> describe() const;
  bool operator==(const QorRestoreRequest&) const = default;
};

// "Ember Crate" and "Torvane 2" are theirs; every other label is a Cinder Vane.
DeviceModel qorBackupModelOf(const QorBackup& backup);

// Whether a backup's re-amp setting may go to the pedal: always onto an Ember Crate; onto a
// Cinder Vane or Torvane 2 only from the same model, with caps2 bit 40 and a Qor tag of at
// least 0.9.9 (0.9.9.1 on a Torvane 2).
bool qorReampMayRestore(DeviceModel target, std::uint32_t caps2, DeviceModel source,
                        const std::optional<std::string>& qorTag);

using QorGlobals = std::vector<std::pair<std::string, std::int64_t>>;

// The file's global settings that the pedal read holds otherwise, in the file's order; re-amp only
// when `reamp`.
QorGlobals qorGlobalsToWrite(const std::optional<QorGlobals>& file, const std::optional<QorGlobals>& pedal,
                             bool reamp);

// Parses the file, refuses one of another pedal model that cannot cross, reads the pedal
// ("Reading the pedal before the restore"), places and converts the chosen presets (`picks`:
// indices, none for all; `start`: the first target slot, none for their own numbers), plans, and
// keeps the global settings that differ. (request, no problems) or (none, the problems).
QCoro::Task<std::pair<std::optional<QorRestoreRequest>, std::vector<std::string>>> qorPrepareRestore(
    ProviderContainer& container, std::string text, std::set<std::string> sections, std::optional<int> start,
    std::optional<std::set<int>> picks);

// The request planned again after the user flipped a switch (none: as before; Sync stays as the
// user left it), with the same backup, read and drop blocks; the pedal is not read again.
QorRestoreRequest qorReplanRestore(ProviderContainer& container, const QorRestoreRequest& request,
                                   std::optional<bool> namOverwrite = std::nullopt,
                                   std::optional<bool> unsync = std::nullopt);

}  // namespace zumbralo
