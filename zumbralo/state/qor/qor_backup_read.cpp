/*
 * Reads the whole pedal into a backup and saves one as JSON. `qorReadBackup` fetches the global
 * settings first, then gives the Qor controller one operation that carries a `BackupJob` by value
 * and leaves its backup in the shared `out`. Waits of `readBackupWork` go through `onLink` with
 * two tokens, one for the app and one for the wire, so that a replaced link ends the work by
 * `BackupLinkGone` and a closed app ends it quietly. `Selecting` records whether the pedal was
 * made to change presets, which decides if the current one is loaded again.
 */
#include "zumbralo/state/qor/qor_backup_read.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "zumbralo/device/device_service.h"
#include "zumbralo/model/command_library.h"
#include "zumbralo/model/global_settings.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_files.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/backup/qor_preset_compare.h"
#include "zumbralo/state/qor/qor_backup_ui.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"

namespace zumbralo {

// Polled by the `cancelled` callback that `readBackupWork` gives the runner; that callback also
// counts a closed app as a cancel.
const StateProvider<bool> qorBackupCancelProvider("qorBackupCancelProvider", false);

namespace {

using namespace std::chrono_literals;

using Globals = std::vector<std::pair<std::string, std::int64_t>>;

// Both members are set or both are empty: the raw reply is kept only when it could be decoded.
struct GlobalsRead {
  std::optional<Globals> globals;
  std::optional<std::string> raw;
};

// A missing service, no reply, an undecodable reply and an exception end alike in an empty read.
// The caller does not treat that as a failure, and the backup goes on without global settings.
QCoro::Task<GlobalsRead> readGlobals(ProviderContainer& container) {
  GlobalsRead read;
  try {
    const std::shared_ptr<DeviceService> service = container.read(deviceServiceProvider);
    if (!service) co_return read;
    const std::optional<std::string> reply = co_await service->requestGlobalSettings();
    const std::optional<GlobalSettings> s = reply ? GlobalSettingsDecoder::decode(*reply) : std::nullopt;
    if (!s) co_return read;
    read.globals = Globals{{"globalVolume", s->globalVolume}, {"inputLevel", s->inputLevel},
                           {"fxRecLevel", s->fxRecLevel},     {"monitorLevel", s->monitorLevel},
                           {"btRecLevel", s->btRecLevel},     {"mode", s->mode},
                           {"reamp", s->reamp},               {"expFsType", s->expFsType},
                           {"expFsTarget", s->expFsTarget},   {"expFsTarget2", s->expFsTarget2},
                           {"backlight", s->backlight},       {"eco", s->eco},
                           {"powerConfirm", s->powerConfirm}, {"battOnly", s->battOnly}};
    read.raw = *reply;
  } catch (const std::exception&) {
    // Drops a half-filled read, should copying the raw reply throw after `globals` was set.
    read = GlobalsRead{};
  }
  co_return read;
}

// The stock select of a user preset as the custom firmware takes it: the frame's SysEx, without
// the BLE header and time stamp in front of it.
std::optional<Bytes> selectMessage(const DataAssets& assets, int index) {
  // `index` counts from 0 and the command from 1: index 0 asks for user preset 1.
  const std::optional<std::string> frame = assets.commands.presetSelect(PresetBank::user, index + 1);
  if (!frame) return std::nullopt;
  Bytes bytes = bytesOfHex(*frame);
  const auto start = std::find(bytes.begin(), bytes.end(), std::uint8_t{0xF0});
  // A frame without a SysEx start cannot be sent this way; the selection then fails instead of
  // writing header bytes.
  if (start == bytes.end()) return std::nullopt;
  return Bytes(start, bytes.end());
}

// Shared by the operation and `readBackupWork`, so the latter can still read `used` after the
// operation has ended or failed.
struct Selecting {
  std::shared_ptr<const DataAssets> assets;
  std::shared_ptr<Clock> clock;
  bool used = false;
};

QCoro::Task<bool> selectPreset(QorSession& session, std::shared_ptr<Selecting> selecting, int index) {
  // Set before anything can go wrong: a write that reports a failure may still have reached the
  // pedal, so the current preset has to be loaded again in that case too.
  selecting->used = true;
  std::optional<Bytes> message;
  try {
    message = selectMessage(*selecting->assets, index);
  } catch (const std::exception&) {
    message.reset();
  }
  if (!message) co_return false;
  const QorWriteResult written = co_await session.write(std::move(*message));
  if (!written.ok()) co_return false;
  // The pedal needs a moment to bring the preset into its edit buffer.
  co_await selecting->clock->sleep(350ms);
  co_return true;
}

// Everything the operation needs, held by value or shared pointer, because it runs later under the
// wire's exclusion. `out` is the way back for the backup, as a `QorOpResult` has no place for it.
struct BackupJob {
  std::shared_ptr<Clock> clock;
  QorSessionLog log;
  std::function<void(const std::string&, int, int)> progress;
  std::function<bool()> cancelled;
  std::shared_ptr<Selecting> selecting;  // none: the pedal selects nothing
  GlobalsRead globals;
  std::string model;
  bool emberCrate = false;
  std::string what;
  std::shared_ptr<std::optional<QorBackup>> out;
};

// `ops` is a reference, which holds because the controller's section owns the object until this
// coroutine has ended. Only `QorBackupStateError` becomes a result here; other exceptions go up to
// the controller's runner, which turns them into a failed result.
QCoro::Task<QorOpResult> backupOp(QorOps& ops, QorCapabilities caps, BackupJob job) {
  QorBackupRunner runner(ops, job.clock, std::move(caps), job.log);
  runner.progress = job.progress;
  runner.cancelled = job.cancelled;
  // Stays empty when the pedal must not change presets; the runner then gets an empty function.
  std::function<QCoro::Task<bool>(int)> select;
  if (job.selecting) {
    // The lambda is no coroutine itself: it passes its captures to `selectPreset`, whose frame
    // keeps its own copy of the shared pointer.
    select = [&session = ops.session(), selecting = job.selecting](int index) {
      return selectPreset(session, selecting, index);
    };
  }
  try {
    QorBackup backup = co_await runner.backup(std::move(select), job.globals.globals, job.globals.raw, job.model,
                                              job.emberCrate);
    // Counted before the move below empties `backup`.
    const std::size_t read = backup.presets.size();
    *job.out = std::move(backup);
    co_return QorOpResult{true, job.what + ": " + std::to_string(read) + " presets read", std::nullopt,
                          QorOpCode::done};
  } catch (const QorBackupStateError& error) {
    co_return QorOpResult{false, error.what(), std::nullopt, QorOpCode::failed};
  }
}

}  // namespace

// Goes by the stored detection and asks the pedal nothing. Capabilities without a 12 2A info give
// false as well.
bool qorBackupSelectsPresets(ProviderContainer& container) {
  const std::optional<QorCapabilities>& caps = container.read(qorControllerProvider).caps;
  const std::optional<QorInfo> info = caps ? caps->info : std::nullopt;
  return info && info->has2(0x8) && qorCvScenesNeedEditBufferRead(info);
}

namespace {

const std::string kLinkGoneBefore = "The pedal was disconnected before the backup began: nothing was read";
const std::string kLinkGoneDuring = "The pedal was disconnected during the backup: nothing of it was kept";

// Thrown out of a backup's wait when the link it began on was replaced meanwhile.
struct BackupLinkGone {
  // Shown as it stands: `readBackupOnLink` puts it into the backup view and into the failed
  // result.
  std::string text;
};

// What the work awaits, reached only while both the app and the link the backup began on stand.
template <typename A>
auto onLink(const LiveToken& alive, const LiveToken& wire, A awaitable, const std::string& gone) {
  // The wire's token is the outer one and brings its own exception with the text for the user; the
  // app's token ends the wait in the default way, which `endsQuietly` takes up in `qorReadBackup`.
  return whileAlive(wire, whileAlive(alive, std::move(awaitable)), BackupLinkGone{gone});
}

QCoro::Task<QorBackupRead> readBackupWork(ProviderContainer& container, std::string what, LiveToken alive,
                                          LiveToken wire) {
  GlobalsRead globals = co_await onLink(alive, wire, readGlobals(container), kLinkGoneBefore);
  // A cancel left over from an earlier backup would otherwise end this one at the runner's first
  // look.
  container.set(qorBackupCancelProvider, false);

  QorController& controller = container.notifier(qorControllerProvider);
  const std::shared_ptr<Clock> clock = container.read(clockProvider);
  const DeviceModel family = container.read(qorDeviceFamilyProvider);
  const std::optional<PresetRef> current = container.read(currentPresetProvider);
  std::shared_ptr<Selecting> selecting;
  const std::shared_ptr<const DataAssets> assets = loadedDataAssets(container);
  // Selecting a preset replaces the pedal's edit buffer, so with unsaved changes `selecting` stays
  // empty and the changes survive the backup.
  if (assets && !container.read(presetModifiedProvider)) {
    selecting = std::make_shared<Selecting>(Selecting{assets, clock});
  }
  auto out = std::make_shared<std::optional<QorBackup>>();
  BackupJob job{clock,
                controller.logger(),
                [&controller, alive](const std::string& label, int done, int total) {
                  if (alive) controller.progress(label, done, total);
                },
                [&container, alive] { return !alive || container.read(qorBackupCancelProvider); },
                selecting,
                std::move(globals),
                label(family),
                family == DeviceModel::emberCrate,
                what,
                out};
  // The job is copied into the coroutine on the call, so the running backup does not depend on
  // this lambda staying alive.
  QorOp op = [job = std::move(job)](QorOps& ops, QorCapabilities caps) { return backupOp(ops, std::move(caps), job); };
  QorOpResult result = co_await onLink(alive, wire, controller.runQorOp(what, std::move(op)), kLinkGoneDuring);
  // The pedal now plays the last preset it selected: the one the editor shows is selected again.
  if (selecting && selecting->used && current) {
    co_await onLink(alive, wire, loadPreset(container, *current), kLinkGoneDuring);
  }
  if (!result.ok) {
    // Keeps the rule that a failed result carries no backup, even if the operation had stored one
    // before it failed.
    out->reset();
    container.set(qorBackupUiProvider, QorBackupUi{result.message, true, false, false, {}, std::nullopt});
  } else if (container.read(presetModifiedProvider) && qorBackupSelectsPresets(container)) {
    // The read still counts as done; this line in the log is the hint that its scenes are
    // incomplete.
    controller.log(what + ": the current preset has unsaved changes: scenes that switch blocks on / off were not read");
  }
  co_return QorBackupRead{std::move(result), std::move(*out)};
}

// The backup belongs to the link it begins on: after a reconnect or another pedal nothing of it
// goes on, neither the reads nor the reload of the preset shown, and what was read is dropped.
QCoro::Task<QorBackupRead> readBackupOnLink(ProviderContainer& container, std::string what) {
  // Both tokens are taken before the first wait, so a link replaced while the global settings are
  // read is noticed too.
  const LiveToken alive = containerAlive(container);
  const LiveToken wire = container.notifier(qorControllerProvider).wireAlive();
  std::optional<std::string> gone;
  try {
    co_return co_await readBackupWork(container, std::move(what), alive, wire);
  } catch (const BackupLinkGone& lost) {
    gone = lost.text;
  }
  container.set(qorBackupUiProvider, QorBackupUi{*gone, true, false, false, {}, std::nullopt});
  co_return QorBackupRead{QorOpResult{false, *gone, std::nullopt, QorOpCode::failed}, {}};
}

}  // namespace

// A lost link has already become a result inside `readBackupOnLink`; `endsQuietly` supplies the
// fallback for the app closing in the middle of a wait.
QCoro::Task<QorBackupRead> qorReadBackup(ProviderContainer& container, std::string what) {
  return endsQuietly(readBackupOnLink(container, std::move(what)),
                     QorBackupRead{QorOpResult{false, "the app closed", std::nullopt, QorOpCode::failed}, {}});
}

void qorCancelBackup(ProviderContainer& container) { container.set(qorBackupCancelProvider, true); }

// The backup is encoded and its name taken before the only wait, so the reference is not used
// after it.
QCoro::Task<std::optional<std::string>> qorSaveBackup(ProviderContainer& container, const QorBackup& backup,
                                                      std::optional<std::string> fileName) {
  const std::string text = backup.encode();
  Bytes bytes(text.begin(), text.end());
  std::vector<std::string> extensions{"json"};
  // A plain local: a conditional's temporary inside a co_await is destroyed twice by the compiler.
  std::string name = backup.fileName();
  if (fileName) name = std::move(*fileName);
  co_return co_await saveBytesFile(container, std::move(bytes), "Save the pedal backup", std::move(name),
                                   std::move(extensions));
}

}  // namespace zumbralo
