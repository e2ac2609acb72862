/*
 * Runs the store's operations on the pedal and puts what they find into one NamStoreState. A
 * public method wraps its work as a StoreOp; run and running wait for the controller, mark the
 * state busy and give the work to the controller's runner, where storeSection calls it with a
 * NamStoreOps on the open session. The real result travels beside the runner in the shared Kept,
 * since the runner's own answer is only ok and a text. Waits on the pedal go through a LiveToken,
 * so work begun on one pedal ends with OwnerGone once that pedal is replaced and does not write
 * into the next one's state.
 */
#include "zumbralo/state/nam/nam_store.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "nam_a2r_converter/src/nam3_file.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/model/nam_factory_model.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"

namespace zumbralo {

namespace {

constexpr const char* kBusy = "Busy: another operation is running.";
constexpr const char* kNotRun = "not run";

using Kept = NamStoreNotifier::Kept;

NamOpResult busyRefusal() { return NamOpResult{false, kBusy, false, NamStoreRefusal::busy}; }
NamOpResult notRun() { return NamOpResult{false, kNotRun, false, NamStoreRefusal::notRun}; }

// The separator goes in only once there is text before it: {3, 7} gives "3, 7", and an empty list
// gives an empty text.
std::string joined(const std::vector<int>& numbers) {
  std::string text;
  for (const int n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
  return text;
}

int usedCount(const std::vector<NamSlotName>& slots) {
  return static_cast<int>(std::count_if(slots.begin(), slots.end(), [](const NamSlotName& s) { return s.used; }));
}

// The task's result, kept before anyone looks at the pedal's liveness: an operation whose pedal
// goes right after it still answers with what it did there.
QCoro::Task<NamOpResult> keeping(QCoro::Task<NamOpResult> task, Kept kept) {
  kept->emplace(co_await std::move(task));
  // A copy is returned, so the kept result is still there if the caller's own wait then ends with
  // OwnerGone.
  co_return NamOpResult(**kept);
}

// The work's answer; when its pedal went meanwhile, what it kept of that pedal, else "not run".
QCoro::Task<NamOpResult> keptIfGone(QCoro::Task<NamOpResult> work, Kept kept) {
  // Only OwnerGone is turned into an answer; other exceptions pass on to the caller.
  try {
    co_return NamOpResult(co_await std::move(work));
  } catch (const OwnerGone&) {
  }
  co_return kept->value_or(notRun());
}

QCoro::Task<void> completeWhenDone(QCoro::Task<void> task, Completer<void> done) {
  co_await std::move(task);
  done.complete();
}

// One store operation inside the controller's runner, on the batch's session; the store's own
// refusals become its result, kept for the caller, as the runner reports only ok and a text.
QCoro::Task<QorOpResult> storeSection(QorSession& session, std::shared_ptr<Clock> clock, QorSessionLog log,
                                      std::function<QCoro::Task<NamOpResult>(NamStoreOps&, Kept)> op, Kept kept) {
  // The ops object lives in this coroutine's frame, so the reference given to the operation is
  // good only until that operation has ended.
  NamStoreOps ops(session, std::move(clock), std::move(log));
  try {
    // This replaces what the operation kept on the way. An upload keeps its result before the slot
    // list is read again; if the pedal goes during that reading, this line is not reached and the
    // earlier result stands.
    kept->emplace(co_await op(ops, kept));
  } catch (const OwnerGone&) {
    // The pedal went: the operation stops with what it kept.
  } catch (const nam_a2r::Nam3Error& e) {
    kept->emplace(NamOpResult{
        false, "The pedal sent back a model that does not check out (" + std::string(e.what()) + ").", false});
  } catch (const NamStateError& e) {
    // Marked as retryable, unlike the model error above, so afterUpload holds on to the model for
    // another try.
    kept->emplace(NamOpResult{false, std::string(e.what()) + ".", true});
  }
  const NamOpResult done = kept->value_or(notRun());
  co_return QorOpResult{done.ok, done.message, std::nullopt, QorOpCode::done};
}

// Runs detached, after the upload has answered, so it takes its arguments by value. A failure is
// only logged: the model is already in its slot and the upload's result stays as it is.
QCoro::Task<void> reselect(std::shared_ptr<DeviceService> service, std::string frame, QorSessionLog log, int slot) {
  const std::string prefix = "NAM upload slot " + std::to_string(slot) + ": ";
  try {
    co_await service->sendFrame(std::move(frame));
    log(prefix + "the preset plays it: model selected again (11 47)");
  } catch (const std::exception& e) {
    log(prefix + "11 47 re-select failed (" + e.what() + ")");
  }
}

}  // namespace

NamStoreState NamStoreState::copyWith(NamStoreChanges c) const {
  NamStoreState next = *this;
  if (c.slots) next.slots = std::move(*c.slots);
  if (c.busy) next.busy = *c.busy;
  if (c.message) next.message = std::move(c.message);
  if (c.isError) next.isError = *c.isError;
  if (c.progress) next.progress = c.progress;
  // There is no clear flag for the usage: once set it stays until the next preset check, or until
  // a new pedal brings a fresh state.
  if (c.usage) next.usage = std::move(c.usage);
  if (c.quality) next.quality = std::move(*c.quality);
  if (c.retry) next.retry = std::move(c.retry);
  // A none is taken over too when the read flag is true. That records a pedal that was asked and
  // gave no store info, so refreshIn does not ask it again.
  if (c.storeInfoRead && *c.storeInfoRead) next.storeInfo = c.storeInfo;
  if (c.storeInfoRead) next.storeInfoRead = *c.storeInfoRead;
  // The clear flags are applied after the values, which is what makes them win when both are
  // given.
  if (c.clearMessage) next.message.reset();
  if (c.clearProgress) next.progress.reset();
  if (c.clearRetry) next.retry.reset();
  return next;
}

const NotifierProvider<NamStoreNotifier> namStoreProvider("namStoreProvider");

NamStoreNotifier::NamStoreNotifier() = default;
NamStoreNotifier::~NamStoreNotifier() = default;

NamStoreState NamStoreNotifier::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  // The timer and the liveness must exist before the listener below is registered, as
  // identityChanged uses both.
  autoReadTimer_ = std::make_unique<Timer>(*clock_);
  pedalLife_.emplace();
  // The pedal's identity: none while nothing is detected, else its version text. The first
  // value is not acted on; each change starts over.
  ref.listen(qorControllerProvider, [this](const QorState* previous, const QorState& next) {
    // A pedal with caps but no info still counts as detected. When its info arrives later with a
    // version text, that is a change of identity and the store starts over.
    const auto identity = [](const QorState& s) -> std::optional<std::string> {
      if (!s.caps) return std::nullopt;
      return s.caps->info ? s.caps->info->version : std::string();
    };
    // The controller's state also changes with its busy flag; without this comparison such a
    // change would wipe the slot list.
    if (previous && identity(*previous) == identity(next)) return;
    identityChanged(identity(next).has_value());
  });
  ref.onDispose([this] {
    // The liveness expires first, so the waiting operations, which wakeWaiting resumes later from
    // the clock, find their pedal gone and do not start.
    pedalLife_->expire();
    cancelAutoRead();
    wakeWaiting();
  });
  return {};
}

void NamStoreNotifier::identityChanged(bool detected) {
  // Tokens of the former pedal end here, before the waiters are woken and before the state is
  // replaced.
  pedalLife_.emplace();
  wakeWaiting();
  // The fresh state also drops the busy flag. The operation that set it leaves running with
  // OwnerGone and no longer gets to the update that would clear it.
  setState(NamStoreState{});
  // Stops a pending read and resets both counters, so the new pedal gets its full number of
  // retries and postponements.
  cancelAutoRead();
  if (detected) schedule(kFirstRead);
}

// The first read, the postponed ones and the retries share this one timer.
void NamStoreNotifier::schedule(Millis delay) {
  autoReadTimer_->start(delay, [this] { detach(autoRead(), "NAM model names"); });
}

void NamStoreNotifier::cancelAutoRead() {
  if (autoReadTimer_) autoReadTimer_->stop();
  retries_ = 0;
  postponements_ = 0;
}

bool NamStoreNotifier::controllerIdle() {
  return !container().read(qorControllerProvider).busy && !container().read(presetLoadingProvider);
}

QCoro::Task<void> NamStoreNotifier::autoRead() { return endsQuietly(autoReading()); }

QCoro::Task<void> NamStoreNotifier::autoReading() {
  autoReadTimer_->stop();
  // Nothing is scheduled again from here: a list that is already filled, by whichever operation,
  // or a pedal outside NAM mode ends the automatic reading.
  if (!state().slots.empty() || !container().read(namModeProvider)) co_return;
  if (state().busy || !controllerIdle()) {
    // A postponement does not use up a retry. With a step of one second and a limit of 120, the
    // read gives up after about two minutes of a busy controller; the count runs on across retries
    // until cancelAutoRead.
    if (postponements_++ < kPostponeLimit) schedule(kPostponeEvery);
    co_return;
  }
  const LiveToken alive = pedalAlive();
  QCoro::Task<NamOpResult> reading = refresh();
  // refresh answers "not run" instead of throwing when the pedal goes. This wait checks the
  // liveness itself, so that a failure on the old pedal does not schedule a retry on the next one.
  const NamOpResult result = co_await whileAlive(alive, std::move(reading));
  // The slots are looked at again, as another operation may have filled them meanwhile. Retries
  // follow after 3, 10 and 30 seconds, so at most four reads reach this point; the limit of 3 must
  // match the length of kRetryDelays.
  if (!result.ok && state().slots.empty() && container().read(namModeProvider) && retries_ < 3) {
    container().notifier(qorControllerProvider).log("NAM model names not read (" + result.message + "): trying again");
    schedule(kRetryDelays[retries_++]);
  }
}

// The outer shell of an operation: running may end with OwnerGone at any of its waits, and here
// that becomes a plain answer from what was kept.
QCoro::Task<NamOpResult> NamStoreNotifier::run(std::string label, StoreOp op, AfterOp after) {
  auto kept = std::make_shared<std::optional<NamOpResult>>();
  QCoro::Task<NamOpResult> work = running(std::move(label), std::move(op), std::move(after), kept);
  co_return co_await keptIfGone(std::move(work), kept);
}

QCoro::Task<NamOpResult> NamStoreNotifier::running(std::string label, StoreOp op, AfterOp after, Kept kept) {
  // Refusals pass through here as well, so the after step also sees a busy answer; it is skipped
  // only when running ends by an exception.
  const auto answer = [&after](NamOpResult result) {
    if (after) after(result);
    return result;
  };
  if (state().busy) co_return answer(busyRefusal());
  // Taken before the first wait, so the operation belongs to the pedal that was there when it was
  // asked for.
  const LiveToken alive = pedalAlive();
  const std::shared_ptr<Clock> clock = clock_;
  QorController& controller = container().notifier(qorControllerProvider);
  // The outcome of this wait is dropped on purpose: idle, woken or timed out, the checks below and
  // the runner decide what happens next.
  QCoro::Task<std::optional<bool>> free = withTimeout(*clock, kControllerWait, startable());
  (void)co_await whileAlive(alive, std::move(free));
  // Another operation may have started while this one waited for the controller.
  if (state().busy) co_return answer(busyRefusal());
  update({.busy = true, .isError = false, .clearMessage = true, .clearProgress = true});
  // Other operations waiting for the controller are woken now, find the busy flag set just above
  // and are refused at once instead of sitting out their wait.
  wakeWaiting();

  // A plain lambda that calls a coroutine function, not a coroutine itself: storeSection holds its
  // own copies of the arguments in its frame, whereas a coroutine lambda would depend on the
  // lambda object outliving each wait. The StoreOp lambdas below follow the same rule.
  QorOp section = [kept, op = std::move(op), clock, log = controller.logger()](QorOps& ops, QorCapabilities) {
    return storeSection(ops.session(), clock, log, op, kept);
  };
  QCoro::Task<QorOpResult> runner = controller.runQorOp(std::move(label), std::move(section));
  const QorOpResult ran = co_await whileAlive(alive, std::move(runner));
  // Nothing kept: the runner refused, or the operation threw.
  const std::optional<NamStoreRefusal> refused =
      ran.code == QorOpCode::busy ? std::optional<NamStoreRefusal>(NamStoreRefusal::busy) : std::nullopt;
  // The kept result comes first, as it carries the retry flag and the refusal that the runner's
  // answer lacks. With nothing kept, the runner's text is used, marked as a busy refusal when its
  // code says so.
  const NamOpResult result = kept->value_or(NamOpResult{false, ran.message, false, refused});
  // Goes before the after step, so that afterUpload works on a state that already holds the result
  // and is no longer busy.
  update({.busy = false, .message = result.message, .isError = !result.ok, .clearProgress = true});
  co_return answer(result);
}

// Operations that wait at the same time share one completer, and with it one wait for the idle
// controller; a new one is made once the last has completed.
Completer<void> NamStoreNotifier::startable() {
  if (startable_ && !startable_->isCompleted()) return *startable_;
  startable_.emplace();
  detach(completeWhenDone(container().notifier(qorControllerProvider).whenIdle(), *startable_), "NAM store wait");
  return *startable_;
}

void NamStoreNotifier::wakeWaiting() {
  if (!startable_ || !clock_) return;
  // Taken out of the member before it completes, so an operation that starts to wait after this
  // gets a new completer and not one about to fire.
  Completer<void> waiting = *std::exchange(startable_, std::nullopt);
  (void)clock_->schedule(Millis(0), [waiting]() mutable { waiting.complete(); });
}

void NamStoreNotifier::progress(int done, int total) {
  // A total of zero would divide by zero, so the state is left alone then, while the controller is
  // still told. 5 of 20 gives 0.25.
  if (total != 0) update({.progress = static_cast<double>(done) / total});
  container().notifier(qorControllerProvider).progress("NAM", done, total);
}

std::function<void(int, int)> NamStoreNotifier::progressCallback() {
  // The token is checked before the notifier is touched, so a late report from an operation whose
  // pedal went changes nothing.
  return [this, alive = pedalAlive()](int done, int total) {
    if (alive) progress(done, total);
  };
}

// ---- the operations ----

QCoro::Task<NamOpResult> NamStoreNotifier::refresh() {
  const LiveToken alive = pedalAlive();
  StoreOp op = [this, alive](NamStoreOps& ops, Kept) { return refreshIn(ops, alive); };
  co_return co_await run("Reading the NAM models", std::move(op));
}

QCoro::Task<NamOpResult> NamStoreNotifier::refreshIn(NamStoreOps& ops, LiveToken alive) {
  QCoro::Task<std::optional<std::vector<NamSlotName>>> reading = ops.readNames();
  const std::optional<std::vector<NamSlotName>> names = co_await whileAlive(alive, std::move(reading));
  // The slots already known stay in the state when the reading fails.
  if (!names) co_return NamOpResult{false, "The pedal did not send its model list. Try again.", false};
  // Asked once for each pedal: the flag falls back to false only with the fresh state of a new
  // build or identity.
  if (!state().storeInfoRead) {
    QCoro::Task<std::optional<NamStoreInfo>> asking = ops.readStoreInfo();
    const std::optional<NamStoreInfo> info = co_await whileAlive(alive, std::move(asking));
    update({.storeInfo = info, .storeInfoRead = true});
  }
  update({.slots = *names});
  co_return NamOpResult{true, std::to_string(usedCount(*names)) + " of " + std::to_string(kNamSlots) + " slots hold a model",
                        false};
}

QCoro::Task<NamOpResult> NamStoreNotifier::upload(int slot, Bytes nam3, std::string name,
                                                  std::optional<std::string> quality) {
  const LiveToken alive = pedalAlive();
  StoreOp op = [this, alive, slot, nam3, name](NamStoreOps& ops, Kept kept) {
    return uploadIn(ops, alive, std::move(kept), slot, nam3, name);
  };
  // The upload is kept whole, file and name included, since a retry must be able to send it again
  // without the caller.
  AfterOp after = [this, upload = NamRetry{slot, nam3, name}, quality](const NamOpResult& result) {
    afterUpload(result, upload, quality);
  };
  std::string label = "Loading NAM slot " + std::to_string(slot);
  co_return co_await run(std::move(label), std::move(op), std::move(after));
}

void NamStoreNotifier::afterUpload(const NamOpResult& result, const NamRetry& upload,
                                   const std::optional<std::string>& quality) {
  NamStoreChanges changes;
  // A retryable failure replaces the earlier offer; any other outcome, success included, withdraws
  // it.
  if (!result.ok && result.retryable) {
    changes.retry = upload;
  } else {
    changes.clearRetry = true;
  }
  if (result.ok && quality) {
    // copyWith swaps the whole map, so the other slots' texts are copied first and only this
    // slot's entry is changed.
    std::map<int, std::string> texts = state().quality;
    texts[upload.slot] = *quality;
    changes.quality = std::move(texts);
  }
  update(std::move(changes));
  if (result.ok) reloadIfPlaying(upload.slot);
}

QCoro::Task<NamOpResult> NamStoreNotifier::uploadIn(NamStoreOps& ops, LiveToken alive, Kept kept, int slot, Bytes nam3,
                                                    std::string name) {
  QCoro::Task<NamOpResult> uploading = keeping(ops.upload(slot, std::move(nam3), std::move(name), progressCallback()), kept);
  const NamOpResult result = co_await whileAlive(alive, std::move(uploading));
  // The list is read again after a failed upload too, so the state shows what the pedal now holds.
  // The answer remains the upload's own, even if this reading brings nothing.
  QCoro::Task<std::optional<std::vector<NamSlotName>>> reading = ops.readNames();
  const std::optional<std::vector<NamSlotName>> names = co_await whileAlive(alive, std::move(reading));
  if (names) update({.slots = *names});
  co_return result;
}

QCoro::Task<NamOpResult> NamStoreNotifier::retryUpload() {
  // This refusal goes to the caller only; the message in the state is not touched.
  if (!state().retry) co_return NamOpResult{false, "Nothing to retry.", false, NamStoreRefusal::nothingToRetry};
  const NamRetry retry = *state().retry;
  co_return co_await upload(retry.slot, retry.nam3, retry.name);
}

QCoro::Task<NamOpResult> NamStoreNotifier::restoreDemo() {
  // An ordinary upload to slot 1, with the same result handling and offer to retry.
  co_return co_await upload(1, namFactoryModel(), kNamFactoryModelName);
}

QCoro::Task<NamOpResult> NamStoreNotifier::scanUsage() {
  const LiveToken alive = pedalAlive();
  StoreOp op = [this, alive](NamStoreOps& ops, Kept) { return scanIn(ops, alive); };
  co_return co_await run("Checking the presets", std::move(op));
}

QCoro::Task<NamOpResult> NamStoreNotifier::scanIn(NamStoreOps& ops, LiveToken alive) {
  QCoro::Task<std::map<int, int>> scanning = ops.scanPresets(progressCallback());
  std::map<int, int> usage = co_await whileAlive(alive, std::move(scanning));
  // Counted before the map is moved into the state. The map has one entry for each preset that
  // plays a model slot, so its size is the number in the message.
  const std::size_t playing = usage.size();
  update({.usage = std::move(usage)});
  co_return NamOpResult{true, "Presets checked: " + std::to_string(playing) + " of 50 play a NAM model", false};
}

QCoro::Task<NamOpResult> NamStoreNotifier::remove(int slot) {
  const LiveToken alive = pedalAlive();
  StoreOp op = [this, alive, slot](NamStoreOps& ops, Kept kept) { return removeIn(ops, alive, std::move(kept), slot); };
  std::string label = "Clearing NAM slot " + std::to_string(slot);
  co_return co_await run(std::move(label), std::move(op));
}

QCoro::Task<NamOpResult> NamStoreNotifier::removeIn(NamStoreOps& ops, LiveToken alive, Kept kept, int slot) {
  QCoro::Task<NamOpResult> clearing = keeping(ops.remove(slot), kept);
  const NamOpResult result = co_await whileAlive(alive, std::move(clearing));
  QCoro::Task<std::optional<std::vector<NamSlotName>>> reading = ops.readNames();
  const std::optional<std::vector<NamSlotName>> names = co_await whileAlive(alive, std::move(reading));
  if (names) {
    std::map<int, std::string> texts = state().quality;
    texts.erase(slot);
    // List and quality texts change in one update, so nobody sees the new list beside the removed
    // text.
    update({.slots = *names, .quality = std::move(texts)});
  }
  co_return result;
}

QCoro::Task<NamOpResult> NamStoreNotifier::rename(int slot, std::string name) {
  const LiveToken alive = pedalAlive();
  StoreOp op = [this, alive, slot, name = std::move(name)](NamStoreOps& ops, Kept kept) {
    return renameIn(ops, alive, std::move(kept), slot, name);
  };
  std::string label = "Renaming NAM slot " + std::to_string(slot);
  co_return co_await run(std::move(label), std::move(op));
}

QCoro::Task<NamOpResult> NamStoreNotifier::renameIn(NamStoreOps& ops, LiveToken alive, Kept kept, int slot,
                                                    std::string name) {
  QCoro::Task<NamOpResult> renaming = keeping(ops.rename(slot, std::move(name)), kept);
  const NamOpResult result = co_await whileAlive(alive, std::move(renaming));
  QCoro::Task<std::optional<std::vector<NamSlotName>>> reading = ops.readNames();
  const std::optional<std::vector<NamSlotName>> names = co_await whileAlive(alive, std::move(reading));
  // Unlike in removeIn, the quality text stays, as the slot still holds the same model.
  if (names) update({.slots = *names});
  co_return result;
}

QCoro::Task<NamBackupResult> NamStoreNotifier::backupAll() {
  const LiveToken alive = pedalAlive();
  // The file's text leaves the operation through this shared holder, because a NamOpResult has no
  // place for it. backupIn fills it only at its end, so a backup cut short gives none.
  auto text = std::make_shared<std::optional<std::string>>();
  StoreOp op = [this, alive, text](NamStoreOps& ops, Kept) { return backupIn(ops, alive, text); };
  const NamOpResult result = co_await run("Backing up the NAM models", std::move(op));
  co_return NamBackupResult{result.ok ? *text : std::nullopt, result};
}

QCoro::Task<NamOpResult> NamStoreNotifier::backupIn(NamStoreOps& ops, LiveToken alive,
                                                    std::shared_ptr<std::optional<std::string>> text) {
  QCoro::Task<std::optional<std::vector<NamSlotName>>> reading = ops.readNames();
  const std::optional<std::vector<NamSlotName>> names = co_await whileAlive(alive, std::move(reading));
  if (!names) co_return NamOpResult{false, "The pedal did not send its model list.", false};
  update({.slots = *names});
  std::vector<NamSlotName> used;
  std::copy_if(names->begin(), names->end(), std::back_inserter(used), [](const NamSlotName& s) { return s.used; });
  std::vector<NamBackupSlot> models;
  std::vector<int> withoutDsp;
  for (std::size_t i = 0; i < used.size(); ++i) {
    // Reported before each read, so the bar starts at 0 and stays below 1: four used slots give 0,
    // 0.25, 0.5 and 0.75.
    progress(static_cast<int>(i), static_cast<int>(used.size()));
    QCoro::Task<std::optional<Bytes>> modelRead = ops.readModel(used[i].slot);
    const std::optional<Bytes> model = co_await whileAlive(alive, std::move(modelRead));
    if (!model) {
      withoutDsp.push_back(used[i].slot);
      continue;
    }
    // A model that fails to parse throws Nam3Error and ends the whole backup; storeSection turns
    // that into the answer. A missing model, by contrast, only skips its slot.
    const nam_a2r::Nam3File file = nam_a2r::parseNam3(*model);
    // Packed anew with the name from the slot list, so the backup carries the name the pedal shows
    // for the slot.
    Bytes packed = nam_a2r::packNam3(file.model, used[i].name, nam_a2r::nam3Level(file.level), file.split);
    models.push_back(NamBackupSlot{used[i].slot, used[i].name, std::move(packed)});
  }
  const QorState controller = container().read(qorControllerProvider);
  std::optional<std::string> firmware;
  if (controller.caps && controller.caps->info) firmware = controller.caps->info->version;
  *text = namBackupEncode(models, firmware);
  std::string message = std::to_string(models.size()) + " models backed up (both pages of each, checked)";
  // A slot left out is said, so that nobody takes the file for the whole store.
  if (!withoutDsp.empty()) message += "; not saved: slot " + joined(withoutDsp) + " (no DSP page)";
  // Still a success when slots were left out; only the message tells, as in "5 models backed up
  // (both pages of each, checked); not saved: slot 3, 7 (no DSP page)".
  co_return NamOpResult{true, message, false};
}

QCoro::Task<NamOpResult> NamStoreNotifier::restoreAll(std::vector<NamBackupSlot> models) {
  auto kept = std::make_shared<std::optional<NamOpResult>>();
  QCoro::Task<NamOpResult> work = restoring(std::move(models), kept);
  co_return co_await keptIfGone(std::move(work), kept);
}

// Not one store operation but a row of uploads, each with its own turn in the controller's runner.
// A failed one is noted and the next still goes ahead.
QCoro::Task<NamOpResult> NamStoreNotifier::restoring(std::vector<NamBackupSlot> models, Kept kept) {
  const LiveToken alive = pedalAlive();
  int restored = 0;
  std::vector<int> failed;
  for (const NamBackupSlot& model : models) {
    QCoro::Task<NamOpResult> loading = keeping(upload(model.slot, model.nam3, model.name), kept);
    // upload answers even when its pedal went, so this wait is what stops the loop; without it the
    // remaining models would go to the next pedal. restoreAll then answers with the last upload's
    // kept result.
    const NamOpResult one = co_await whileAlive(alive, std::move(loading));
    if (one.ok) {
      ++restored;
    } else {
      failed.push_back(model.slot);
    }
  }
  const NamOpResult result =
      failed.empty() ? NamOpResult{true, std::to_string(restored) + " models restored", false}
                     : NamOpResult{false,
                                   std::to_string(restored) + " models restored; not done: slot " + joined(failed) +
                                       ". Try those again.",
                                   false};
  // Replaces the message of the last single upload with the sum of all. An empty list ends as "0
  // models restored", a success.
  update({.message = result.message, .isError = !result.ok});
  co_return result;
}

void NamStoreNotifier::reloadIfPlaying(int slot) {
  const SelectedEffects selected = container().read(currentSelectedEffectsProvider);
  const std::int64_t* effect = selected.find(9);
  // The range check leaves out ids that are no model slot; within it the slot is the id less 9099,
  // so 9102 is slot 3.
  if (!effect || *effect < NamFx::firstSlot || *effect > NamFx::lastSlot || *effect - 9099 != slot) return;
  std::optional<std::string> frame = namEffectTypeFrame(9, namFxOfSlot(slot));
  const std::shared_ptr<DeviceService> service = container().read(deviceServiceProvider);
  if (!frame || !service) return;
  // Detached, so the upload's answer does not wait for the pedal to take the frame.
  detach(reselect(service, std::move(*frame), container().notifier(qorControllerProvider).logger(), slot),
         "NAM model re-select");
}

const Provider<std::map<std::int64_t, std::string>> namFxNamesProvider(
    "namFxNamesProvider", [](Ref& ref) {
      const std::vector<NamSlotName> slots =
          ref.select(namStoreProvider, [](const NamStoreState& s) { return s.slots; });
      std::map<std::int64_t, std::string> names;
      // Each id from gate to spring must have a fixed name, as the result is dereferenced
      // unchecked; a gap put into that range would break this loop.
      for (std::int64_t id = NamFx::gate; id <= NamFx::spring; ++id) names[id] = *namFixedFxName(id);
      std::vector<QorSlotName> listed;
      for (const NamSlotName& s : slots) listed.push_back(QorSlotName{s.slot, s.used, s.name});
      // Goes over all slots and not over the list, so each slot has a label even before the list
      // has been read.
      for (int slot = 1; slot <= kNamSlots; ++slot) names[NamFx::firstSlot - 1 + slot] = namSlotLabel(slot, listed);
      return names;
    });

}  // namespace zumbralo
