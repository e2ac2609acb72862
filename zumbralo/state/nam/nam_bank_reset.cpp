/*
 * Replaces the pedal's 50 presets for an edition switch, with empty NAM records or with copies of
 * the factory presets read from the pedal first. namWriteResetBank runs writeResetBank, which has
 * the controller run writeResetOp and repeats it only while the pedal is busy and nothing is
 * written. Each read or write in that operation has a time limit, and a missed limit closes the
 * GatedWire for good. Counts travel back through shared objects, so a run cut short still tells
 * what it touched. The remaining functions build backup texts, read the factory bank alone and
 * offer a backup beforehand.
 */
#include "zumbralo/state/nam/nam_bank_reset.h"

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "zumbralo/device/link_health.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/model/nam_records.h"
#include "zumbralo/backup/qor_backup_file.h"
#include "zumbralo/backup/qor_backup_runner.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/names_refresh.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_backup_now.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_restore_callbacks.h"

namespace zumbralo {

namespace {

// The wire of one bounded piece of work: it forwards to the operation's wire until it is closed;
// then every frame still held back or queued is withdrawn and every later send fails as
// withdrawn, so the work ends without another frame reaching the pedal. It runs inside the
// operation's exclusive section, which stays held until the work has ended.
class GatedWire final : public QorWire {
 public:
  explicit GatedWire(std::shared_ptr<QorWire> inner) : inner_(std::move(inner)) {}

  Broadcast<Bytes>& messages() override { return inner_->messages(); }
  QCoro::Task<void> sendFrame(std::string frame) override {
    // Goes through the withdrawable send with a ticket of its own, so that close() can take back
    // plain frames as well.
    co_await sendWithdrawable(std::move(frame), LinkHoldTicket());
  }
  QCoro::Task<void> sendWithdrawable(std::string frame, LinkHoldTicket ticket) override {
    if (closed_) throw LinkSendWithdrawn();
    std::erase_if(tickets_, [](const LinkHoldTicket& t) { return t.isWithdrawn(); });
    // The ticket is kept before the send is awaited, because close() may run while the frame is
    // still waiting and must find it then. Tickets withdrawn earlier are dropped from the list
    // first.
    tickets_.push_back(ticket);
    co_await inner_->sendWithdrawable(std::move(frame), ticket);
    // The gate may have closed during the wait. Failing here, even if the frame went out, stops
    // the work before its next step.
    if (closed_) throw LinkSendWithdrawn();
  }
  QCoro::Task<void> whenRepliesSettled(std::string frame) override {
    // Returns at once when closed, so that stopped work is not kept waiting for replies.
    if (closed_) co_return;
    co_await inner_->whenRepliesSettled(std::move(frame));
  }
  bool replyAnswers(const std::string& frame) const override { return !closed_ && inner_->replyAnswers(frame); }
  bool isMock() const override { return inner_->isMock(); }

  void close() {
    // The flag is set before any ticket is withdrawn, so a send that resumes because of a
    // withdrawal already finds the gate closed. The list is swapped for an empty one, so the loop
    // walks tickets that no other call can change.
    closed_ = true;
    for (LinkHoldTicket& t : std::exchange(tickets_, {})) t.withdraw();
  }
  bool closed() const { return closed_; }

 protected:
  // Runs the section directly and does not ask the inner wire for exclusive use, which the
  // surrounding operation already holds.
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override { co_await section(); }

 private:
  std::shared_ptr<QorWire> inner_;
  std::vector<LinkHoldTicket> tickets_;
  bool closed_ = false;
};

// Moves a task's result or exception into a completer, so that the result can be awaited with a
// time limit while the task itself is still there to be awaited to its end. The work's exception
// goes to the completer and is not thrown from here.
template <typename T>
QCoro::Task<void> feed(QCoro::Task<T> work, Completer<T> done) {
  try {
    done.complete(co_await std::move(work));
  } catch (...) {
    done.completeError(std::current_exception());
  }
}

// The work's result within `limit`, else none: the gate closes, and the work is awaited to its
// end, so nothing of it is left running once the caller goes on.
template <typename T>
QCoro::Task<std::optional<T>> withinLimit(std::shared_ptr<Clock> clock, Millis limit, std::shared_ptr<GatedWire> gate,
                                          QCoro::Task<T> work) {
  Completer<T> done;
  QCoro::Task<void> feeding = feed(std::move(work), done);
  // None here means that the limit passed first. T may itself be an optional, so callers get two
  // levels: the outer one tells about the limit, the inner one is the work's own answer.
  std::optional<T> inTime = co_await withTimeout(*clock, limit, done);
  if (inTime) {
    co_await std::move(feeding);
    co_return inTime;
  }
  // Closing comes before the wait: it makes the pending sends fail, which lets the stopped work
  // reach its end instead of going on with the pedal.
  gate->close();
  try {
    co_await std::move(feeding);
    (void)co_await done;
  } catch (...) {
    // Whatever the stopped work ends with, the limit's answer stands.
  }
  co_return std::nullopt;
}

// Shared between the operation and writeResetBank. `touched` is the last preset whose write began,
// `written` the last one confirmed: if P12 fails, they are 12 and 11.
struct ResetRun {
  bool cancelled = false;
  int touched = 0;
  int written = 0;
};

// Copied into each attempt at the operation, while the `run` pointer stays the same, so the counts
// of all attempts land in one place.
struct ResetJob {
  EditionSwitch change = EditionSwitch::toNam;
  int total = 100;
  std::shared_ptr<const DataAssets> assets;
  QorSessionLog log;
  std::function<bool()> isCancelled;
  std::function<void(const std::string&, int, int)> progress;
  std::shared_ptr<ResetRun> run;
};

void report(const ResetJob& job, const std::string& text, int done) {
  if (job.progress) job.progress(text, done, job.total);
}

// A caller that passes no function can never cancel.
bool cancelledNow(const ResetJob& job) { return job.isCancelled && job.isCancelled(); }

QCoro::Task<QorOpResult> writeResetOp(QorOps& ops, QorCapabilities caps, std::shared_ptr<Clock> clock, ResetJob job) {
  const auto fail = [](std::string text) { return QorOpResult{false, std::move(text), std::nullopt, QorOpCode::failed}; };
  // One gate for the operation: a limit hit ends it, so nothing after it may reach the pedal.
  auto gate = std::make_shared<GatedWire>(ops.session().wire());
  // A session is tied to its wire, so the gated one is new and takes over the timeouts and retries
  // of the operation's session.
  QorSessionOptions options;
  options.readTimeout = ops.session().readTimeout();
  options.sendTimeout = ops.session().sendTimeout();
  options.retries = ops.session().retries();
  QorOps gated(QorSession(gate, clock, ops.session().ackTimeout(), job.log, options), clock);
  QorBackupRunner runner(gated, clock, std::move(caps), job.log);
  runner.writeAckTimeout = Millis(5000);
  if (job.assets) runner.knobsOf = qorRestoreKnobsOf(job.assets);

  std::vector<Bytes> bank;
  if (job.change == EditionSwitch::toNam) {
    const Bytes empty = namEmptyRecord().encode();
    // All 50 places get the same encoded record, so this direction reads nothing from the pedal.
    bank.assign(50, empty);
  } else {
    // The whole bank is read before the first write, so a cancel or a failed read in this loop
    // leaves the presets as they were.
    for (int n = 1; n <= 50; ++n) {
      if (cancelledNow(job)) {
        job.run->cancelled = true;
        co_return fail("cancelled before anything was written");
      }
      report(job, "Reading factory preset F" + twoDigits(n) + " / 50", n - 1);
      // Factory presets follow the 50 user presets: F01 is index 50 and F50 is index 99.
      const std::optional<std::optional<Bytes>> record =
          co_await withinLimit(clock, kNamResetStepLimit, gate, runner.readRecord(50 + n - 1));
      // The outer optional is empty after a missed limit, the inner one when the runner could not
      // read the record; either ends the operation.
      if (!record || !*record) co_return fail("factory preset F" + twoDigits(n) + " not read from the pedal");
      bank.push_back(**record);
    }
  }
  for (int n = 1; n <= 50; ++n) {
    if (cancelledNow(job)) {
      job.run->cancelled = true;
      co_return fail("cancelled");
    }
    // The writes are the last 50 steps of the total: with 100, P01 reports 50 and P50 reports 99;
    // with 200 they report 150 and 199.
    report(job, "Writing P" + twoDigits(n) + " / 50", n - 1 + job.total - 50);
    // Counted before the write, because a write that fails partway may already have changed the
    // preset; this count decides later whether the editor reads the pedal again.
    job.run->touched = n;
    // Here the inner optional holds a problem, so its sense is the reverse of the read's: outer
    // empty means no answer in time, inner empty means the preset was written.
    const std::optional<std::optional<std::string>> problem =
        co_await withinLimit(clock, kNamResetStepLimit, gate, runner.writePresetChecked(n - 1, bank[n - 1]));
    if (!problem) {
      co_return fail("P" + twoDigits(n) + ": no answer from the pedal within " +
                     std::to_string(kNamResetStepLimit.count() / 1000) + " s");
    }
    if (*problem) co_return fail(**problem);
    job.run->written = n;
  }
  report(job, "Done", job.total);
  co_return QorOpResult{true, std::string("Presets replaced"), std::nullopt, QorOpCode::done};
}

// Works on the operation's own session, without a gate or a time limit of its own per step. After
// a failure the records read so far stay in the shared list, so the caller must check the result
// before using them. `progress` is called untested and must be set.
QCoro::Task<QorOpResult> readFactoryOp(QorOps& ops, QorCapabilities caps, std::shared_ptr<Clock> clock,
                                       QorSessionLog log, std::function<void(int)> progress,
                                       std::shared_ptr<std::vector<Bytes>> records) {
  QorBackupRunner runner(ops, std::move(clock), std::move(caps), std::move(log));
  for (int n = 1; n <= 50; ++n) {
    progress(n - 1);
    std::optional<Bytes> record = co_await runner.readRecord(50 + n - 1);
    if (!record) co_return QorOpResult{false, std::string("Factory preset F") + twoDigits(n) + " not read", std::nullopt, QorOpCode::failed};
    records->push_back(std::move(*record));
  }
  co_return QorOpResult{true, std::string("Factory presets read"), std::nullopt, QorOpCode::done};
}

QorBackupTime backupNow() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

// Fills in everything but the presets, which the callers add; the section list names presets
// alone, already marked complete.
QorBackup bankBackup(std::optional<std::uint32_t> caps, std::optional<std::string> tag, int ir, int clone,
                     std::string edition) {
  QorBackup backup;
  backup.created = backupNow();
  backup.pedal.model = "Cinder Vane";
  backup.pedal.qorTag = std::move(tag);
  backup.pedal.caps = caps;
  backup.pedal.irSlots = ir;
  backup.pedal.cloneSlots = clone;
  backup.pedal.edition = std::move(edition);
  backup.sections = {{"presets", "complete"}};
  return backup;
}

}  // namespace

// The total must be at least 50, since the writes are reported as its last 50 steps.
int namResetTotal(EditionSwitch change) { return change == EditionSwitch::toNam ? 100 : 200; }

std::string namEmptyBankBackup(std::optional<std::uint32_t> caps, std::optional<std::string> version) {
  // Without a version the tag is "NAM", so this backup always carries one, unlike the factory
  // bank's, which passes a missing version on.
  QorBackup backup = bankBackup(caps, version.value_or("NAM"), 5, 10, "nam");
  for (int i = 0; i < 50; ++i) backup.presets.push_back(QorBackupPreset{i, namEmptyRecord().encode(), {}, {}, false});
  return backup.encode();
}

std::string qorFactoryBankBackup(const std::vector<Bytes>& records, std::optional<std::uint32_t> caps,
                                 std::optional<std::string> version) {
  // Noted before `version` is moved into the call below, since the slot counts depend on it: 10
  // and 10 with a version, 5 and 5 without.
  const bool tagged = version.has_value();
  QorBackup backup = bankBackup(caps, std::move(version), tagged ? 10 : 5, tagged ? 10 : 5, "qor");
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The records are renumbered from 0, so the first one, F01, becomes the backup's first user
    // preset.
    backup.presets.push_back(QorBackupPreset{static_cast<int>(i), records[i], {}, {}, false});
  }
  return backup.encode();
}

namespace {

// The editor's view of the pedal after writes: the stock names, the info, the Qor slot names and
// the current preset.
QCoro::Task<bool> refreshAfterWrites(ProviderContainer& container, LiveToken alive, std::optional<PresetRef> current) {
  // The pedal is asked for one thing after another, with each wait guarded by whileAlive, since
  // the container may go in between. The returned true has no meaning; the caller looks only at
  // the error.
  QorController& controller = container.notifier(qorControllerProvider);
  co_await whileAlive(alive, refreshNames(container));
  co_await whileAlive(alive, controller.refreshInfo());
  // Named first: a default argument's initializer list inside co_await does not compile.
  std::vector<QorKind> kinds{QorKind::ir, QorKind::clone};
  co_await whileAlive(alive, controller.refreshNames(std::move(kinds)));
  if (current) co_await whileAlive(alive, loadPreset(container, *current));
  co_return true;
}

// Writes into `result` as it goes: when the app state goes, what was done by then is the answer.
QCoro::Task<void> writeResetBank(ProviderContainer& container, EditionSwitch change, std::function<bool()> isCancelled,
                                 std::function<void(const std::string&, int, int)> progress,
                                 std::shared_ptr<NamResetResult> result) {
  const LiveToken alive = containerAlive(container);
  QorController& controller = container.notifier(qorControllerProvider);
  const std::shared_ptr<Clock> clock = container.read(clockProvider);
  const std::optional<QorCapabilities> caps = container.read(qorControllerProvider).caps;
  const std::optional<QorInfo> info = caps ? caps->info : std::nullopt;
  const AsyncValue<std::shared_ptr<const DataAssets>> assets = container.read(dataAssetsProvider);
  // Taken before the writes, so that the refresh loads the preset that was current when the job
  // began.
  const std::optional<PresetRef> current = container.read(currentPresetProvider);

  ResetJob job;
  job.change = change;
  job.total = namResetTotal(change);
  job.assets = assets.value().value_or(nullptr);
  job.log = controller.logger();
  job.isCancelled = isCancelled;
  job.progress = progress;
  job.run = std::make_shared<ResetRun>();
  const auto runOnce = [&controller, &clock, &job]() {
    // The operation takes copies of the clock pointer and the job, so each attempt starts from the
    // same settings and only the counts in `run` carry over.
    QorOp op = [clock, job](QorOps& ops, QorCapabilities caps) { return writeResetOp(ops, std::move(caps), clock, job); };
    return controller.runQorOp("Replacing the presets", std::move(op));
  };

  QorOpResult ran = co_await whileAlive(alive, runOnce());
  // Another attempt is made only after a busy answer, and never once a preset is written or the
  // user has cancelled. A cancel during the pause is still seen, because the operation asks again
  // before its first read or write.
  for (int tries = 0; tries < kNamResetBusyTries && !ran.ok && job.run->written == 0 && !job.run->cancelled;
       ++tries) {
    if (isCancelled && isCancelled()) break;
    if (ran.code != QorOpCode::busy) break;
    if (progress) progress("Waiting for the pedal\u2026", 0, job.total);
    co_await whileAlive(alive, clock->sleep(kNamResetBusyPause));
    ran = co_await whileAlive(alive, runOnce());
  }
  // Stored before the refresh, so that the counts are already in the result if the app state goes
  // during it.
  result->touched = job.run->touched;
  result->written = job.run->written;
  result->cancelled = job.run->cancelled;

  // Depends on `touched`, not `written`: even if the first write failed, the pedal may differ from
  // what the editor shows. A failed refresh is logged and does not change the answer about the
  // writes.
  if (result->touched > 0) {
    const Settled<bool> refreshed = co_await whileAlive(alive, settled(refreshAfterWrites(container, alive, current)));
    if (refreshed.error) {
      controller.log("Replacing the presets: refresh after the writes failed: " + errorText(refreshed.error));
    }
  }
  if (!ran.ok && result->written == 0) {
    // A cancel made while waiting for a busy pedal never reached the operation, so `run` does not
    // know of it and it is recorded here.
    if (isCancelled && isCancelled()) result->cancelled = true;
    if (ran.code == QorOpCode::busy && !result->cancelled) {
      ran.message = "the pedal stayed busy with another operation for 30 s; nothing was written";
    }
  }
  if (ran.ok) {
    // Prefers the family announced in the info from before the writes and falls back on the
    // provider's. The pending reset is cleared only here, after all 50 writes; a stopped run
    // leaves it in place.
    const DeviceModel family = qorAnnouncedFamily(info).value_or(container.read(qorDeviceFamilyProvider));
    namClearPendingReset(container, family);
    container.notifier(namEditionSwitchProvider).dismiss();
    result->cancelled = false;
    result->message = std::nullopt;
    co_return;
  }
  controller.log("Replacing the presets stopped after " + std::to_string(result->written) + " of 50: " + ran.message);
  result->message = ran.message;
}

QCoro::Task<std::optional<std::vector<Bytes>>> readFactoryBank(ProviderContainer& container) {
  const LiveToken alive = containerAlive(container);
  QorController& controller = container.notifier(qorControllerProvider);
  const std::shared_ptr<Clock> clock = container.read(clockProvider);
  auto records = std::make_shared<std::vector<Bytes>>();
  std::function<void(int)> step = [&controller, alive](int done) {
    // The operation may still report after the container has gone, so the controller is used only
    // while the token is alive.
    if (alive) controller.progress("Reading the factory presets", done, 50);
  };
  QorOp op = [clock, log = controller.logger(), step, records](QorOps& ops, QorCapabilities caps) {
    return readFactoryOp(ops, std::move(caps), clock, log, step, records);
  };
  QCoro::Task<QorOpResult> reading = controller.runQorOp("Reading the factory presets", std::move(op));
  const QorOpResult result = co_await whileAlive(alive, std::move(reading));
  // A list of any other length is refused, so callers get either the full bank or none.
  if (!result.ok || records->size() != 50) co_return std::nullopt;
  co_return std::optional<std::vector<Bytes>>(*records);
}

QCoro::Task<NamSwitchGoOn> optionalSwitchBackup(ProviderContainer& container, NamSwitchBackupViews views,
                                                std::string phrase) {
  const LiveToken alive = containerAlive(container);
  // A missing `shown` function counts as still shown. The test comes after the question, as the
  // view may have closed during the wait; that is treated like a cancel.
  const auto shown = [&views] { return !views.shown || views.shown(); };
  NamBackupChoice choice = NamBackupChoice::backUp;
  if (views.ask) choice = co_await whileAlive(alive, views.ask(phrase));
  if (choice == NamBackupChoice::cancel || !shown()) co_return NamSwitchGoOn{false, std::string()};
  // Skipping lets the switch go on, with a note in the place where the backup's path would stand.
  if (choice == NamBackupChoice::skip) co_return NamSwitchGoOn{true, std::string("no backup (skipped by the user)")};
  std::optional<std::string> path;
  if (views.backUp) {
    path = co_await whileAlive(alive, views.backUp(phrase));
  } else {
    path = co_await whileAlive(alive, qorBackupNow(container));
  }
  // The user wanted a backup and there is none, so the switch does not go on.
  if (!path || path->empty()) co_return NamSwitchGoOn{false, std::string()};
  co_return NamSwitchGoOn{true, *path};
}

}  // namespace

QCoro::Task<NamResetResult> namWriteResetBank(ProviderContainer& container, EditionSwitch change,
                                              std::function<bool()> isCancelled,
                                              std::function<void(const std::string&, int, int)> progress) {
  // Filled step by step by writeResetBank, so it holds the counts so far when an exception ends
  // the work. Any exception but OwnerGone also sets the message, so the caller gets a result
  // instead of an exception.
  auto result = std::make_shared<NamResetResult>();
  try {
    co_await writeResetBank(container, change, std::move(isCancelled), std::move(progress), result);
  } catch (const OwnerGone&) {
    // The app state went: what was done by then stands as the answer.
  } catch (...) {
    result->message = errorText(std::current_exception());
  }
  co_return NamResetResult(*result);
}

QCoro::Task<std::optional<std::vector<Bytes>>> qorReadFactoryBank(ProviderContainer& container) {
  // The fallback is none, the same answer as for a failed or incomplete read, so callers have one
  // case to handle.
  return endsQuietly(readFactoryBank(container), std::optional<std::vector<Bytes>>());
}

QCoro::Task<NamSwitchGoOn> namOptionalSwitchBackup(ProviderContainer& container, NamSwitchBackupViews views,
                                                   std::string phrase) {
  // The fallback is not to go on, so a question cut short never counts as consent to the switch.
  return endsQuietly(optionalSwitchBackup(container, std::move(views), std::move(phrase)),
                     NamSwitchGoOn{false, std::string()});
}

}  // namespace zumbralo
