/*
 * Finds out which custom firmware the connected pedal runs and carries out operations, name reads
 * and polls on it, under the wire's exclusion. `detect` stores the capabilities, without which
 * `run` refuses; `run` raises the busy flag, pauses the polls, awaits the operation and then
 * stores its names and wakes those waiting in `whenIdle`. After a wait, code checks a liveness
 * token, the wire or the probe generation before it touches the state, since the controller, the
 * pedal or the probe may have changed meanwhile. Timers ask again later for a 12 2A answer or slot
 * names that did not come.
 */
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"

#include <algorithm>
#include <utility>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/model/transport_kind.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/clone_import.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_names_state.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/link_log.h"
#include "zumbralo/state/qor/qor_controller_sections.h"

namespace zumbralo {

namespace {

using namespace std::chrono_literals;

constexpr const char* kProbePrefix = "link: sync: qor probe ";
// Bit of `QorInfo::caps` without which `pollsAfterProbe` leaves out reading the global EQ.
constexpr std::uint32_t kGlobalEqCap = 0x40000;

// The separator goes between parts only: "12 28" and "12 29" with " / " give "12 28 / 12 29", and
// an empty list gives an empty text.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i == 0 ? "" : separator) + parts[i];
  return text;
}

// None in two cases: nothing has been detected yet, or the pedal answered without a 12 2A info.
std::optional<QorInfo> infoOf(const QorState& state) { return state.caps ? state.caps->info : std::nullopt; }

}  // namespace

std::unique_ptr<QorOps> qorControllerOps(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                         const QorLinkTiming& timing, QorSessionLog log) {
  // Asked before the wire is moved into the session below, after which the pointer is empty.
  const bool mock = wire->isMock();
  QorOpsOptions options;
  options.log = log;
  options.timing = timing;
  auto ops =
      std::make_unique<QorOps>(QorSession::forLink(std::move(wire), clock, timing, log), clock, std::move(options));
  // The virtual pedal stores an upload at once; a real one needs a moment before the rename.
  ops->uploadSettle = mock ? Millis(0) : Millis(1500);
  return ops;
}

namespace {

// ---- the sections that run under the wire's exclusion (they take everything by value) ----

QCoro::Task<QorOpResult> opSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock, QorLinkTiming timing,
                                   QorSessionLog log, QorOp op, QorCapabilities caps) {
  // Owned by this frame until the operation has ended, so an operation may hold references to the
  // `QorOps` and its session across its waits.
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, log);
  co_return co_await op(*ops, caps);
}

// The session ends with this section, so its count of frames not sent leaves through the shared
// integer, which `probeOnce` reads afterwards.
QCoro::Task<QorDetection> detectSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                        QorLinkTiming timing, QorSessionLog log, std::shared_ptr<int> sendFailures) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, log);
  QorDetection found = co_await ops->detect();
  *sendFailures = ops->session().sendFailures();
  co_return found;
}

using NamesByKind = std::map<QorKind, std::vector<QorSlotName>>;

// A kind whose read gave nothing is absent from the map instead of present with an empty list.
// `refreshNames` relies on this to keep the names it already has for that kind.
QCoro::Task<NamesByKind> namesSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                      QorLinkTiming timing, QorSessionLog log, std::vector<QorKind> kinds,
                                      bool longNames) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, log);
  NamesByKind read;
  for (const QorKind kind : kinds) {
    std::optional<std::vector<QorSlotName>> names;
    if (longNames) {
      names = co_await ops->readLongNames(kind);
    } else {
      names = co_await ops->readStockNames(kind);
    }
    if (names) read[kind] = std::move(*names);
  }
  co_return read;
}

// Asks for 12 2A alone, within the probe's time limit; `recheckCapsRun` uses it to see whether a
// full detection is worth starting.
QCoro::Task<std::optional<Bytes>> infoSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                              QorLinkTiming timing) {
  QorSession session = QorSession::forLink(wire, clock, timing);
  co_return co_await session.request(qorInfoRequest(), qorInfoRequest(), timing.probe);
}

// Polls write nothing into the log.
QCoro::Task<void> quietRun(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock, QorLinkTiming timing,
                           std::function<QCoro::Task<void>(QorSession&)> fn) {
  QorOpsOptions options;
  options.timing = timing;
  QorOps ops(QorSession::forLink(wire, clock, timing), clock, std::move(options));
  co_await fn(ops.session());
}

// The effect id under which the app knows a user slot. Clone slot 3 is 903. The IR ids leave out
// 421: slot 5 is 415 + 5 = 420 and slot 6 is 416 + 6 = 422.
std::int64_t effectIdOf(QorKind kind, int slot) {
  if (kind == QorKind::clone) return 900 + slot;
  return slot <= 5 ? 415 + slot : 416 + slot;
}

}  // namespace

// ---- state ----

std::string QorSeenOnPort::timeLabel() const { return timeOfDay(seenAt); }

// Maps effect ids to slot names for the two kinds. The ranges do not meet, as ten IR slots end at
// 426 and clones begin at 901.
std::map<std::int64_t, std::string> qorUserNames(const std::map<QorKind, std::vector<QorSlotName>>& names,
                                                 const QorCapabilities& caps) {
  std::map<std::int64_t, std::string> ids;
  for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
    const auto it = names.find(kind);
    if (it == names.end()) continue;
    const int count = kind == QorKind::ir ? caps.irSlots : caps.cloneSlots;
    for (const QorSlotName& entry : it->second) {
      // Slots count from 1. Beyond the pedal's own slot count, ten is the upper limit here: with
      // 20 IR slots, slot 12 gets no entry. An unnamed slot gets none either.
      if (entry.slot < 1 || entry.slot > count || entry.slot > 10 || entry.name.empty()) continue;
      ids[effectIdOf(kind, entry.slot)] = entry.name;
    }
  }
  return ids;
}

// ---- build and log ----

QorController::~QorController() {
  // From here on, waits and callbacks holding a token of this controller find it ended and leave
  // its members alone.
  liveness_.expire();
  // Its waiters end with OwnerGone at their next look.
  wakeIdleWaiters();
}

// Runs again on the same object when the wire is replaced, so members carry over unless they are
// set here or in `cleanUp`. The probe generation, for one, keeps counting, which lets an old probe
// see that it has been overtaken.
QorState QorController::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  wallClock_ = ref.read(wallClockProvider);
  // Watched, unlike the clocks: another wire brings a new build and with it an empty state.
  builtWire_ = ref.watch(qorWireProvider);
  messages_ = builtWire_->messages().listen([this](const Bytes& message) { onWireMessage(message); });
  // Only a wire to a real device has a service with link and gate notes to pass on; for other
  // wires both subscriptions stay unset.
  if (auto* device = dynamic_cast<DeviceQorWire*>(builtWire_.get())) {
    const LiveToken life = liveness_.token();
    auto linkLog = [this, life](const std::string& text) {
      if (life) log("link: " + text);
    };
    linkLog_ = device->service().linkLog().listen(linkLog);
    gateLog_ = device->service().gateLog().listen(linkLog);
  }
  ++builds_;
  buildAlive_ = true;
  // A new life for this wire; `cleanUp` expires it when the wire goes.
  wireLife_.emplace();
  endTempoWrites();
  if (!presetLife_) presetLife_.emplace();
  ref.listen(presetSelectGenProvider, [this](const std::int64_t*, const std::int64_t&) { presetLife_.emplace(); });
  ref.listen(currentPresetProvider,
             [this](const std::optional<PresetRef>*, const std::optional<PresetRef>&) { presetLife_.emplace(); });
  tempoWatch_.reset();
  // `idle` depends on three flags. This covers the loading flag, which other code sets too; `run`
  // and `finishProbe` wake the waiters themselves when busy and probing end.
  ref.listen(presetLoadingProvider, [this](const bool*, const bool& loading) {
    if (!loading) wakeIdleWaiters();
  });
  ref.onDispose([this] { cleanUp(); });
  // The new wire's state starts idle.
  wakeIdleWaiters();
  return QorState{};
}

void QorController::cleanUp() {
  // First of all, since the re-check schedulers and `pauseEnded` look at this flag and then start
  // nothing more for the old wire.
  buildAlive_ = false;
  if (wireLife_) wireLife_->expire();
  endTempoWrites();
  // A pending timer would call into the controller on behalf of a pedal that is no longer there.
  capsRecheckTimer_.reset();
  namesRecheckTimer_.reset();
  fsPushTimer_.reset();
  messages_.cancel();
  // The old service may finish its disposal later; its notes are not the new pedal's.
  linkLog_.cancel();
  gateLog_.cancel();
  builtWire_.reset();
}

void QorController::log(const std::string& text) { container().notifier(linkLogProvider).add(text); }

// The returned function may be called by a section that outlives the controller; its lines are
// then dropped.
QorSessionLog QorController::logger() {
  const LiveToken life = liveness_.token();
  return [this, life](const std::string& line) {
    if (life) log(line);
  };
}

void QorController::probeLog(const std::string& text) { log(kProbePrefix + text); }

void QorController::setStatus(std::string text) {
  container().set(presetLoadStatusProvider, std::optional<std::string>(std::move(text)));
}

QorLinkTiming QorController::linkTiming() { return container().read(qorLinkTimingProvider); }

std::shared_ptr<QorWire> QorController::wire() { return container().read(qorWireProvider); }

// Detection and the 12 2A re-check go over this variant of a device's wire, while operations, name
// reads and polls use the plain one. Other wires have no such variant and come back as they are.
std::shared_ptr<QorWire> QorController::essentialWire(const std::shared_ptr<QorWire>& wire) {
  if (auto* device = dynamic_cast<DeviceQorWire*>(wire.get())) return device->essential();
  return wire;
}

bool QorController::emberCrateQor() const {
  const std::optional<QorInfo> info = infoOf(state());
  return info && qorInfoFamily(*info) == DeviceModel::emberCrate;
}

bool QorController::stompSupported() const { return qorSupportsStomp(infoOf(state())); }

std::optional<std::string> QorController::chosenVirtualPedal() {
  const std::optional<QorMockVariant> variant = container().read(qorDemoProvider);
  if (!variant) return std::nullopt;
  return label(*variant);
}

// Messages that are no footswitch push are ignored here.
void QorController::onWireMessage(const Bytes& message) {
  if (const std::optional<QorStompFsPush> push = parseQorStompFsPush(message)) {
    handleFootswitchPush(push->fs, push->module, push->on);
  }
}

// `pollPauses_` is a count and not a flag, as pauses can overlap.
bool QorController::pauseOrLoad() { return pollPauses_ > 0 || container().read(presetLoadingProvider); }

// A provider that throws counts as not connected, so a re-check ends there without an error.
bool QorController::connected() {
  try {
    return container().read(connectionStateProvider);
  } catch (...) {
    return false;
  }
}

// ---- the runner ----

QCoro::Task<QorOpResult> QorController::runQorOp(std::string label, QorOp op) {
  // Without a kind, names that the operation reads back are not stored in the state.
  co_return co_await run(std::move(label), std::move(op), std::nullopt);
}

// Returns failures as results: missing capabilities, another operation running and exceptions of
// the operation each have their own text. A caller can tell a refusal by `QorOpCode::busy`.
QCoro::Task<QorOpResult> QorController::run(std::string label, QorOp op, std::optional<QorKind> kind) {
  const std::optional<QorCapabilities> caps = state().caps;
  if (!caps) co_return QorOpResult{false, "not connected / not probed", std::nullopt, QorOpCode::failed};
  ProviderContainer& c = container();
  // A second operation is refused and not queued; `whenIdle` is there for callers that want to
  // wait. No wait lies between this look and raising the flags below, so two calls cannot both get
  // through.
  if (state().busy || c.read(presetLoadingProvider)) {
    co_return QorOpResult{false, "busy: another operation is running", std::nullopt, QorOpCode::busy};
  }
  const LiveToken life = liveness_.token();
  QorState started = state();
  started.busy = true;
  setState(std::move(started));
  // Raised besides the busy flag for code that looks only at this provider; `idle`, `quietSection`
  // and `pauseOrLoad` respect it as well.
  c.set(presetLoadingProvider, true);
  c.set(importProgressProvider, std::optional<double>());
  setStatus(label + "…");
  log(label + "…");

  const std::shared_ptr<QorWire> wire = this->wire();
  // Captures values and not `this`, so the section can run on if the controller goes. The
  // capabilities are those checked above, even if a new detection stores others meanwhile.
  auto action = [wire, clock = clock_, timing = linkTiming(), log = logger(), op = std::move(op), caps = *caps] {
    return wire->exclusive(&opSection, wire, clock, timing, log, op, caps);
  };
  QorOpResult result;
  std::optional<std::string> failure;
  try {
    result = co_await withPollsPaused(std::move(action));
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  // With the controller gone, the outcome is handed over without touching a member, the state or
  // the log.
  if (!life) co_return failure ? QorOpResult{false, *failure, std::nullopt, QorOpCode::failed} : result;

  if (failure) {
    log(label + " failed: " + *failure);
    setStatus(label + " failed: " + *failure);
    result = QorOpResult{false, *failure, std::nullopt, QorOpCode::failed};
  } else {
    // The names read back belong to the pedal of the wire the operation ran on: after a rewire
    // they would show for another pedal.
    if (kind && result.names && this->wire() == wire) {
      QorState named = state();
      named.names[*kind] = *result.names;
      setState(std::move(named));
    }
    // A result with `ok` false comes through here too, as it is no exception; its message tells
    // the user why.
    setStatus(result.message);
  }
  // Read afresh instead of reusing `started`, which would undo what was stored during the wait,
  // including the names set above.
  QorState ended = state();
  ended.busy = false;
  setState(std::move(ended));
  c.set(presetLoadingProvider, false);
  c.set(importProgressProvider, std::optional<double>());
  applyLongNamesToUserNames();
  // After the flags are down, because a waiter looks at `idle` again and would go back to waiting.
  wakeIdleWaiters();
  co_return result;
}

bool QorController::idle() {
  return !state().busy && !state().probing && !container().read(presetLoadingProvider);
}

// Waking is only a hint. Another operation may have begun before this coroutine continues, so the
// loop looks again and, if needed, waits for the next waking.
QCoro::Task<void> QorController::whenIdle() {
  const LiveToken life = liveness_.token();
  while (!idle()) {
    if (!idleWaiters_) idleWaiters_.emplace();
    // A copy is awaited because `wakeIdleWaiters` takes the member away before completing it.
    const Completer<void> woken = *idleWaiters_;
    co_await whileAlive(life, woken);
  }
}

void QorController::wakeIdleWaiters() {
  // The clock is missing until the first build.
  if (!idleWaiters_ || !clock_) return;
  // Taken out first, so that a waiter finding the pedal busy again gets a new completer and not
  // the finished one. The completion runs from the clock, after the current call, and holds no
  // `this`; it therefore also works for the waking in the destructor.
  Completer<void> waiting = *std::exchange(idleWaiters_, std::nullopt);
  (void)clock_->schedule(Millis(0), [waiting]() mutable { waiting.complete(); });
}

void QorController::pauseEnded() {
  --pollPauses_;
  // With two overlapping pauses the first end brings the count from 2 to 1 and starts nothing; the
  // polls resume when it reaches 0.
  if (pollPauses_ != 0 || !buildAlive_ || container().read(qorNoPollProvider)) return;
  rebaseTempoWatch();
  const std::optional<QorInfo> info = infoOf(state());
  if (qorSupportsTapTempo(info)) detach(pollTempo(), "tempo poll");
  if (qorSupportsStomp(info)) detach(pollStomp(), "stomp poll");
  // The battery is asked here only while no reading is stored. The polls are detached so that the
  // caller whose pause ended does not wait for them.
  if (!container().read(qorBatteryProvider)) detach(pollBattery(), "battery poll");
}

// Runs a poll if the pedal is free, and gives way instead of waiting. False means that the section
// did not run, that it failed, or that the controller or wire changed meanwhile; a caller must not
// use what it read in these cases.
QCoro::Task<bool> QorController::quietSection(std::function<QCoro::Task<void>(QorSession&)> fn) {
  if (pollPauses_ > 0 || state().busy || state().probing || container().read(presetLoadingProvider)) co_return false;
  const LiveToken life = liveness_.token();
  const std::shared_ptr<QorWire> wire = this->wire();
  bool failed = false;
  try {
    const QorLinkTiming timing = linkTiming();
    co_await wire->exclusive(&quietRun, wire, clock_, timing, fn);
  } catch (...) {
    failed = true;
  }
  if (failed || !life) co_return false;
  // Answers from a wire replaced during the wait belong to another pedal.
  co_return this->wire() == wire;
}

// Shows the progress of an operation in the bar, the clone import and the status line. Step 3 of 4
// sets the bar to 0.75; a total of 0 clears the fraction, which also avoids a division by zero.
void QorController::progress(const std::string& label, int done, int total) {
  const Millis now = clock_->now();
  // The first and last steps get through regardless of time. Of 50 steps, 2 to 49 are shown only
  // if the interval has passed since the last one shown.
  if (done > 1 && done < total && lastProgressAt_ && now - *lastProgressAt_ < kProgressInterval) return;
  lastProgressAt_ = now;
  container().set(importProgressProvider,
                  total == 0 ? std::optional<double>() : std::optional<double>(static_cast<double>(done) / total));
  container().notifier(cloneImportProvider).reportUpload(done, total);
  setStatus(label + "… " + std::to_string(done) + "/" + std::to_string(total));
}

// ---- detection ----

QCoro::Task<void> detectQorAfterConnect(ProviderContainer& container) {
  try {
    co_await container.notifier(qorControllerProvider).detect();
  } catch (...) {
    // detect reports its own trouble in the controller's log.
  }
}

QCoro::Task<void> QorController::detect() {
  const Run run = currentRun();
  // Overtakes a probe still running: it compares its own number with this one after its waits and
  // stops when they differ.
  const int generation = ++probeGeneration_;
  // A new detection drops the pending re-checks and starts their counts at zero, so it has the
  // full number of them again.
  capsRecheckTimer_.reset();
  capsRechecks_ = 0;
  cancelNamesRecheck();
  if (state().probing) log("a previous probe is still running: superseded by this one");
  QorState probing = state();
  probing.probing = true;
  setState(std::move(probing));
  co_await detectRun(run, generation);
}

// Does not let an exception out: a failed probe comes back without `found` but with its text,
// which `detectRun` logs and takes as a reason to try again.
QCoro::Task<QorController::ProbeAnswer> QorController::probeOnce(std::shared_ptr<QorWire> wire) {
  try {
    const std::shared_ptr<QorWire> probeWire = essentialWire(wire);
    const auto failures = std::make_shared<int>(0);
    const QorLinkTiming timing = linkTiming();
    const QorSessionLog log = logger();
    QorDetection found = co_await probeWire->exclusive(&detectSection, probeWire, clock_, timing, log, failures);
    co_return ProbeAnswer{std::move(found), *failures, {}};
  } catch (...) {
    co_return ProbeAnswer{std::nullopt, 0, errorText(std::current_exception())};
  }
}

// Lowers the probing flag for the newest probe only. An overtaken one must leave it up, as its
// successor is still at work and `idle` would otherwise report a free pedal.
void QorController::finishProbe(const Run& run, int generation) {
  if (!run.life || generation != probeGeneration_ || !state().probing) return;
  QorState done = state();
  done.probing = false;
  setState(std::move(done));
  wakeIdleWaiters();
}

// Probes until the pedal gives a Qor answer, a quiet link makes the lack of one believable, or the
// attempts run out. Silence is believed only if the link was undisturbed and no Qor was seen on
// this port before. Then follows one of three outcomes: no result at all, silence on a port where
// Qor is known, or capabilities to store. The first two leave the stored state as it was and plan
// a re-check.
QCoro::Task<void> QorController::detectRun(Run run, int generation) {
  const std::optional<std::string> virtualPedal = chosenVirtualPedal();
  const std::shared_ptr<QorWire> wire = this->wire();
  const bool device = dynamic_cast<DeviceQorWire*>(wire.get()) != nullptr;
  log("probing Qor capabilities on " +
      (wire->isMock() ? std::string("the MOCK pedal (offline)")
                      : !virtualPedal ? std::string("the connected pedal")
                                      : "the DEMO pedal (offline, " + *virtualPedal + ")") +
      "…");

  NamesByKind namesFound;
  // Only a real pedal has a key, so virtual pedals neither use nor leave a memory of what answered
  // on a port.
  const std::optional<std::string> key = device && !virtualPedal ? portKey() : std::nullopt;
  std::optional<QorSeenOnPort> seen;
  const std::shared_ptr<QorSeenOnPortMap> seenOnPort = container().read(qorSeenOnPortProvider);
  if (key) {
    if (const auto it = seenOnPort->find(*key); it != seenOnPort->end()) seen = it->second;
  }
  bool disturbed = false;
  std::optional<QorCapabilities> caps;
  // Either reply proves the custom firmware. Capabilities with neither are what a stock pedal
  // gives.
  auto answered = [&caps] { return caps && (caps->info.has_value() || caps->longNames); };

  bool stopped = false;
  try {
    for (int attempt = 1; attempt <= kProbeAttempts; ++attempt) {
      if (!probeCurrent(run, generation)) {
        stopped = true;
        break;
      }
      if (device) {
        co_await whileAlive(run.life, whenLinkQuiet(wire));
        if (!probeCurrent(run, generation)) {
          stopped = true;
          break;
        }
      }
      const std::string number = std::to_string(attempt);
      const Millis startedAt = clock_->now();
      // The disturbance count is compared before and after: 4 and then 5 means that the link
      // backed off or held frames during this attempt, so silence proves nothing.
      const int disturbancesBefore = linkDisturbances(wire);
      probeLog("attempt " + number + "/" + std::to_string(kProbeAttempts) + ": 12 28 / 12 29 / 12 2A (essential)");
      ProbeAnswer answer = co_await whileAlive(run.life, probeOnce(wire));
      if (answer.found) {
        caps = answer.found->caps;
        namesFound = std::move(answer.found->names);
        disturbed = linkDisturbances(wire) != disturbancesBefore || answer.framesNotSent > 0;
        std::string line = "attempt " + number + ": " + caps->label() + "; 12 2A " +
                           (caps->info ? caps->info->version : std::string("no reply")) + ", " +
                           (caps->longNames ? "long names" : "no long names") + " (" +
                           std::to_string((clock_->now() - startedAt).count()) + " ms";
        if (answer.framesNotSent > 0) line += "; " + std::to_string(answer.framesNotSent) + " frame(s) not sent";
        if (disturbed) line += "; the link was disturbed meanwhile";
        probeLog(line + ")");
      } else {
        probeLog("attempt " + number + " FAILED: " + answer.failure);
        // An attempt that threw says nothing about the firmware, so it is repeated like a
        // disturbed one.
        disturbed = true;
      }
      if (answered()) break;
      // Qor was found here before, which makes silence doubtful even on a quiet link; marking it
      // as disturbed leads to another attempt.
      if (!disturbed && seen) {
        probeLog("no Qor answer, but " + seen->label + " answered on this port at " + seen->timeLabel() +
                 ": trying again");
        disturbed = true;
      }
      if (!disturbed || attempt == kProbeAttempts) break;
      probeLog("no Qor answer while the link was disturbed: trying again");
      co_await whileAlive(run.life, clock_->sleep(attempt == 1 ? 1s : 2s));
    }

    if (!stopped && !probeCurrent(run, generation)) stopped = true;
    if (!stopped) {
      if (!caps) {
        log("probe failed: no result after 3 attempts");
        probeLog("gave up after 3 attempts: re-checking 12 2A later");
        scheduleCapsRecheck();
      } else if (!answered() && seen) {
        const std::string time = seen->timeLabel();
        log("probe: no Qor answer, but " + seen->label + " answered on this port at " + time +
            ": NOT treated as stock");
        probeLog("result: not confirmed (" + seen->label + " seen on this port at " + time +
                 "); re-checking 12 2A later");
        setStatus("the pedal answers slowly: Qor not confirmed yet (if it stays like this, switch the pedal off and on)");
        scheduleCapsRecheck();
      } else {
        // Also reached without a Qor answer, when the pedal is taken for stock; the capabilities
        // stored then have neither an info nor long names.
        QorState found = state();
        found.caps = caps;
        found.names = namesFound;
        setState(std::move(found));
        const std::string description = joined(caps->describe(), ", ");
        log("result: " + caps->label() + " — " + description);
        probeLog("result: " + caps->label());
        if (answered()) {
          // Remembered for later probes on the same port, which then doubt a silence. Silence
          // itself does not erase the entry.
          if (key) (*seenOnPort)[*key] = QorSeenOnPort{caps->label(), wallClock_()};
          setStatus(caps->label() + " detected: " + description);
          applyLongNamesToUserNames();
        }
        const bool longConfirmedHere = caps->longNames && !virtualPedal;
        // The info is asked for again if its absence may be an accident: the link was disturbed,
        // or long names show that the firmware is there. A stock pedal on a quiet link is left in
        // peace.
        if (!caps->info && (disturbed || longConfirmedHere)) {
          if (longConfirmedHere) probeLog("12 28 answered but no 12 2A: re-checking 12 2A later");
          scheduleCapsRecheck();
        }
        if (longConfirmedHere && !namEngineOf(caps->info)) {
          std::vector<QorKind> missing;
          std::vector<std::string> requests;
          std::vector<std::string> labels;
          for (const QorKind kind : {QorKind::ir, QorKind::clone}) {
            // A kind present in the map was read, even if its list is empty; only an absent one is
            // asked for again.
            if (namesFound.count(kind)) continue;
            missing.push_back(kind);
            requests.push_back(kind == QorKind::ir ? "12 28" : "12 29");
            labels.push_back(label(kind));
          }
          if (!missing.empty()) {
            probeLog("no " + joined(requests, " / ") + " names reply: re-reading the " + joined(labels, " / ") +
                     " names later");
            scheduleNamesRecheck(missing);
          }
        }
      }
    }
  } catch (...) {
    // OwnerGone, or a fault of a wait the controller did not outlive: the probe ends quietly.
    if (!run.life) co_return;
    log("probe failed: " + errorText(std::current_exception()));
  }
  // A probe that was stopped still passes through `finishProbe`, which does nothing if a newer one
  // has taken over, and starts no polls.
  if (stopped) {
    finishProbe(run, generation);
    co_return;
  }
  if (generation != probeGeneration_) co_return;
  // Must come before the polls, because `quietSection` turns work away while the probing flag is
  // up.
  finishProbe(run, generation);
  co_await pollsAfterProbe(run, generation);
}

// First reading of the values the firmware supports, one after the other. The probe is checked
// between the steps, so a newer detection or another wire ends the row.
QCoro::Task<void> QorController::pollsAfterProbe(Run run, int generation) {
  const std::optional<QorInfo> info = infoOf(state());
  try {
    if (qorSupportsTapTempo(info)) {
      co_await whileAlive(run.life, pollTempo());
      if (!probeCurrent(run, generation)) co_return;
    }
    if (qorSupportsStomp(info)) {
      co_await whileAlive(run.life, pollStomp());
      if (!probeCurrent(run, generation)) co_return;
    }
    if (info && (info->caps & kGlobalEqCap) != 0 && !namEngineOf(info)) {
      co_await whileAlive(run.life, readGlobalEq());
      if (!probeCurrent(run, generation)) co_return;
    }
    if (!container().read(qorNoPollProvider)) co_await pollBattery();
  } catch (...) {
    // The polls keep their own readouts; a failed one leaves them as they were. OwnerGone: the
    // controller went meanwhile.
  }
}

// Holds a probe back while a device's link is in back-off. The wait is limited: if the link does
// not calm down, this is logged and the probe goes ahead. Other wires return at once.
QCoro::Task<void> QorController::whenLinkQuiet(std::shared_ptr<QorWire> wire) {
  auto* device = dynamic_cast<DeviceQorWire*>(wire.get());
  if (!device) co_return;
  const bool quiet = co_await whileAlive(liveness_.token(), device->service().whenLinkQuiet());
  if (!quiet) probeLog("the link is still in back-off after 8 s: probing anyway (essential)");
}

// Meaningful only as a difference between two calls, as in `detectRun`. Wires without a device
// give 0 and so do not count as disturbed.
int QorController::linkDisturbances(const std::shared_ptr<QorWire>& wire) const {
  auto* device = dynamic_cast<DeviceQorWire*>(wire.get());
  if (!device) return 0;
  const LinkHealth& health = device->service().health();
  return health.backoffs() + health.backoffHeldOrRefused();
}

// The transport and device name together identify where a pedal answered. Without a name, or if a
// provider throws, there is no key and the probe goes on without that memory.
std::optional<std::string> QorController::portKey() {
  try {
    const std::optional<std::string> name = container().read(connectedDeviceNameProvider);
    if (!name || name->empty()) return std::nullopt;
    return transportKindName(container().read(transportKindProvider)) + ":" + *name;
  } catch (...) {
    return std::nullopt;
  }
}

void QorController::cancelNamesRecheck() {
  namesRecheckTimer_.reset();
  namesRechecks_ = 0;
  namesPending_.clear();
}

// Plans the next re-read, with a delay chosen by the number already made: counts 0, 1 and 2 take
// the first, second and third delay. At 3 it gives up and points the user to the slot list.
void QorController::scheduleNamesRecheck(std::vector<QorKind> kinds) {
  namesPending_ = std::move(kinds);
  if (namesRechecks_ < 3 && buildAlive_) {
    const Millis delay = kNamesRecheckDelays[namesRechecks_];
    ++namesRechecks_;
    namesRecheckTimer_ = std::make_unique<Timer>(*clock_);
    namesRecheckTimer_->start(delay, [this] { recheckNames(); });
    return;
  }
  if (buildAlive_) probeLog("names still missing after 3 re-reads: Refresh in the slot list");
  namesPending_.clear();
}

void QorController::recheckNames() { detach(recheckNamesRun(), "names re-read"); }

QCoro::Task<void> QorController::recheckNamesRun() {
  namesRecheckTimer_.reset();
  // The timer may fire into a changed situation: a disconnect, a running probe, or names no longer
  // wanted. The re-read then ends without planning another.
  if (!buildAlive_ || namesPending_.empty() || !state().caps || state().probing || !connected()) co_return;
  if (state().busy || pauseOrLoad()) {
    // A busy pedal does not use up a re-read. With the count at 2 it goes back to 1, and planning
    // takes the same delay again and restores 2.
    --namesRechecks_;
    scheduleNamesRecheck(namesPending_);
    co_return;
  }
  const Run run = currentRun();
  const int generation = probeGeneration_;
  // A copy, because a detection during the wait may clear or replace the member.
  const std::vector<QorKind> pending = namesPending_;
  std::optional<std::string> failure;
  try {
    co_await refreshNames(pending);
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!run.life) co_return;
  if (failure) probeLog("names re-read failed: " + *failure);
  if (!probeCurrent(run, generation)) co_return;
  std::vector<QorKind> missing;
  std::vector<std::string> read;
  for (const QorKind kind : pending) {
    // Judged by the stored names and not by this read alone, so names that came another way during
    // the wait count too.
    if (state().names.count(kind)) {
      read.push_back(label(kind));
    } else {
      missing.push_back(kind);
    }
  }
  if (!read.empty()) probeLog("names re-read: " + joined(read, " / ") + " names now read");
  if (!missing.empty()) {
    scheduleNamesRecheck(missing);
  } else {
    namesPending_.clear();
  }
}

void QorController::scheduleCapsRecheck() {
  // After four re-checks nothing more is planned until `detect` or `reset` sets the count back.
  if (capsRechecks_ >= 4 || !buildAlive_) return;
  const Millis delay = kCapsRecheckDelays[capsRechecks_];
  ++capsRechecks_;
  capsRecheckTimer_ = std::make_unique<Timer>(*clock_);
  capsRecheckTimer_->start(delay, [this] { recheckCaps(); });
}

void QorController::recheckCaps() { detach(recheckCapsRun(), "12 2A re-check"); }

QCoro::Task<void> QorController::recheckCapsRun() {
  capsRecheckTimer_.reset();
  // An info found in the meantime makes the re-check needless.
  if (!buildAlive_ || infoOf(state()) || state().probing || !connected()) co_return;
  if (state().busy || pauseOrLoad()) {
    // As with the names, a try that met a busy pedal is given back and planned again with the same
    // delay.
    --capsRechecks_;
    scheduleCapsRecheck();
    co_return;
  }
  const Run run = currentRun();
  const std::shared_ptr<QorWire> wire = essentialWire(this->wire());
  std::optional<Bytes> reply;
  try {
    const QorLinkTiming timing = linkTiming();
    reply = co_await wire->exclusive(&infoSection, wire, clock_, timing);
  } catch (...) {
    reply.reset();
  }
  // Looked at again after the wait: the wire may have been replaced, or another detection may have
  // stored the info.
  if (!run.life || !stands(run) || infoOf(state())) co_return;
  if (!reply) {
    probeLog("re-check " + std::to_string(capsRechecks_) + "/4: 12 2A still no reply");
    scheduleCapsRecheck();
    co_return;
  }
  probeLog("re-check: 12 2A answered now: probing again");
  // The reply is used only as a sign of life. A full detection reads the capabilities and names
  // together and resets the re-check count.
  co_await detect();
}

// Takes back what was learned about the pedal. The readouts are cleared first and in any case, as
// they can hold values even when no capabilities were stored.
void QorController::reset() {
  capsRecheckTimer_.reset();
  capsRechecks_ = 0;
  cancelNamesRecheck();
  ProviderContainer& c = container();
  c.set(qorDspLoadProvider, std::optional<QorDspLoad>());
  c.set(qorDspPeakProvider, std::optional<double>());
  c.set(qorBatteryProvider, std::optional<QorBattery>());
  batteryMisses_ = 0;
  resetTempo();
  resetStomp();
  c.set(qorLastPresetOrderProvider, std::optional<QorLastPresetOrder>());
  // With nothing stored there is no state change and no line in the log.
  if (!state().caps && state().names.empty()) return;
  QorState cleared = state();
  cleared.caps.reset();
  cleared.names.clear();
  setState(std::move(cleared));
  log("disconnected: Qor state cleared");
}

// ---- user slot names and slot operations ----

void QorController::applyLongNamesToUserNames() {
  const std::optional<QorCapabilities>& caps = state().caps;
  // Names of the mock pedal stay out of the user's names, and so do names from a pedal without
  // long ones.
  if (!caps || !caps->longNames || wire()->isMock()) return;
  const std::map<std::int64_t, std::string>& current = container().read(userNamesProvider);
  // Starts from the names already there, so ids outside the pedal's slots are kept.
  std::map<std::int64_t, std::string> merged = current;
  for (auto& [id, name] : qorUserNames(state().names, *caps)) merged[id] = std::move(name);
  // Equal names are not set again, which spares listeners a needless change.
  if (merged == current) return;
  container().set(userNamesProvider, std::move(merged));
}

// Reads the names of the given kinds and replaces them kind by kind; a kind that gave no answer
// keeps its stored names. Unlike `run` it lets exceptions of the wire reach the caller, and
// `recheckNamesRun` catches them.
QCoro::Task<void> QorController::refreshNames(std::vector<QorKind> kinds) {
  if (!state().caps) co_return;
  const LiveToken life = liveness_.token();
  const bool longNames = state().caps->longNames;
  const std::shared_ptr<QorWire> wire = this->wire();
  const QorLinkTiming timing = linkTiming();
  const QorSessionLog log = logger();
  NamesByKind read = co_await wire->exclusive(&namesSection, wire, clock_, timing, log, kinds, longNames);
  // Names read over a wire that has been replaced meanwhile belong to another pedal.
  if (!life || this->wire() != wire) co_return;
  QorState next = state();
  for (auto& [kind, names] : read) next.names[kind] = std::move(names);
  setState(std::move(next));
  applyLongNamesToUserNames();
}

QCoro::Task<QorOpResult> QorController::upload(QorKind kind, int slot, Bytes data, std::string name) {
  const std::string what = "Uploading " + label(kind) + " " + std::to_string(slot);
  const LiveToken life = liveness_.token();
  // Called from inside the section, which can outlive the controller, hence the token before
  // `progress` is used.
  std::function<void(int, int)> onProgress = [this, life, what](int done, int total) {
    if (life) progress(what, done, total);
  };
  QorOp op = [kind, slot, data = std::move(data), name = std::move(name), onProgress](QorOps& ops,
                                                                                      QorCapabilities caps) {
    return ops.upload(kind, slot, data, name, std::move(caps), onProgress);
  };
  // Passing the kind lets `run` store the names read back after the upload; `rename` and
  // `deleteSlot` do the same.
  co_return co_await run(what, std::move(op), kind);
}

QCoro::Task<QorOpResult> QorController::rename(QorKind kind, int slot, std::string name) {
  QorOp op = [kind, slot, name = std::move(name)](QorOps& ops, QorCapabilities caps) {
    return qorRename(ops, kind, slot, name, std::move(caps));
  };
  co_return co_await run("Renaming " + label(kind) + " " + std::to_string(slot), std::move(op), kind);
}

QCoro::Task<QorOpResult> QorController::deleteSlot(QorKind kind, int slot) {
  QorOp op = [kind, slot](QorOps& ops, QorCapabilities caps) { return qorDelete(ops, kind, slot, std::move(caps)); };
  co_return co_await run("Clearing " + label(kind) + " " + std::to_string(slot), std::move(op), kind);
}

// ---- providers ----

const NotifierProvider<QorController> qorControllerProvider("qorControllerProvider");

const Provider<WallClock> wallClockProvider("wallClockProvider", [](Ref&) { return systemWallClock(); });

// An active demo gets the USB timing whatever transport is set. Both values are watched, so a
// change of transport brings the matching timing.
const Provider<QorLinkTiming> qorLinkTimingProvider("qorLinkTimingProvider", [](Ref& ref) {
  if (ref.watch(qorDemoActiveProvider)) return QorLinkTiming::usb();
  return ref.watch(transportKindProvider) == TransportKind::ble ? QorLinkTiming::ble() : QorLinkTiming::usb();
});

namespace {

// A state provider that goes back to nothing whenever the wire is replaced.
template <typename T>
typename StateProvider<std::optional<T>>::Create noneForEachWire() {
  // The watch is there for its effect alone: a new wire creates the state anew, and a reading of
  // the previous pedal does not stay on show.
  return [](Ref& ref) {
    ref.watch(qorWireProvider);
    return std::optional<T>();
  };
}

typename StateProvider<bool>::Create falseForEachWire() {
  return [](Ref& ref) {
    ref.watch(qorWireProvider);
    return false;
  };
}

}  // namespace

const StateProvider<std::optional<bool>> qorTunerOnProvider("qorTunerOnProvider", noneForEachWire<bool>());
const StateProvider<std::optional<QorBattery>> qorBatteryProvider("qorBatteryProvider", noneForEachWire<QorBattery>());
const StateProvider<std::optional<QorDspLoad>> qorDspLoadProvider("qorDspLoadProvider", noneForEachWire<QorDspLoad>());
const StateProvider<std::optional<double>> qorDspPeakProvider("qorDspPeakProvider", noneForEachWire<double>());
const StateProvider<bool> qorDspWarnProvider("qorDspWarnProvider", falseForEachWire());
const StateProvider<bool> qorDspWarnClosedProvider("qorDspWarnClosedProvider", falseForEachWire());

// Selects just the two slot counts, so other changes of the controller's state do not reach those
// who watch it. Without capabilities the defaults of `QorUserSlots` apply.
const Provider<QorUserSlots> qorUserSlotsProvider("qorUserSlotsProvider", [](Ref& ref) {
  return ref.select(qorControllerProvider, [](const QorState& state) {
    return state.caps ? QorUserSlots{state.caps->cloneSlots, state.caps->irSlots} : QorUserSlots{};
  });
});

const Provider<bool> qorUploadResyncProvider("qorUploadResyncProvider", [](Ref& ref) {
  return ref.select(qorControllerProvider,
                    [](const QorState& state) { return qorSupportsUploadResync(infoOf(state)); });
});

// Depends on no other provider, so the map outlasts a change of the wire; a reconnected pedal is
// compared with what answered before. `detectRun` writes into the shared map in place, and nobody
// is notified of that.
const Provider<std::shared_ptr<QorSeenOnPortMap>> qorSeenOnPortProvider(
    "qorSeenOnPortProvider", [](Ref&) { return std::make_shared<QorSeenOnPortMap>(); });

}  // namespace zumbralo
