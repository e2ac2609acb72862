/*
 * Reads a backup from the pedal, has it saved to a file and reports each stage through
 * qorBackupUiProvider. backupNowWork sets the view to reading, then to saving, then to idle with a
 * message; the helpers above it build that idle view and the text. The earlier backup stays in the
 * view until a new one has been read.
 */
#include "zumbralo/state/qor/qor_backup_now.h"

#include <exception>
#include <utility>
#include <vector>

#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo {

namespace {

// The separator goes only between parts: "a" and "b" with "; " give "a; b", and an empty list
// gives an empty string.
std::string joinedNotes(const std::vector<std::string>& parts, const std::string& by) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : by) + p;
  return out;
}

QorBackupUi idleBackupUi(std::optional<std::string> message, bool error, std::optional<QorBackup> backup) {
  return QorBackupUi{std::move(message), error, false, false, {}, std::move(backup)};
}

}  // namespace

// Two models and one skipped give " (with 2 NAM models; not saved: ...)". The leading space lets
// the note follow the path directly, and a backup without a NAM section adds nothing.
std::string qorNamBackupNote(const QorBackup& backup) {
  if (!backup.namModels) return {};
  const NamBackupSection& nam = *backup.namModels;
  const std::size_t n = nam.models.size();
  std::string note = " (with " + std::to_string(n) + " NAM model" + (n == 1 ? "" : "s");
  if (!nam.skipped.empty()) {
    std::vector<std::string> skips;
    for (const NamBackupSkip& skip : nam.skipped) {
      std::string line = skip.line();
      const std::string tail = ", not saved";
      // The phrase already stands once before the whole list, so it is cut from the end of each
      // entry.
      if (line.ends_with(tail)) line.erase(line.size() - tail.size());
      skips.push_back(std::move(line));
    }
    note += "; not saved: " + joinedNotes(skips, "; ");
  }
  return note + ")";
}

namespace {

QCoro::Task<std::optional<std::string>> backupNowWork(ProviderContainer& container) {
  const LiveToken alive = containerAlive(container);
  // Decided before the read: the read itself may change what the editor holds.
  const bool unsavedScenes = container.read(presetModifiedProvider) && qorBackupSelectsPresets(container) &&
                             container.read(filePedalProvider) == DeviceModel::cinderVane;
  // Kept aside because each new view value replaces the whole state, and the backup shown so far
  // would be lost with it.
  const std::optional<QorBackup> before = container.read(qorBackupUiProvider).backup;
  container.set(qorBackupUiProvider, QorBackupUi{std::nullopt, false, true, false, {}, before});

  QorBackupRead read = co_await whileAlive(alive, qorReadBackup(container));
  if (!read.backup) {
    // A failed read has put its own message in the view already.
    const QorBackupUi now = container.read(qorBackupUiProvider);
    // Only a view still marked busy is reset, so an error message written by the read stays.
    if (now.busy) container.set(qorBackupUiProvider, idleBackupUi(std::nullopt, false, now.backup));
    co_return std::nullopt;
  }
  QorBackup backup = std::move(*read.backup);

  container.set(qorBackupUiProvider, QorBackupUi{std::nullopt, false, true, true, {}, before});
  qorAnnounceSave(container, "Backup read: choose where to save the file (save window)");
  // settled turns a save error into a value, so the save announcement below is withdrawn on
  // failure as well.
  const Settled<std::optional<std::string>> saved = co_await whileAlive(alive, settled(qorSaveBackup(container, backup)));
  // Flattens two levels: the outer one is empty after an error, the inner one when no file was
  // chosen.
  const std::optional<std::string> path = saved.value.value_or(std::nullopt);
  const std::optional<std::string> failure =
      saved.error ? std::optional<std::string>(errorText(saved.error)) : std::nullopt;
  qorAnnounceSave(container, std::nullopt);
  if (failure) {
    // The backup was read in full, so the view receives it even though no file was written.
    container.set(qorBackupUiProvider, idleBackupUi("Backup read, not saved: " + *failure, true, std::move(backup)));
    co_return std::nullopt;
  }
  std::string message;
  if (!path) {
    message = "Backup read, not saved (cancelled)";
  } else {
    message = "Backup saved: " + *path + qorNamBackupNote(backup);
    if (!backup.notices.empty()) message += ". " + joinedNotes(backup.notices, ". ");
    // Added only to the message of a saved file; a cancelled save does not mention the scenes.
    if (unsavedScenes) {
      message +=
          ". The current preset had unsaved changes: scenes that switch blocks on / off were not read (save or "
          "reload the preset, then back up again)";
    }
  }
  container.set(qorBackupUiProvider, idleBackupUi(std::move(message), false, std::move(backup)));
  co_return path;
}

}  // namespace

// An empty result covers a failed read, a failed or cancelled save and a container that went; the
// view's message tells the first three apart.
QCoro::Task<std::optional<std::string>> qorBackupNow(ProviderContainer& container) {
  return endsQuietly(backupNowWork(container), std::optional<std::string>());
}

}  // namespace zumbralo
