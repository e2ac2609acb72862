/*
 * Follows and controls the pedal's tuner: it opens and closes it, polls its readings and derives
 * the note and frequency to show. Whether the pedal's tuner is on lives in qorTunerOnProvider, and
 * its listener calls schedule(), so setting that provider is what starts or stops the poll timer.
 * Each operation takes a Run, the wire together with its life token, and sticks to it across
 * suspensions. When build() is disposed the token expires, and the public wrappers turn the
 * resulting OwnerGone into an ordinary answer. A successful open or close write is followed by
 * confirming reads that bring the known tuner state up to date.
 */
#include "zumbralo/state/qor/qor_tuner_state.h"

#include <cmath>
#include <exception>
#include <functional>
#include <utility>

#include "zumbralo/model/transport_kind.h"
#include "zumbralo/qor/demo/qor_demo_provider.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_device_family.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// Operation numbers for writeTunerOp. Open and close carry no value, A4 carries hertz, and the
// output switch carries 1 for bypass or 0 for mute.
constexpr int kOpClose = 0;
constexpr int kOpOpen = 1;
constexpr int kOpA4 = 2;
constexpr int kOpOutput = 4;

// Two independent bits: flags 0x01 is a live tuner without a named note, 0x03 a live one with a
// note.
bool live(const QorTunerReading& reading) { return (reading.flags & 0x01) != 0; }
bool namesNote(const QorTunerReading& reading) { return (reading.flags & 0x02) != 0; }

QorOpResult failure(std::string text, QorOpCode code = QorOpCode::failed) {
  return QorOpResult{false, std::move(text), std::nullopt, code};
}
QorOpResult success(std::string text) { return QorOpResult{true, std::move(text), std::nullopt, QorOpCode::done}; }
// The answer of an operation whose wire was replaced (or whose app closed) on the way.
QorOpResult linkChanged(const std::string& label) { return failure(label + ": the link to the pedal changed"); }

// Runs inside the wire's exclusive section. The shared pointers are taken by value so that the
// coroutine frame keeps wire and clock alive while it is suspended.
QCoro::Task<std::optional<QorTunerReading>> tunerReadSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                             QorLinkTiming timing) {
  QorOps ops(QorSession::forLink(wire, clock, timing), clock);
  co_return co_await ops.readTuner();
}

QCoro::Task<QorWriteResult> tunerWriteSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                              QorLinkTiming timing, QorSessionLog log, int op,
                                              std::optional<int> value) {
  QorOpsOptions options;
  options.log = log;
  QorOps ops(QorSession::forLink(wire, clock, timing), clock, std::move(options));
  co_return co_await ops.writeTunerOp(op, value);
}

}  // namespace

// ---- the state ----

bool QorTunerState::bassAssisted() const { return reading && live(*reading) && !namesNote(*reading) && bassHz; }

// Nothing is shown unless the reading is live. The note named by the pedal comes first; otherwise
// one is computed from bassHz, using the A4 of the same reading.
std::optional<QorTunerNote> QorTunerState::shownNote() const {
  if (!reading || !live(*reading)) return std::nullopt;
  if (namesNote(*reading) && reading->note && reading->octave) {
    return QorTunerNote{reading->cents, *reading->note, *reading->octave};
  }
  if (bassHz) return qorTunerNoteOf(reading->a4, *bassHz);
  return std::nullopt;
}

std::optional<double> QorTunerState::shownHz() const {
  if (!reading || !live(*reading)) return std::nullopt;
  if (!namesNote(*reading)) return bassHz;
  if (reading->note && reading->octave) {
    // An octave is 1200 cents, so the offset is a power of two: a base of 440 Hz at +50 cents
    // gives 440 * 2^(50/1200), about 452.9 Hz.
    return qorTunerHzOf(*reading->note, *reading->octave, reading->a4) * std::pow(2.0, reading->cents / 1200.0);
  }
  return std::nullopt;
}

std::string QorTunerStatus::describe(int code) {
  switch (code) {
    case 0: return "ok";
    case 1: return "not supported by this pedal";
    case 2: return "value out of range";
    case 4: return "not now";
    // Codes without a text of their own keep their number, so 3 becomes "status 3".
    default: return "status " + std::to_string(code);
  }
}

// ---- the controller ----

QorTunerController::QorTunerController() = default;
QorTunerController::~QorTunerController() = default;

// Starts over for the current wire: life token, flags, bass tracking and timers are all renewed,
// so nothing from an earlier link carries on.
QorTunerState QorTunerController::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  wire_ = ref.watch(qorWireProvider);
  wireLife_.emplace();
  // polling() clears this flag only after its read returns normally. A read that ended with an
  // exception would leave it set and block later polls if it were not cleared here.
  inFlight_ = false;
  awaitingOpen_ = false;
  bass_.reset();
  pollTimer_ = std::make_unique<Timer>(*clock_);
  goneTimer_ = std::make_unique<Timer>(*clock_);
  // Expiring the life ends operations still waiting on the old wire; stopping the timers keeps
  // their callbacks from firing afterwards.
  ref.onDispose([this] {
    wireLife_->expire();
    pollTimer_->stop();
    goneTimer_->stop();
  });
  ref.listen(qorTunerOnProvider, [this](const std::optional<bool>*, const std::optional<bool>&) { schedule(); });
  ref.listen(qorTunerSupportedProvider, [this](const bool*, const bool& now) {
    if (now) {
      schedule();
      return;
    }
    stopTimer();
    // viewOpen is left alone, so if support comes back while the view is open, schedule() can
    // resume polling. The opening flag and old readings are dropped because no poll will refresh
    // them.
    update([](QorTunerState& s) {
      s.opening = false;
      s.reading.reset();
      s.bassHz.reset();
    });
  });
  return QorTunerState{};
}

// Token and wire are taken together, so an operation with several steps never continues on a wire
// that replaced its own.
QorTunerController::Run QorTunerController::currentRun() { return {wireLife_ ? wireLife_->token() : LiveToken(), wire_}; }

bool QorTunerController::supported() { return container().read(qorTunerSupportedProvider); }

std::optional<bool> QorTunerController::tunerOn() { return container().read(qorTunerOnProvider); }

void QorTunerController::setTunerOn(bool on) { container().set(qorTunerOnProvider, std::optional<bool>(on)); }

// Edits a copy and publishes it with one setState, so fields changed together are seen together.
void QorTunerController::update(const std::function<void(QorTunerState&)>& change) {
  QorTunerState next = state();
  change(next);
  setState(std::move(next));
}

// Read only when the timer starts, so a change of transport takes effect at the next start, not in
// a running timer.
Millis QorTunerController::interval() {
  if (container().read(qorDemoProvider)) return 80ms;
  return container().read(transportKindProvider) == TransportKind::ble ? 125ms : 80ms;
}

// Can be called after any change, as it compares what is wanted with what runs. An unknown tuner
// state counts as off here; awaitingOpen_ covers the time after an open request when the pedal has
// not yet reported its tuner.
void QorTunerController::schedule() {
  const bool wanted = state().viewOpen && supported() && (tunerOn() == true || awaitingOpen_);
  if (!wanted) {
    stopTimer();
    return;
  }
  // A running timer is left alone; restarting it on each call would keep pushing the next poll
  // back.
  if (pollTimer_->isActive()) return;
  pollTimer_->startPeriodic(interval(), [this] { detach(pollOnce(), "tuner poll"); });
  // The periodic timer fires only after its first interval, so one poll is started at once.
  detach(pollOnce(), "tuner poll");
}

void QorTunerController::stopTimer() {
  if (pollTimer_) pollTimer_->stop();
}

// A failed read and an absent reading both come back as nullopt. The settled wrapper sits inside
// whileAlive, so the end of the run itself is not swallowed and still reaches the caller.
QCoro::Task<std::optional<QorTunerReading>> QorTunerController::quietRead(Run run) {
  const QorLinkTiming timing = container().read(qorLinkTimingProvider);
  const Settled<std::optional<QorTunerReading>> read =
      co_await whileAlive(run.life, settled(run.wire->exclusive(&tunerReadSection, run.wire, clock_, timing)));
  // An error is a reading that did not come.
  co_return read.error ? std::nullopt : *read.value;
}

// Unlike quietRead, this leaves errors to its callers, which turn them into text for the user.
QCoro::Task<QorWriteResult> QorTunerController::loggedWrite(Run run, int op, std::optional<int> value) {
  const QorLinkTiming timing = container().read(qorLinkTimingProvider);
  const QorSessionLog log = container().notifier(qorControllerProvider).logger();
  Settled<QorWriteResult> written = co_await whileAlive(
      run.life, settled(run.wire->exclusive(&tunerWriteSection, run.wire, clock_, timing, log, op, value)));
  co_return written.take();
}

QCoro::Task<bool> QorTunerController::pollOnce() { return endsQuietly(polling(), false); }

QCoro::Task<bool> QorTunerController::polling() {
  // Nothing suspends between this check and setting inFlight_, so two polls on the same thread
  // cannot both get through. A poll that is skipped returns false and is not queued; the next
  // timer tick tries again.
  if (inFlight_ || !supported()) co_return false;
  if (container().notifier(qorControllerProvider).pollPauses() > 0) co_return false;
  const QorState qor = container().read(qorControllerProvider);
  if (qor.busy || qor.probing || container().read(presetLoadingProvider)) co_return false;
  inFlight_ = true;
  const Run run = currentRun();
  const std::optional<QorTunerReading> reading = co_await quietRead(run);
  inFlight_ = false;
  if (!reading) co_return false;
  apply(*reading);
  co_return true;
}

void QorTunerController::apply(const QorTunerReading& reading) {
  // The bass tracker is fed only while the view is open; a background check leaves it untouched.
  const std::optional<double> bass = state().viewOpen ? bass_.add(reading) : std::nullopt;
  const bool wasAwaiting = awaitingOpen_;
  update([&](QorTunerState& s) {
    // Only the message about the tuner not opening is withdrawn by a late live reading; other
    // errors stay.
    if (awaitingOpen_ && live(reading) && s.error == kNotOpen) s.error.reset();
    s.reading = reading;
    s.bassHz = bass;
    ++s.polls;
  });
  // Once opening() has finished, the first reading to arrive ends the wait, whether it is live or
  // not.
  if (!state().opening) awaitingOpen_ = false;
  const bool on = live(reading);
  const std::optional<bool> known = tunerOn();
  // While an open is under way, a reading that is not live is not taken as off, since the pedal
  // may still be switching screens. A known value of nullopt differs from both true and false, so
  // otherwise the first reading always settles it.
  if (known != on && (!state().opening || on)) {
    setTunerOn(on);
    return;
  }
  // Here qorTunerOnProvider did not change, so its listener does not run. The timer may have been
  // running only because of awaitingOpen_, and this call stops it.
  if (wasAwaiting && !awaitingOpen_) schedule();
}

// For use while the view is closed; an open view has its own polling.
QCoro::Task<bool> QorTunerController::checkPedalTuner() {
  if (state().viewOpen || state().opening) co_return false;
  co_return co_await pollOnce();
}

QCoro::Task<void> QorTunerController::openView() {
  if (state().viewOpen) co_return;
  bass_.reset();
  update([](QorTunerState& s) {
    s.viewOpen = true;
    s.error.reset();
    s.reading.reset();
    s.bassHz.reset();
    s.polls = 0;
  });
  // The tuner is already on, perhaps from the pedal itself, so polling is enough and no open
  // request is sent.
  if (tunerOn() == true) {
    schedule();
    co_return;
  }
  (void)co_await open();
}

QCoro::Task<QorOpResult> QorTunerController::open() { return endsQuietly(opening(), failure("tuner not open")); }

QCoro::Task<QorOpResult> QorTunerController::opening() {
  if (!supported()) co_return failure("this firmware has no tuner view", QorOpCode::notOnFirmware);
  const Run run = currentRun();
  // A local copy keeps the same clock for the pauses below, even if build() replaces the member in
  // the meantime.
  const std::shared_ptr<Clock> clock = clock_;
  update([](QorTunerState& s) {
    s.opening = true;
    s.error.reset();
  });
  awaitingOpen_ = false;
  QorWriteResult written;
  std::exception_ptr error;
  try {
    written = co_await loggedWrite(run, kOpOpen, std::nullopt);
  } catch (const OwnerGone&) {
    // Passed on so that open() supplies the answer and the state now belonging to another run is
    // not written.
    throw;
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    const std::string text = "Tuner: " + errorText(error);
    update([&](QorTunerState& s) {
      s.opening = false;
      s.error = text;
    });
    co_return failure(text);
  }
  if (!written.ok()) {
    std::string text = "No answer from the pedal.";
    // Code 4 is "not now" in general; for an open request it gets a text that tells the user what
    // to look for on the pedal.
    if (written.status == QorWriteStatus::nak && written.nakCode == 4) {
      text = "The pedal cannot open its tuner now (a dialog, an upload or the start screen is on its screen).";
    } else if (written.status == QorWriteStatus::nak) {
      text = "The pedal refused to open its tuner (" + QorTunerStatus::describe(written.nakCode.value_or(0)) + ").";
    }
    update([&](QorTunerState& s) {
      s.opening = false;
      s.error = text;
    });
    co_return failure(text);
  }

  // An accepted write does not yet prove that the tuner is on, so the reads below look for a live
  // reading. The flag also lets schedule() poll in the meantime.
  awaitingOpen_ = true;
  for (int i = 0; i < kConfirmReads; ++i) {
    // Stops early when the view was closed during a pause or when another reading has already
    // marked the tuner as on.
    if (!state().viewOpen || tunerOn() == true) break;
    const std::optional<QorTunerReading> reading = co_await quietRead(run);
    if (reading) {
      update([&](QorTunerState& s) { s.reading = *reading; });
      if (live(*reading)) {
        setTunerOn(true);
        break;
      }
    }
    co_await whileAlive(run.life, clock->sleep(kConfirmPause));
  }
  const bool opened = tunerOn() == true;
  // If the tuner was not confirmed but the view is still open, the flag stays set. schedule() then
  // goes on polling until a reading arrives, and a live one makes apply() remove the kNotOpen
  // message.
  if (opened || !state().viewOpen) awaitingOpen_ = false;
  update([&](QorTunerState& s) {
    s.opening = false;
    if (opened) {
      s.error.reset();
    } else {
      s.error = kNotOpen;
    }
  });
  schedule();
  co_return opened ? success("tuner open") : failure("tuner not open");
}

QCoro::Task<void> QorTunerController::closeView(bool closePedal) {
  // Worked out before the lines below clear awaitingOpen_, which is part of the evidence. For the
  // Torvane 2 the answer is yes whatever is known.
  const bool mayBeOpen = tunerOn() == true || (state().reading && live(*state().reading)) || awaitingOpen_ ||
                         container().read(qorDeviceFamilyProvider) == DeviceModel::torvane2;
  // viewOpen has to be false before close() runs, because closing() takes an open view as a sign
  // that the user came back and stops its repeats and reads.
  update([](QorTunerState& s) {
    s.viewOpen = false;
    s.opening = false;
  });
  awaitingOpen_ = false;
  stopTimer();
  bass_.reset();
  if (closePedal && mayBeOpen && supported()) (void)co_await close();
}

void QorTunerController::viewGone() {
  if (!state().viewOpen) return;
  // The state changes from a zero-delay timer, not inside the caller. The flag is checked again
  // there because closeView() may have run by then; passing false sends no close to the pedal.
  goneTimer_->start(0ms, [this] {
    if (state().viewOpen) detach(closeView(false), "tuner view gone");
  });
}

QCoro::Task<QorOpResult> QorTunerController::close() { return endsQuietly(closing(), linkChanged("Close")); }

QCoro::Task<QorOpResult> QorTunerController::closing() {
  if (!supported()) co_return failure("this firmware has no tuner view", QorOpCode::notOnFirmware);
  const Run run = currentRun();
  const std::shared_ptr<Clock> clock = clock_;
  const bool torvane = container().read(qorDeviceFamilyProvider) == DeviceModel::torvane2;
  QorWriteResult written;
  try {
    written = co_await loggedWrite(run, kOpClose, std::nullopt);
    // The Torvane 2 misses a close now and then while it leaves its tuner screen.
    for (int again = 0; torvane && again < 2; ++again) {
      // At most two repeats, so three sends in all. A nak is an answer and is not repeated, and a
      // reopened view must not be shut by a late close.
      if (written.ok() || written.status == QorWriteStatus::nak || state().viewOpen) break;
      co_await whileAlive(run.life, clock->sleep(kConfirmPause));
      written = co_await loggedWrite(run, kOpClose, std::nullopt);
    }
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    co_return failure("Close: " + errorText(error));
  }
  if (!written.ok()) co_return failure("Close: " + written.text());
  for (int i = 0; i < kConfirmReads; ++i) {
    // An unknown state does not end the loop; only a known off does, or a view that was opened
    // again.
    if (tunerOn() == false || state().viewOpen) break;
    const std::optional<QorTunerReading> reading = co_await quietRead(run);
    if (reading) {
      update([&](QorTunerState& s) { s.reading = *reading; });
      if (!live(*reading)) {
        setTunerOn(false);
        break;
      }
    }
    co_await whileAlive(run.life, clock->sleep(kConfirmPause));
  }
  // The accepted write decides the result. The reads only update the known state, and running out
  // of them does not turn the close into a failure.
  co_return success("tuner closed");
}

QCoro::Task<QorOpResult> QorTunerController::setA4(int hz) {
  const bool emberCrate = container().read(qorDeviceFamilyProvider) == DeviceModel::emberCrate;
  // The range depends on the family: 432 Hz is accepted elsewhere but refused on the Ember Crate.
  // A refusal here sends nothing and leaves the state's error as it was.
  const int low = emberCrate ? 435 : 430;
  const int high = emberCrate ? 445 : 450;
  const std::string label = "A4 " + std::to_string(hz) + " Hz";
  if (hz < low || hz > high) {
    co_return failure(label + " is outside " + std::to_string(low) + "\u2013" + std::to_string(high) + " Hz");
  }
  co_return co_await endsQuietly(write(label, kOpA4, hz), linkChanged(label));
}

QCoro::Task<QorOpResult> QorTunerController::setBypass(bool bypass) {
  if (!container().read(qorTunerOutputSupportedProvider)) {
    co_return failure("this pedal has no tuner output switch", QorOpCode::notOnFirmware);
  }
  const std::string label = bypass ? "Bypass" : "Mute";
  co_return co_await endsQuietly(write(label, kOpOutput, bypass ? 1 : 0), linkChanged(label));
}

// Common path of setA4 and setBypass. The label is taken by value because it is still needed after
// the suspension.
QCoro::Task<QorOpResult> QorTunerController::write(std::string label, int op, std::optional<int> value) {
  if (!supported()) co_return failure("this firmware has no tuner view", QorOpCode::notOnFirmware);
  const Run run = currentRun();
  QorWriteResult written;
  try {
    written = co_await loggedWrite(run, op, value);
  } catch (const OwnerGone&) {
    throw;
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    co_return failure(label + ": " + errorText(error));
  }
  if (written.ok()) {
    update([](QorTunerState& s) { s.error.reset(); });
    // Fetches a reading right away so the new setting can show before the next timer tick;
    // polling() may still skip it when the pedal is busy.
    detach(pollOnce(), "tuner poll");
    co_return success(label);
  }
  std::string text = label + ": no answer from the pedal";
  if (written.status == QorWriteStatus::nak) {
    const int code = written.nakCode.value_or(0);
    // Code 4 means a closed tuner only for A4; for the output switch it reads, for example, "Mute
    // refused (not now)".
    text = op == kOpA4 && code == 4 ? label + ": the pedal's tuner is closed"
                                    : label + " refused (" + QorTunerStatus::describe(code) + ")";
  }
  update([&](QorTunerState& s) { s.error = text; });
  co_return failure(text);
}

// ---- providers ----

const NotifierProvider<QorTunerController> qorTunerProvider("qorTunerProvider");

const Provider<bool> qorTunerSupportedProvider("qorTunerSupportedProvider",
                                               [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::tunerLive)); });

const Provider<bool> qorTunerOutputSupportedProvider(
    "qorTunerOutputSupportedProvider", [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::tunerOutput)); });

const Provider<bool> qorTunerBlocksPresetsProvider("qorTunerBlocksPresetsProvider", [](Ref& ref) {
  // An unknown tuner state does not block presets; it takes a known on together with tuner
  // support.
  return ref.watch(qorTunerSupportedProvider) && ref.watch(qorTunerOnProvider) == std::optional<bool>(true);
});

}  // namespace zumbralo
