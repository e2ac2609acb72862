// The controller's STOMP mode and footswitch groups. The groups live in the current preset's
// decoded state; the pedal's reading (12 2E) is the truth they are brought back to, an assignment
// (11 4D) shows at once and keeps only what the pedal confirmed, and the pedal's own changes (its
// 12 4D pushes) are followed at once and read back 150 ms after the last of a burst. A read that
// started before a local change, over another wire or for another preset is dropped.
#include <array>
#include <bit>
#include <exception>
#include <utility>

#include <QScopeGuard>

#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_readouts.h"
#include "zumbralo/qor/qor_setting.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_controller_sections.h"
#include "zumbralo/state/qor/qor_stomp_state.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// The key under which the stored info keeps the pedal mode. A STOMP reading carries the mode too,
// so applyStompReading compares the two and stores the difference under this key.
constexpr int kStompModeSetting = 6;
constexpr Millis kFsPushSettle{150};
// How long the pedal's push that undoes a refused assignment is expected.
constexpr Millis kRefusalUndo{2000};
constexpr const char* kBusy = "Foot switch not changed: the app is busy with the pedal, try again in a moment";
// Starts with a full stop because it is appended to the no-answer message, which ends without one.
constexpr const char* kAdvice =
    ". The selection now shows the pedal's groups as read back. Check the cable / Bluetooth link and that Helvaran "
    "Manager is closed; if this page was open during an app update, reload it.";

// Goes through the group naming with a one-bit mask, so a single module reads the same in messages
// as in a group: module 3 gives mask 8.
std::string blockName(int module) { return qorStompMaskNames(1 << module); }

// Switches count from 0 in the code and from 1 in texts: fs 0 reads "FS1".
std::string switchName(int fs) { return "FS" + std::to_string(fs + 1); }

// A mode outside 0 to 2 comes back as its number, so a log line can still be written for it.
std::string pedalModeName(int mode) {
  static constexpr std::array<const char*, 3> kNames = {"PRESET", "STOMP", "SCENE"};
  if (mode >= 0 && mode < static_cast<int>(kNames.size())) return kNames[static_cast<std::size_t>(mode)];
  return std::to_string(mode);
}

// Every refusal here carries notOnFirmware, also the one for a full switch, so only the message
// tells the reasons apart.
QorOpResult refused(std::string message) {
  return {false, std::move(message), std::nullopt, QorOpCode::notOnFirmware};
}

// Takes the wire and clock as shared pointers by value: the coroutine holds them for as long as
// the read is suspended.
QCoro::Task<std::optional<QorStompInfo>> stompSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                      QorLinkTiming timing) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, QorSessionLog());
  co_return co_await ops->readStompInfo();
}

// One write of an assignment: the module onto or off a switch.
struct FsWrite {
  // Zero-based, and used directly as an index into the two-element mask arrays.
  int fs = 0;
  bool on = false;
};

// What became of an assignment's writes. Shared with its section, which finishes the write in
// flight after the deadline while the assignment has moved on.
struct FsPlanRun {
  // Only the writes that succeeded, in the order sent. After a failure the assignment works out
  // from this list which bits the pedal now holds.
  std::vector<FsWrite> done;
  // The write that failed (none when the deadline or an error ended the plan) and its result.
  std::optional<std::pair<std::optional<int>, QorWriteResult>> failure;
  // The switch of the write in flight: the one that did not answer when the deadline passes.
  std::optional<int> writing;
  // Set when the assignment stops waiting. The section looks at it before each write, and again
  // after a failed one, so that it does not replace the failure the assignment recorded itself.
  bool cancelled = false;
};

// Sends the plan one write at a time and stops at the first that fails, so a later write never
// goes out after a failed one. All arguments are held by value or shared ownership because the
// section can outlive the assignment that started it.
QCoro::Task<void> fsPlanSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock, QorStompTiming timing,
                                QorSessionLog log, int module, std::vector<FsWrite> plan,
                                std::shared_ptr<FsPlanRun> run, std::function<void(int fs)> refusedBadArguments,
                                LiveToken preset) {
  // Assignments take their acknowledgement timeout and retries from QorStompTiming, not from the
  // link timing the reads use.
  QorSessionOptions sessionOptions;
  sessionOptions.retries = timing.retries;
  QorOpsOptions options;
  options.log = log;
  QorOps ops(QorSession(wire, clock, timing.ackTimeout, log, sessionOptions), clock, std::move(options));
  for (const FsWrite& write : plan) {
    // Each write changes the preset the pedal plays: none goes into the next preset.
    if (run->cancelled || !preset) co_return;
    // Set before the wait, so that a deadline passing during the write can name the switch. It is
    // cleared only after a success.
    run->writing = write.fs;
    const QorWriteResult result = co_await ops.writeStompFs(write.fs, module, write.on);
    if (!result.ok()) {
      // Reported even when the assignment has given up: the pedal's undoing push can still follow,
      // and handleFootswitchPush must recognise it.
      if (result.status == QorWriteStatus::nak && result.nakCode == 2) refusedBadArguments(write.fs);
      if (!run->cancelled) run->failure.emplace(write.fs, result);
      co_return;
    }
    run->done.push_back(write);
    run->writing.reset();
  }
}

}  // namespace

// ---- reads ----

QCoro::Task<bool> QorController::pollStomp(bool force) {
  // These hold back a forced read as well. Storing the masks inside applyStompReading can bring
  // the settings watcher back here, and syncingMasks_ ends that round trip.
  if (syncingMasks_ || pollPauses_ > 0 || state().probing || !stompSupported()) co_return false;
  const LiveToken life = liveness_.token();
  // An unforced poll leaves when a read is running. A forced one waits and then reads anew,
  // because the running read may have started before the change its caller wants to see.
  if (stompRead_) {
    if (!force) co_return false;
    // Several forced callers may wait for the same read. With read 7 running and two waiting, the
    // first to wake starts read 8; the second sees that 8 is not 7 and shares its result instead
    // of starting read 9.
    const std::uint64_t joined = stompRead_->id;
    const Completer<bool> running = stompRead_->done;
    (void)co_await running;
    // The controller can be destroyed during the wait, so the token is asked before any member is
    // touched.
    if (!life) co_return false;
    if (stompRead_ && stompRead_->id != joined) {
      const Completer<bool> next = stompRead_->done;
      const bool result = co_await next;
      co_return result;
    }
  }
  // A forced read passes here even during an assignment or a preset load, but readStomp drops its
  // result if either is still going on when it arrives.
  if (!force && (state().busy || assigningFs_ || container().read(presetLoadingProvider))) co_return false;
  const std::uint64_t id = ++stompReads_;
  Completer<bool> done;
  // Registered before the first wait, so a call that comes in meanwhile finds this read and does
  // not start a second one beside it.
  stompRead_ = StompRead{id, done};
  bool applied = false;
  try {
    applied = co_await readStomp();
  } catch (...) {
    // A poll has nobody to hand an error to: its callers are a timer, detection and a pause.
    applied = false;
  }
  // Cleared before the waiters are released: a waiter that still found this entry would not know
  // that it may start the next read. The completer is a local, so waiters are released even when
  // the controller is gone.
  if (life && stompRead_ && stompRead_->id == id) stompRead_.reset();
  done.complete(applied);
  co_return applied;
}

QCoro::Task<bool> QorController::readStomp() {
  // Taken before the wait and compared after it. If a read starts at generation 4 and a footswitch
  // push raises it to 5, the reading may predate the push and is dropped; the push's own timer
  // reads again.
  const int generation = stompGeneration_;
  const std::optional<PresetRef> preset = container().read(currentPresetProvider);
  const Run started = currentRun();
  std::optional<QorStompInfo> reading;
  try {
    const std::shared_ptr<QorWire> wire = this->wire();
    reading = co_await wire->exclusive(&stompSection, wire, clock_, linkTiming());
  } catch (...) {
    co_return false;
  }
  if (!started.life) co_return false;
  ProviderContainer& c = container();
  if (!reading || !stands(started) || !stompSupported() || generation != stompGeneration_ || assigningFs_ ||
      c.read(currentPresetProvider) != preset || c.read(presetLoadingProvider)) {
    co_return false;
  }
  // An error on the way counts as not applied, although the parts stored before it stay stored.
  try {
    applyStompReading(*reading);
  } catch (...) {
    co_return false;
  }
  co_return true;
}

// Stores one accepted reading in a fixed order: the capacity goes before the groups, because
// syncMasksFrom checks the app's masks against the capacity in the provider.
void QorController::applyStompReading(const QorStompInfo& reading) {
  ProviderContainer& c = container();
  c.set(qorStompInfoProvider, std::optional<QorStompInfo>(reading));
  // A capacity below 1, or from kQorStompAnyCapacity up, counts as no limit.
  const int capacity =
      reading.capacity >= 1 && reading.capacity < kQorStompAnyCapacity ? reading.capacity : kQorStompAnyCapacity;
  if (capacity != c.read(qorStompCapacityProvider)) {
    c.set(qorStompCapacityProvider, capacity);
    log("STOMP: " +
        (capacity == kQorStompAnyCapacity ? std::string("any number of modules")
                                          : "up to " + std::to_string(capacity) + " modules") +
        " per switch");
  }
  syncMasksFrom(reading);
  const std::optional<QorInfo> known = info();
  // Without known info there is nothing to put the mode into, and it is left out.
  if (known && known->setting(kStompModeSetting) != reading.mode) {
    if (known->setting(kStompModeSetting)) log("changed on the pedal: STOMP mode = " + pedalModeName(reading.mode));
    storeInfo(known->withSetting(kStompModeSetting, reading.mode));
  }
}

void QorController::syncMasksFrom(const QorStompInfo& reading) {
  ProviderContainer& c = container();
  const std::optional<DecodedPresetState> preset = c.read(currentPresetStateProvider);
  if (!preset) return;
  // Status bit 2: the pedal plays its default groups, the preset stores none.
  const bool defaults = (reading.status & 4) != 0;
  // Default groups count as empty ones, so the app does not show them as something the preset
  // stores.
  const int pedal1 = defaults ? 0 : reading.fs1Mask;
  const int pedal2 = defaults ? 0 : reading.fs2Mask;
  const int capacity = c.read(qorStompCapacityProvider);
  const int app1 = qorStompMaskValid(preset->fs1Mask, capacity);
  const int app2 = qorStompMaskValid(preset->fs2Mask, capacity);
  // Equal groups end here without a store, so a regular poll that finds nothing new leaves the
  // preset's state untouched.
  if (pedal1 == app1 && pedal2 == app2) return;
  log("FS groups re-synced from the pedal: FS1 " + qorStompMaskNames(pedal1) + ", FS2 " + qorStompMaskNames(pedal2) +
      " (the app showed FS1 " + qorStompMaskNames(app1) + ", FS2 " + qorStompMaskNames(app2) + ")");
  // The settings watcher polls again when the masks change; this change is the poll's own.
  syncingMasks_ = true;
  const auto clear = qScopeGuard([this] { syncingMasks_ = false; });
  c.set(currentPresetStateProvider, std::optional<DecodedPresetState>(preset->withFootswitchMasks(pedal1, pedal2)));
}

// Replaces the decoded state by a copy with both masks changed. It does not mark the preset as
// modified; callers do that when the pedal's preset really changed.
void QorController::storeFootswitchMasks(int fs1Mask, int fs2Mask) {
  ProviderContainer& c = container();
  const std::optional<DecodedPresetState> preset = c.read(currentPresetStateProvider);
  if (!preset) return;
  c.set(currentPresetStateProvider, std::optional<DecodedPresetState>(preset->withFootswitchMasks(fs1Mask, fs2Mask)));
}

void QorController::clearStompInfo() { container().set(qorStompInfoProvider, std::optional<QorStompInfo>()); }

// Forgets everything learnt from the pedal: the capacity goes back to no limit until the next
// reading, a read still waiting for the push timer is given up, and no undoing push is expected
// any more.
void QorController::resetStomp() {
  ProviderContainer& c = container();
  c.set(qorStompInfoProvider, std::optional<QorStompInfo>());
  c.set(qorStompCapacityProvider, kQorStompAnyCapacity);
  fsPushTimer_.reset();
  fsRefusal_.reset();
}

// ---- pedal mode ----

QCoro::Task<QorOpResult> QorController::setPedalMode(int mode) {
  if (!stompSupported()) co_return refused("this firmware has no STOMP mode");
  if (mode < 0 || mode > qorSettingMax(QorSetting::stompMode, info())) {
    co_return refused("this firmware has no pedal mode " + std::to_string(mode) + " (SCENE needs Qor 1.0)");
  }
  const LiveToken life = liveness_.token();
  const QorOpResult result = co_await writeSetting(QorSetting::stompMode, mode);
  // Read back whether or not the write succeeded, so the mode shown comes from the pedal. The
  // caller still gets the result of the write, not of this read.
  if (life) (void)co_await pollStomp(true);
  co_return result;
}

// ---- assignments ----

QCoro::Task<QorOpResult> QorController::assignFootswitch(int module, FootswitchAssignment target) {
  // The inner coroutine ends with OwnerGone when the preset's token dies; the result given here is
  // what the caller receives then.
  return endsQuietly(assigningFootswitch(module, target),
                     QorOpResult{false, "the preset changed", std::nullopt, QorOpCode::failed});
}

// Shows the new groups first, then sends the writes, and on failure puts this module's bits back
// to what the pedal confirmed. A forced read at the end settles both outcomes.
QCoro::Task<QorOpResult> QorController::assigningFootswitch(int module, FootswitchAssignment target) {
  if (!stompSupported()) co_return refused("this firmware has no STOMP mode");
  if (module < 0 || module > 8) co_return refused("module " + std::to_string(module) + " cannot be assigned");
  ProviderContainer& c = container();
  // Nothing is awaited between this check and setting assigningFs_, so two calls cannot both get
  // through.
  if (state().busy || state().probing || assigningFs_ || c.read(presetLoadingProvider)) {
    setStatus(kBusy);
    co_return QorOpResult{false, kBusy, std::nullopt, QorOpCode::busy};
  }
  const std::optional<DecodedPresetState> preset = c.read(currentPresetStateProvider);
  if (!preset) co_return QorOpResult{false, "no preset loaded", std::nullopt, QorOpCode::failed};

  // For module 3 the bit is 8; with masks 8 and 0 the module is on FS1, so current becomes 0.
  const int bit = 1 << module;
  const std::array<int, 2> masks = {preset->fs1Mask, preset->fs2Mask};
  // -1 for none, else the switch.
  const int wanted = target == FootswitchAssignment::fs1 ? 0 : target == FootswitchAssignment::fs2 ? 1 : -1;
  const int current = (masks[0] & bit) != 0 ? 0 : (masks[1] & bit) != 0 ? 1 : -1;
  if (wanted == current) co_return QorOpResult{true, "unchanged", std::nullopt, QorOpCode::done};

  const int capacity = c.read(qorStompCapacityProvider);
  // Checked before anything is shown or sent. With a capacity of 3 and mask 7, three bits are set
  // and a fourth module is turned away.
  if (wanted >= 0) {
    const int mask = masks[static_cast<std::size_t>(wanted)];
    if (capacity < kQorStompAnyCapacity && (mask & bit) == 0 &&
        std::popcount(static_cast<unsigned>(mask)) >= capacity) {
      const std::string text = switchName(wanted) + " already has " + std::to_string(capacity) + " modules (" +
                               qorStompMaskNames(mask) + "): remove one first";
      log(text);
      setStatus(text);
      co_return refused(text);
    }
  }

  // The module goes onto the new switch before it comes off the old one. Moving from FS1 to FS2
  // gives {1, on}, {0, off}; if the second write fails, the module is on both switches rather than
  // on neither.
  std::vector<FsWrite> plan;
  if (wanted >= 0) plan.push_back({wanted, true});
  for (int fs = 0; fs < 2; ++fs) {
    if (fs != wanted && (masks[static_cast<std::size_t>(fs)] & bit) != 0) plan.push_back({fs, false});
  }

  assigningFs_ = true;
  // Makes a read already on the wire outdated, so it cannot bring the old groups back over the
  // ones shown next.
  ++stompGeneration_;
  c.set(qorStompEditingProvider, true);
  // Moving bit 8 from FS1 to FS2 turns masks 8 and 1 into 0 and 9. With no switch wanted, the bit
  // is cleared in both.
  storeFootswitchMasks(wanted == 0 ? masks[0] | bit : masks[0] & ~bit, wanted == 1 ? masks[1] | bit : masks[1] & ~bit);

  const Run started = currentRun();
  const LiveToken presetStands = presetLife_ ? presetLife_->token() : LiveToken();
  // A preset change ends the assignment quietly: what it stored and shows was the old preset's.
  auto release = qScopeGuard([this, life = started.life] {
    if (!life) return;
    assigningFs_ = false;
    container().set(qorStompEditingProvider, false);
  });
  const std::shared_ptr<QorWire> wire = this->wire();
  const QorStompTiming timing = c.read(qorStompTimingProvider);
  // Shared, because the section may still write into it after this coroutine has ended.
  const auto run = std::make_shared<FsPlanRun>();
  std::function<void(int)> refusedBadArguments = [this, life = started.life, module](int fs) {
    if (life) fsRefusal_ = FsRefusal{fs, module, clock_->now() + kRefusalUndo};
  };
  bool timedOut = false;
  std::optional<std::string> error;
  try {
    QCoro::Task<void> section = wire->exclusive(&fsPlanSection, wire, clock_, timing, logger(), module, plan, run,
                                                 refusedBadArguments, presetStands);
    // An empty value means the deadline passed. The end of the preset arrives as OwnerGone
    // instead.
    const std::optional<bool> finished =
        co_await whileAlive(presetStands, withTimeout(*clock_, timing.deadline, std::move(section)));
    timedOut = !finished.has_value();
  } catch (const OwnerGone&) {
    // Stops the rest of the plan before the error leaves; the release guard then clears the
    // editing flags.
    run->cancelled = true;
    throw;
  } catch (...) {
    error = errorText(std::current_exception());
  }
  const QorOpResult disconnected{false, "disconnected", std::nullopt, QorOpCode::failed};
  if (!started.life) co_return disconnected;
  if (timedOut || error) {
    // The write in flight finishes under the wire's exclusion; nothing after it is sent.
    run->cancelled = true;
    // A failure the section already recorded is kept. Otherwise the switch in flight is blamed,
    // which is none when the plan had not begun its first write.
    if (!run->failure) run->failure.emplace(run->writing, QorWriteResult{QorWriteStatus::noAck, std::nullopt});
    log(timedOut ? "11 4D: no answer within " + std::to_string(timing.deadline.count()) + " ms"
                 : "11 4D failed: " + *error);
  }
  // Copied because a write that finishes late can still be added to the shared list.
  const std::vector<FsWrite> done = run->done;

  release.dismiss();
  // Has to be off before the read at the end, which readStomp would otherwise drop.
  assigningFs_ = false;
  if (!stands(started)) co_return disconnected;
  c.set(qorStompEditingProvider, false);
  // Even a plan that failed halfway changed the pedal's preset if one of its writes was taken.
  if (!done.empty()) c.set(presetModifiedProvider, true);

  const std::string block = blockName(module);
  QorOpResult result;
  if (run->failure) {
    // The module's bits as the pedal holds them: as they were, changed by each write it took.
    std::array<bool, 2> on = {(masks[0] & bit) != 0, (masks[1] & bit) != 0};
    // In a move from FS1 to FS2 the bits start as on, off. If the pedal took the FS2 write and
    // failed the FS1 one, they end as on, on.
    for (const FsWrite& write : done) on[static_cast<std::size_t>(write.fs)] = write.on;
    // Starts from the masks of this moment and changes only this module's bit, so the other
    // modules keep what they have now.
    if (const std::optional<DecodedPresetState> now = c.read(currentPresetStateProvider)) {
      storeFootswitchMasks(on[0] ? now->fs1Mask | bit : now->fs1Mask & ~bit,
                           on[1] ? now->fs2Mask | bit : now->fs2Mask & ~bit);
    }
    const auto& [failedFs, written] = *run->failure;
    // The number for the message: the switch that failed, else the one wanted, else FS1 when the
    // module was only to be removed.
    const int n = failedFs ? *failedFs + 1 : wanted >= 0 ? wanted + 1 : 1;
    const int capacityNow = c.read(qorStompCapacityProvider);
    if (written.status == QorWriteStatus::nak && written.nakCode == 2) {
      result = refused("FS" + std::to_string(n) + " refused " + block +
                       (capacityNow == kQorStompAnyCapacity
                            ? std::string(": the pedal reported bad arguments")
                            : ": the pedal allows " + std::to_string(capacityNow) + " modules per switch"));
    } else {
      const std::string how = timedOut ? " within " + std::to_string(timing.deadline.count() / 1000) + " s"
                                       : " (" + written.text() + ")";
      result = QorOpResult{false, "FS" + std::to_string(n) + " " + block + ": no answer from the pedal" + how + kAdvice,
                           std::nullopt, QorOpCode::noAnswer};
    }
  } else {
    result = QorOpResult{true,
                         block + " → " + (wanted >= 0 ? switchName(wanted) : std::string("no footswitch")) +
                             " (not saved yet: save the preset to keep it)",
                         std::nullopt, QorOpCode::done};
  }
  log(result.message);
  setStatus(result.message);

  // Forced, so it runs after success and failure alike. It waits for the wire's exclusive section
  // and therefore also sees a write that finished after the deadline.
  const bool reread = co_await pollStomp(true);
  if (!started.life) co_return result;
  if (!reread && result.code == QorOpCode::noAnswer) {
    log("12 2E re-read failed too: the FS selection may differ from the pedal until the next re-read");
  }
  co_return result;
}

// ---- the pedal's own changes ----

void QorController::handleFootswitchPush(int fs, int module, bool on) {
  if (!stompSupported() || fs < 0 || fs > 1 || module < 0 || module > 8) return;
  // Matches only the removal of the same module from the same switch within the time limit, and
  // only once. A later removal is a real change made on the pedal.
  if (fsRefusal_ && fsRefusal_->fs == fs && fsRefusal_->module == module && !on && clock_->now() < fsRefusal_->until) {
    // The pedal only takes back the assignment it refused.
    fsRefusal_.reset();
    return;
  }
  ProviderContainer& c = container();
  const std::optional<DecodedPresetState> preset = c.read(currentPresetStateProvider);
  // A push during an assignment is left out, since the assignment ends with its own read of the
  // groups.
  if (assigningFs_ || !preset || c.read(presetLoadingProvider)) return;
  const int bit = 1 << module;
  std::array<int, 2> masks = {preset->fs1Mask, preset->fs2Mask};
  const int before = masks[static_cast<std::size_t>(fs)];
  masks[static_cast<std::size_t>(fs)] = on ? before | bit : before & ~bit;
  log("changed on the pedal: " + blockName(module) + " " + (on ? "onto" : "off") + " " + switchName(fs));
  // A push that repeats what the app shows stores no masks, yet it still marks the preset as
  // modified and starts the read.
  if (masks[static_cast<std::size_t>(fs)] != before) storeFootswitchMasks(masks[0], masks[1]);
  c.set(presetModifiedProvider, true);
  ++stompGeneration_;
  if (!fsPushTimer_) fsPushTimer_ = std::make_unique<Timer>(*clock_);
  // Each push starts the wait again: pushes at 0, 100 and 200 ms lead to one read at 350 ms.
  fsPushTimer_->start(kFsPushSettle, [this] {
    // The timer goes with its callback: nothing of the closure is used after it.
    QorController* self = this;
    self->fsPushTimer_.reset();
    detach(self->pollStomp(true), "STOMP read after a footswitch push");
  });
}

}  // namespace zumbralo
