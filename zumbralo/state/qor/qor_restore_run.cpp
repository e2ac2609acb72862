/*
 * Carries out a prepared restore in fixed stages: save a copy of the pedal as read, run the plan
 * as one controller operation, write the differing global settings, reread what the application
 * shows, and publish the outcome. No plan runs without the saved copy, and global settings follow
 * only a plan that succeeded. The wire held from the start tells the later stages whether they
 * still face the same pedal. The runner's full result travels through a shared slot, because the
 * operation's own result carries less.
 */
#include "zumbralo/state/qor/qor_restore_run.h"

#include <exception>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "zumbralo/model/global_settings.h"
#include "zumbralo/model/global_settings_ranges.h"
#include "zumbralo/qor/qor_ops.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/global_settings_ops.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_backup_read.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_restore_callbacks.h"

namespace zumbralo {

namespace {

// The acknowledgement wait of every session the restore opens.
constexpr Millis kRestoreAckTimeout{5000};
// The pedal keeps a tempo sync per block.
constexpr std::uint32_t kSyncPerBlock = 0x400000;
// The pedal takes whole presets by slot.
constexpr std::uint32_t kRestoreBySlot = 0x800;

const std::string kLinkGoneBefore = "The pedal was disconnected before the restore began: nothing was written";
const std::string kLinkGoneBeforeGlobals = "The pedal was disconnected before its global settings were written";
const std::string kNotSaved = "The pre-restore backup was not saved: nothing was written";

// What the operation needs, gathered before it is handed to the controller. runRestoreWork fills
// it by position, so the order of the fields matters.
struct RestoreJob {
  std::shared_ptr<Clock> clock;
  QorSessionLog log;
  std::function<void(const std::string&, int, int)> progress;
  std::shared_ptr<const DataAssets> assets;  // none: no knobs, pins, save or select
  bool pinSync = false;
  QorBackup backup;
  QorRestorePlan plan;
  int resumeAt = 0;
  // Filled by restoreOp and read by runRestoreWork; it stays empty when the operation was refused
  // or ended before the runner answered.
  std::shared_ptr<std::optional<QorRestoreResult>> out;
};

// Builds the runner inside the operation, because the select and save callbacks use the session of
// `ops`, which has to outlive them.
QCoro::Task<QorOpResult> restoreOp(QorOps& ops, QorCapabilities caps, RestoreJob job) {
  QorBackupRunner runner(ops, job.clock, std::move(caps), job.log);
  runner.progress = job.progress;
  runner.writeAckTimeout = kRestoreAckTimeout;
  QorSavePreset save;
  QorSelectPreset select;
  // Without app data the callbacks stay empty, and the runner is handed an empty save and select.
  if (job.assets) {
    runner.knobsOf = qorRestoreKnobsOf(job.assets);
    if (job.pinSync) runner.pins = qorRestorePins(job.assets);
    save = qorRestoreSave(ops.session(), job.clock, job.assets);
    select = qorRestoreSelect(ops.session(), job.clock, job.assets);
  }
  QorRestoreResult result =
      co_await runner.restore(std::move(job.backup), std::move(job.plan), job.resumeAt, std::move(save),
                              std::move(select));
  // Both are taken out before the result is moved into the shared slot, as they are needed again
  // for the operation's own answer.
  const bool ok = result.ok;
  std::string text = result.text;
  *job.out = std::move(result);
  co_return QorOpResult{ok, std::move(text), std::nullopt, ok ? QorOpCode::done : QorOpCode::failed};
}

// Sends one global setting by the operation that edits it; true when its frame was sent.
QCoro::Task<bool> writeGlobal(ProviderContainer& container, std::string name, int value) {
  // Names with an operation of their own are picked out first; whatever is left goes to the
  // general one under its own name.
  if (name == "globalVolume") co_return co_await setGlobalVolume(container, value);
  if (name == "inputLevel" || name == "fxRecLevel" || name == "btRecLevel" || name == "monitorLevel") {
    co_return co_await setGlobalLevel(container, std::move(name), value);
  }
  if (name == "expFsTarget") co_return co_await setExpFsTarget(container, value);
  if (name == "expFsTarget2") co_return co_await setExpFsTarget(container, value, true);
  co_return co_await setGlobalSetting(container, std::move(name), value);
}

std::string globalLine(const std::string& name, std::int64_t value, const std::string& why) {
  return "Global setting " + name + " (" + std::to_string(value) + "): " + why;
}

// The jack type the targets are judged by: the one the restore writes, else the pedal's.
int jackTypeAfter(const QorRestoreRequest& request) {
  // The backup's whole list is searched, not request.globals, which lacks a jack type that already
  // matches the pedal. A missing list is skipped, and 0 stands when neither holds the type.
  for (const std::optional<QorGlobals>* globals : {&request.backup.globals, &request.pedal.globals}) {
    if (!*globals) continue;
    for (const auto& [key, value] : **globals) {
      if (key == "expFsType") return static_cast<int>(value);
    }
  }
  return 0;
}

// The number of settings sent, and a report line for each one that was not.
struct GlobalsWritten {
  int sent = 0;
  std::vector<std::string> lines;
};

// The references stay valid because runRestoreWork awaits this to its end. One setting that does
// not fit or is not sent gets its line and does not stop the rest.
QCoro::Task<GlobalsWritten> writeGlobals(ProviderContainer& container, const LiveToken& alive,
                                         const QorRestoreRequest& request) {
  GlobalsWritten written;
  // Worked out once for the whole list, so a target's range follows the jack type the restore
  // leads to, whatever the order of the settings.
  const int jackType = jackTypeAfter(request);
  const bool steps = container.read(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
  for (const auto& [name, value] : request.globals) {
    const std::optional<GlobalSettingRange> range = globalSettingRange(name, jackType, steps);
    // Comparing with the cast value catches numbers too large for int: 4294967301 would be cut to
    // 5 and could pass the range. A name without a range needs only to fit an int.
    const bool fits = range ? range->contains(static_cast<int>(value)) && value == static_cast<int>(value)
                            : value == static_cast<int>(value);
    if (!fits) {
      written.lines.push_back(globalLine(
          name, value,
          range ? "outside " + std::to_string(range->low) + ".." + std::to_string(range->high) + ", not written"
                : "not a setting value, not written"));
      continue;
    }
    const bool sent = co_await whileAlive(alive, writeGlobal(container, name, static_cast<int>(value)));
    if (sent) {
      ++written.sent;
    } else {
      written.lines.push_back(globalLine(name, value, "not sent"));
    }
  }
  co_return written;
}

// Not a coroutine: the compiler cannot carry the default list of kinds into a coroutine frame.
QCoro::Task<void> refreshSlotNames(QorController& controller) { return controller.refreshNames(); }

// A read whose failure is left alone.
QCoro::Task<void> leftAlone(QCoro::Task<void> read) {
  // Whatever the read throws ends here, so the reads after it still run.
  try {
    co_await std::move(read);
  } catch (...) {
  }
}

// Names, info and slot names as the pedal now holds them; each read that fails is left alone.
QCoro::Task<void> refreshAfterRestore(ProviderContainer& container, const LiveToken& alive,
                                      const std::optional<PresetRef>& current) {
  // whileAlive stands outside leftAlone, so what it raises when the container is gone is not
  // swallowed along with a failed read.
  co_await whileAlive(alive, leftAlone(refreshNames(container)));
  QorController& controller = container.notifier(qorControllerProvider);
  co_await whileAlive(alive, leftAlone(controller.refreshInfo()));
  co_await whileAlive(alive, leftAlone(refreshSlotNames(controller)));
  // Comes after the names and info; with no preset shown at the start there is nothing to reload.
  if (current) co_await whileAlive(alive, loadPreset(container, *current));
}

QCoro::Task<QorRestoreResult> runRestoreWork(ProviderContainer& container, QorRestoreRequest request) {
  const LiveToken alive = containerAlive(container);
  QorController& controller = container.notifier(qorControllerProvider);
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(container);
  // Taken before the plan runs, since the run may make the pedal select other presets.
  const std::optional<PresetRef> current = container.read(currentPresetProvider);
  // The restore belongs to the link it starts on: after a reconnect or another pedal nothing of it
  // goes on, neither the plan nor the global settings nor the reload of the preset shown.
  const std::shared_ptr<QorWire> wire = container.read(qorWireProvider);
  // Compares the wire itself, not its state. The captured share keeps the old wire alive, so a new
  // one cannot turn up at the same address and pass for it.
  const auto linkStands = [&container, wire] { return container.read(qorWireProvider) == wire; };

  qorAnnounceSave(container,
                  "Choose where to save the backup of the pedal as it is now (save window); the restore starts "
                  "after it");
  // A save that fails is one the user did not make.
  const Settled<std::optional<std::string>> saved =
      co_await whileAlive(alive, settled(qorSaveBackup(container, request.pedal, qorBeforeRestoreName(request.pedal))));
  // A save that threw and one that gave no path both become none here and are treated alike.
  const std::optional<std::string> path = saved.value.value_or(std::nullopt);
  // Withdrawn whatever the save's outcome, so the request to choose a place does not stay on
  // screen.
  qorAnnounceSave(container, std::nullopt);
  if (!path) {
    container.set(qorBackupUiProvider, QorBackupUi{kNotSaved, true, false, false, {}, request.backup});
    co_return QorRestoreResult{false, kNotSaved, 0, {}};
  }
  // The save window may have stood open for long, so the link is checked again before anything is
  // written; the copy already saved is named in the message.
  if (!linkStands()) {
    const std::string gone = kLinkGoneBefore + std::string(". Before-restore backup: ") + *path;
    container.set(qorBackupUiProvider, QorBackupUi{gone, true, false, false, {}, request.backup});
    co_return QorRestoreResult{false, gone, 0, {}};
  }

  const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps;
  const std::optional<QorInfo> info = caps ? caps->info : std::nullopt;
  const DeviceModel pedal = container.read(filePedalProvider);
  // Sync values are written again only when both this pedal and the one the backup came from
  // report the per-block bit. An Ember Crate, missing info or a backup without capability bits
  // leaves it off.
  const bool pinSync = (pedal == DeviceModel::cinderVane || pedal == DeviceModel::torvane2) && info &&
                       (info->caps & kSyncPerBlock) != 0 && request.backup.pedal.caps &&
                       (*request.backup.pedal.caps & kSyncPerBlock) != 0;
  auto out = std::make_shared<std::optional<QorRestoreResult>>();
  RestoreJob job{container.read(clockProvider),
                 controller.logger(),
                 [&controller, alive](const std::string& label, int done, int total) {
                   // The controller is held by reference, so the token is asked before it is
                   // touched.
                   if (alive) controller.progress(label, done, total);
                 },
                 assets,
                 pinSync,
                 request.backup,
                 request.plan,
                 request.resumeAt,
                 out};
  QorOp op = [job = std::move(job)](QorOps& ops, QorCapabilities opCaps) {
    // The job is const inside the lambda, so a call passes on a copy; `out` in that copy still
    // points to the slot read below.
    return restoreOp(ops, std::move(opCaps), job);
  };
  const QorOpResult ran = co_await whileAlive(alive, controller.runQorOp("Restore", std::move(op)));
  // Refused, or ended by an error before the runner answered: the controller's text says which.
  QorRestoreResult result = out->value_or(QorRestoreResult{false, ran.message, 0, {}});

  // The plan succeeded but the link changed before the global settings, so the result turns into a
  // failure that keeps the runner's stopping point and notes. With no settings to write the
  // success stands.
  if (result.ok && !request.globals.empty() && !linkStands()) {
    result = QorRestoreResult{false, kLinkGoneBeforeGlobals, result.stoppedAt, result.notes};
  }
  GlobalsWritten globals;
  if (result.ok) globals = co_await writeGlobals(container, alive, request);
  // A new link reads its pedal itself; the preset shown was the old pedal's.
  if (linkStands()) co_await refreshAfterRestore(container, alive, current);

  // On success the count covers settings actually sent: of three to change with one out of range,
  // the text says 2 and the third appears in the notes. Either ending names the saved copy.
  std::string message = result.text;
  if (result.ok) {
    if (!request.globals.empty()) message += ", " + std::to_string(globals.sent) + " global setting(s)";
    message += ". Before-restore backup: " + *path;
  } else {
    message += ". Load the same file again to resume. Before-restore backup: " + *path;
  }
  result.text = message;
  // Lines about global settings come after the runner's own notes.
  result.notes.insert(result.notes.end(), globals.lines.begin(), globals.lines.end());
  container.set(qorBackupUiProvider, QorBackupUi{message, !result.ok, false, false, result.notes, request.backup});
  co_return result;
}

}  // namespace

// "a.zbbackup.json" becomes "a-before-restore.zbbackup.json"; a name without the mark is returned
// unchanged.
std::string qorBeforeRestoreName(const QorBackup& pedal) {
  std::string name = pedal.fileName();
  const std::string mark = ".zbbackup";
  const std::size_t at = name.find(mark);
  if (at != std::string::npos) name.replace(at, mark.size(), "-before-restore.zbbackup");
  return name;
}

bool qorRestoreSelectsPresets(ProviderContainer& container, const QorRestoreRequest& request) {
  const std::optional<QorCapabilities>& caps = container.read(qorControllerProvider).caps;
  const std::optional<QorInfo> info = caps ? caps->info : std::nullopt;
  const DeviceModel family = container.read(qorDeviceFamilyProvider);
  const bool knownFamily =
      family == DeviceModel::cinderVane || family == DeviceModel::torvane2 || family == DeviceModel::emberCrate;
  // The by-slot bit counts only for a known family; otherwise the plan decides, and scenes or
  // midiPedals in it mean presets get selected.
  if (info && info->has2(kRestoreBySlot) && knownFamily) return false;
  return !request.plan.scenes.empty() || !request.plan.midiPedals.empty();
}

// When the container goes away during the work, the caller still gets an ordinary failed result.
QCoro::Task<QorRestoreResult> qorRunRestore(ProviderContainer& container, QorRestoreRequest request) {
  return endsQuietly(runRestoreWork(container, std::move(request)), QorRestoreResult{false, "the app closed", 0, {}});
}

}  // namespace zumbralo
