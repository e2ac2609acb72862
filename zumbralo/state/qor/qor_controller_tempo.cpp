// Tempo and tap tempo: the 12 2C poll, the coalescing tempo writes, the app's taps with their
// read-back, and the change detector that tells the pedal's own tempo changes from the app's.
// Every wait on the wire is followed by a check that the wire is still the one in use: what was
// read or written over an older wire belongs to another pedal.
#include <chrono>
#include <string>
#include <utility>

#include "zumbralo/model/qor/qor_sync_notes.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_controller_sections.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

// How long after the last tap the measuring sign stays on.
constexpr Millis kTapMeasuring{2000};
// The silence that ends a series of taps. Until it has passed, tapBurst holds and unforced tempo
// polls stay away.
constexpr Millis kTapBurst{1250};
constexpr Millis kTapRetry{500};
constexpr Millis kFastTempo{3000};
// The place of the delay time in the current parameter values, which noteDlyTime keeps in step
// with the tempo.
constexpr std::int64_t kDelayBlock = 7;
constexpr std::int64_t kDelayTime = 1;

QCoro::Task<std::optional<QorTapInfo>> tapInfoSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                      QorLinkTiming timing) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, QorSessionLog());
  co_return co_await ops->readTapInfo();
}

QCoro::Task<QorVerified<QorTapInfo>> tempoSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                                  QorLinkTiming timing, QorSessionLog log, int bpm) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, log);
  co_return co_await ops->writeTempo(bpm);
}

QCoro::Task<QorWriteResult> tapSection(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                       QorLinkTiming timing, QorSessionLog log) {
  const std::unique_ptr<QorOps> ops = qorControllerOps(wire, clock, timing, log);
  co_return co_await ops->writeTap();
}

}  // namespace

// The first tap waits for tapWrites_ like any other; left open, it would block that tap and all
// behind it.
QorController::QorController() {
  // No tap write is queued yet.
  tapWrites_.complete();
}

std::int64_t QorController::tapNow() const { return clock_->now().count(); }

void QorController::setTempo(std::optional<QorTempo> tempo) { container().set(qorTempoProvider, std::move(tempo)); }

// Changes the number shown but keeps the last reading beside it, so writeTempo can go back to that
// reading when it has to give up.
std::optional<QorTempo> QorController::tempoKeeping(int bpm, bool pending) {
  const std::optional<QorTempo> current = container().read(qorTempoProvider);
  return QorTempo{bpm, current ? current->delayMs : std::nullopt, current ? current->tap : std::nullopt, pending};
}

void QorController::closeTempoCard() { container().notifier(qorTempoOverlayProvider).close(); }

// ---- reading ----

QCoro::Task<bool> QorController::pollTempo(bool force) {
  if (tempoPolling_ || pollPauses_ > 0 || state().probing || !tapSupported()) co_return false;
  // A forced poll skips these checks, since the read-back after taps must get through.
  if (!force && (state().busy || tempoWrite_ || tapBurst() || container().read(presetLoadingProvider))) {
    co_return false;
  }
  tempoPolling_ = true;
  const LiveToken life = liveness_.token();
  const auto clear = qScopeGuard([this, life] {
    if (life) tempoPolling_ = false;
  });
  const std::shared_ptr<QorWire> wire = this->wire();
  std::optional<QorTapInfo> reading;
  try {
    reading = co_await wire->exclusive(&tapInfoSection, wire, clock_, linkTiming());
  } catch (...) {
    // An error is a reading that did not come.
    reading.reset();
  }
  // The wire is compared by pointer: after a reconnect the reading describes the earlier link and
  // is dropped.
  if (!life || !reading || this->wire() != wire || !tapSupported()) co_return false;
  // A reading taken while a write runs may be older than the write.
  if (tempoWrite_ && !force) co_return false;
  storeTempo(*reading, false);
  co_return true;
}

// Takes a reading into the shown tempo, the delay time and the preset. While a write runs, a
// reading with another tempo is stale: with 130 pending and 120 read, 130 stays shown as pending,
// and the delay time parameter and the preset are left alone.
void QorController::storeTempo(const QorTapInfo& tap, bool own) {
  const bool writing = tempoWrite_.has_value();
  // Runs for stale readings too, so the detector misses none. During a write the reading counts as
  // the app's own.
  watchTempo(tap, own || writing);
  const bool stale = writing && pendingBpm_ && *pendingBpm_ != tap.bpm;
  setTempo(QorTempo{stale ? *pendingBpm_ : tap.bpm, tap.delayMs, tap, stale});
  if (stale) return;
  noteDlyTime(tap.dlySyncedNote().value_or(tap.delayMs));
  ProviderContainer& c = container();
  const std::optional<DecodedPresetState> preset = c.read(currentPresetStateProvider);
  if (preset && preset->presetBpm != tap.bpm) {
    c.set(currentPresetStateProvider, std::optional<DecodedPresetState>(preset->copyWith({.presetBpm = tap.bpm})));
  }
}

// Only updates a value that is already there: a missing block or parameter is not created, and an
// equal value causes no store.
void QorController::noteDlyTime(int value) {
  ParameterValues parameters = container().read(currentParametersProvider);
  const OrderedMap<std::int64_t, Number>* block = parameters.find(kDelayBlock);
  if (!block) return;
  const Number* time = block->find(kDelayTime);
  if (!time || time->toDouble() == static_cast<double>(value)) return;
  OrderedMap<std::int64_t, Number> changed = *block;
  changed.set(kDelayTime, Number(value));
  parameters.set(kDelayBlock, std::move(changed));
  container().set(currentParametersProvider, std::move(parameters));
}

// ---- writing ----

namespace {

QorOpResult tempoGone() { return QorOpResult{false, "Tempo: the link to the pedal changed", std::nullopt, QorOpCode::failed}; }

}  // namespace

QCoro::Task<QorOpResult> QorController::requestTempo(int bpm) { return endsQuietly(requestingTempo(bpm), tempoGone()); }

// Takes the chain out first, so a new request starts a fresh one. The completion goes through the
// clock, which keeps the waiting callers from resuming inside this function.
void QorController::endTempoWrites() {
  pendingBpm_.reset();
  std::optional<Completer<QorOpResult>> chain = std::exchange(tempoWrite_, std::nullopt);
  if (chain && clock_) clock_->schedule(0ms, [chain]() mutable { chain->complete(tempoGone()); });
}

QCoro::Task<QorOpResult> QorController::requestingTempo(int bpm) {
  if (!tapSupported()) co_return QorOpResult{false, "this firmware has no tap tempo", std::nullopt, QorOpCode::notOnFirmware};
  // A tempo set directly ends a tap measurement, so the next tap begins a new estimate.
  tapEstimator_.reset();
  tapMeasureTimer_.reset();
  container().set(qorTapMeasuringProvider, false);
  const int clamped = qorClampBpm(bpm);
  // Noted before the write goes out, and again after it, so a reading from either side is not
  // taken for a change made on the pedal.
  tempoWatch_.noteOwn(tapNow());
  closeTempoCard();
  // Has to be set before the chain is joined or started: a running tempoWrites looks here for its
  // next value.
  pendingBpm_ = clamped;
  setTempo(tempoKeeping(clamped, true));
  const LiveToken wire = wireLife_ ? wireLife_->token() : LiveToken();
  // The run may end before detach returns, when its first write is refused at once.
  Completer<QorOpResult> chain;
  // Callers that come during a write share its chain and its final result. With 120 on the wire,
  // requests for 121 and 125 lead to writes of 120 and 125, and all three callers get the result
  // for 125.
  if (tempoWrite_) {
    chain = *tempoWrite_;
  } else {
    tempoWrite_ = chain;
    detach(tempoWrites(chain), "tempo writes");
  }
  co_return co_await whileAlive(wire, chain);
}

QCoro::Task<void> QorController::tempoWrites(Completer<QorOpResult> chain) {
  QorOpResult result{true, "Tempo unchanged", std::nullopt, QorOpCode::done};
  std::optional<int> written;
  std::exception_ptr failure;
  try {
    // Requests that came while a write was on the wire overwrote pendingBpm_: only the newest is
    // written next.
    while (true) {
      const std::optional<int> bpm = pendingBpm_;
      // Ends when nothing is pending, as after writeTempo gave way to an operation, or when the
      // newest value was already tried. A failed value is therefore not repeated.
      if (!bpm || bpm == written) break;
      result = co_await writeTempo(*bpm);
      written = bpm;
    }
  } catch (const OwnerGone&) {
    // Leaves tempoWrite_ and the chain alone. endTempoWrites finishes a chain whose link has
    // ended, and by now the member may hold a newer one.
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the chain completes, so a caller that resumes and asks again starts a new run
  // instead of joining a finished one.
  tempoWrite_.reset();
  if (failure) {
    chain.completeError(failure);
  } else {
    chain.complete(result);
  }
}

QCoro::Task<QorOpResult> QorController::writeTempo(int bpm) {
  const std::string bpmText = std::to_string(bpm);
  if (state().busy) {
    // The operation's own end polls again; until then the last reading shows.
    pendingBpm_.reset();
    if (const std::optional<QorTempo> current = container().read(qorTempoProvider)) {
      // Without any earlier reading there is nothing to go back to, and the tempo is hidden.
      setTempo(current->tap ? std::optional<QorTempo>(QorTempo{current->tap->bpm, current->tap->delayMs, current->tap, false})
                            : std::nullopt);
    }
    co_return QorOpResult{false, "busy: another operation is running", std::nullopt, QorOpCode::busy};
  }
  const LiveToken life = wireLife_ ? wireLife_->token() : LiveToken();
  const std::shared_ptr<QorWire> wire = this->wire();
  // settled turns a wire error into a value handled below, so the end of the link is what still
  // leaves here as OwnerGone.
  const Settled<QorVerified<QorTapInfo>> written =
      co_await whileAlive(life, settled(wire->exclusive(&tempoSection, wire, clock_, linkTiming(), logger(), bpm)));
  if (written.error) {
    const std::string failure = errorText(written.error);
    log("tempo " + bpmText + " BPM failed: " + failure);
    co_return QorOpResult{false, failure, std::nullopt, QorOpCode::failed};
  }
  const QorVerified<QorTapInfo>& verified = *written.value;
  const QorOpResult& result = verified.result;
  tempoWatch_.noteOwn(tapNow());
  if (verified.readBack) {
    storeTempo(*verified.readBack, true);
  } else if (result.ok) {
    // Without a read-back the detector gets no reading to learn this write from, so it is told
    // separately, and the requested value is shown as final.
    tempoWatch_.noteOwnUnseen();
    setTempo(tempoKeeping(bpm, false));
  }
  if (result.ok) {
    log("tempo " + bpmText + " BPM" +
        (verified.readBack ? " (delay " + std::to_string(verified.readBack->delayMs) + " ms)" : std::string()));
  } else {
    log(result.message);
    setStatus(result.message);
  }
  co_return result;
}

// ---- taps ----

std::optional<int> QorController::tapTempo() {
  if (!tapSupported()) return std::nullopt;
  const std::int64_t now = tapNow();
  // Empty while the taps give no tempo; the shown tempo then stays as it is.
  const std::optional<int> estimate = tapEstimator_.tap(now);
  ProviderContainer& c = container();
  c.set(qorTapMeasuringProvider, true);
  if (!tapMeasureTimer_) tapMeasureTimer_ = std::make_unique<Timer>(*clock_);
  tapMeasureTimer_->start(kTapMeasuring, [this] { container().set(qorTapMeasuringProvider, false); });
  tempoWatch_.noteOwn(now);
  closeTempoCard();
  // Shown before the tap write starts, which may reach the wire before detach returns.
  if (estimate) {
    // Keeps the latest estimate for tapReadBack, which compares it with what the pedal reports.
    tappedBpm_ = estimate;
    setTempo(tempoKeeping(*estimate, true));
  }
  // Every tap goes to the pedal, also one the estimate ignored: the pedal does its own averaging.
  Completer<void> previous = tapWrites_;
  Completer<void> done;
  // Each tap waits for the completer of the one before and leaves its own for the next, so the
  // writes reach the wire one at a time and in order.
  tapWrites_ = done;
  detach(chainedTap(std::move(previous), std::move(done)), "tap write");
  if (!tapBurstTimer_) tapBurstTimer_ = std::make_unique<Timer>(*clock_);
  tapBurstTimer_->start(kTapBurst, [this] { detach(tapReadBack(false), "tap read-back"); });
  return estimate;
}

QCoro::Task<void> QorController::chainedTap(Completer<void> previous, Completer<void> done) {
  // The next tap waits for this one however it ends.
  const auto finish = qScopeGuard([done]() mutable { done.complete(); });
  const LiveToken life = liveness_.token();
  co_await previous;
  // The controller may have gone while the earlier taps were being written.
  if (life) co_await writeTap();
}

QCoro::Task<void> QorController::writeTap() {
  // A tap that meets a running operation is dropped rather than sent later, when its distance from
  // the other taps would be wrong.
  if (state().busy) co_return;
  const LiveToken life = liveness_.token();
  const std::shared_ptr<QorWire> wire = this->wire();
  QorWriteResult result;
  try {
    result = co_await wire->exclusive(&tapSection, wire, clock_, linkTiming(), logger());
  } catch (...) {
    if (life) log("tap failed: " + errorText(std::current_exception()));
    co_return;
  }
  if (!life || this->wire() != wire) co_return;
  tempoWatch_.noteOwn(tapNow());
  if (result.status != QorWriteStatus::committed && result.status != QorWriteStatus::acked) {
    log("tap: " + result.text());
  }
}

bool QorController::tapBurst() const { return tapBurstTimer_ && tapBurstTimer_->isActive(); }

// Reads the tempo once the queued taps are written. If the pedal reports 118 for an estimate of
// 120, it reads a second time after 500 ms, and that reading stands whatever it says.
QCoro::Task<void> QorController::tapReadBack(bool retried) {
  const LiveToken life = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;
  Completer<void> writes = tapWrites_;
  co_await whileAlive(life, writes);
  // A new tap came during the wait; its own timer starts the next read-back.
  if (tapBurst()) co_return;
  tempoWatch_.noteOwn(tapNow());
  const bool ok = co_await whileAlive(life, pollTempo(true));
  const std::optional<QorTempo> shown = container().read(qorTempoProvider);
  const bool confirmed = ok && tappedBpm_ && shown && shown->tap && shown->tap->bpm == *tappedBpm_;
  if (retried || !tappedBpm_ || confirmed) {
    tappedBpm_.reset();
    co_return;
  }
  co_await whileAlive(life, clock->sleep(kTapRetry));
  if (tapBurst()) co_return;
  co_await tapReadBack(true);
}

// ---- the change detector and the card ----

void QorController::watchTempo(const QorTapInfo& reading, bool own) {
  // Taken before observe sees the new reading, so the comparison below still has the earlier
  // counter.
  const std::optional<std::uint32_t> before = tempoWatch_.lastCounter();
  QorTempoOverlayNotifier& card = container().notifier(qorTempoOverlayProvider);
  if (tempoWatch_.observe(reading, tapNow(), own)) {
    card.show(reading);
    fastTempo();
    return;
  }
  // The app's own changes neither open the card nor refresh it.
  if (own) return;
  card.update(reading);
  // The fast polling lasts as long as the tempo keeps changing.
  if (container().read(qorTempoFastPollProvider) && before != reading.changeCount) fastTempo();
}

void QorController::fastTempo() {
  container().set(qorTempoFastPollProvider, true);
  if (!fastTempoTimer_) fastTempoTimer_ = std::make_unique<Timer>(*clock_);
  // Each change starts the time again, so the fast polling ends 3000 ms after the last one.
  fastTempoTimer_->start(kFastTempo, [this] { stopFastTempo(); });
}

void QorController::stopFastTempo() {
  // May destroy the timer whose callback is running. Only this function's own this is used
  // afterwards, nothing from the closure.
  fastTempoTimer_.reset();
  if (container().read(qorTempoFastPollProvider)) container().set(qorTempoFastPollProvider, false);
}

bool QorController::rebaseTempoWatch() { return tempoWatch_.rebase(); }

// Clears what is shown, the timers and the detector. Queued tap writes and a running tempo chain
// are not ended here; the chain has endTempoWrites for that.
void QorController::resetTempo() {
  ProviderContainer& c = container();
  setTempo(std::nullopt);
  c.set(qorTapMeasuringProvider, false);
  tapEstimator_.reset();
  tapMeasureTimer_.reset();
  tapBurstTimer_.reset();
  tappedBpm_.reset();
  pendingBpm_.reset();
  tempoWatch_.reset();
  stopFastTempo();
  closeTempoCard();
}

}  // namespace zumbralo
