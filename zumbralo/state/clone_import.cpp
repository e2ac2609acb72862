/*
 * Holds the state of one clone import, from the start of the conversion to the end of the upload,
 * and words its times for display. The state is empty while no import runs: beginConversion fills
 * it, beginUpload moves it to the next phase and end empties it again. In between, each step
 * copies the current state with its changes and sets the copy, and steps that find no import do
 * nothing. A timer beside it marks a conversion as stalled, and a cancel token shared with the
 * conversion carries the user's cancel.
 */
#include "zumbralo/state/clone_import.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {

// A field left unset in `changes` keeps its present value, so an empty optional cannot be used to
// clear one.
CloneImportProgress CloneImportProgress::copyWith(const Changes& changes) const {
  CloneImportProgress next = *this;
  if (changes.phase) next.phase = *changes.phase;
  if (changes.convertFraction) next.convertFraction = changes.convertFraction;
  if (changes.convertRemaining) next.convertRemaining = changes.convertRemaining;
  // Clearing the remaining time needs this flag of its own. It comes after the assignment above,
  // so it wins when both are given.
  if (changes.clearRemaining) next.convertRemaining = std::nullopt;
  if (changes.convertEndedAt) next.convertEndedAt = changes.convertEndedAt;
  if (changes.isStalled) next.isStalled = *changes.isStalled;
  if (changes.isCancelling) next.isCancelling = *changes.isCancelling;
  if (changes.sent) next.sent = *changes.sent;
  if (changes.total) next.total = *changes.total;
  return next;
}

// Estimates the time left from the rate between the oldest kept sample and the new one. Going from
// 0.10 to 0.30 in 10 s leaves 0.70, so 35 s. A sample is dropped from the front only once the next
// one is itself at least `window` old, so the base still spans the window, and two samples or more
// remain.
std::optional<std::chrono::microseconds> ProgressRateEstimator::add(Millis time, double fraction) {
  samples_.emplace_back(time, fraction);
  while (samples_.size() >= 3 && time - samples_[1].first >= window) samples_.erase(samples_.begin());
  const auto [t0, f0] = samples_.front();
  // A first sample is compared with itself, so it has no elapsed time and gives no estimate.
  const Millis elapsed = time - t0;
  const double gained = fraction - f0;
  // A gain that is not a number passes, as the comparison below would not.
  if (elapsed < Millis(3000) || gained < 0.01) return std::nullopt;
  // The max keeps a fraction above 1 from giving a negative time.
  const double left = std::chrono::duration<double, std::micro>(elapsed).count() / gained * std::max(0.0, 1 - fraction);
  // This stops a gain that is not a number, for which llround has no defined result.
  if (!std::isfinite(left)) return std::nullopt;
  return std::chrono::microseconds(std::llround(left));
}

std::optional<CloneImportProgress> CloneImportController::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  stallTimer_ = std::make_unique<Timer>(*clock_);
  // The timer's callback holds `this`, so it must not fire after disposal.
  ref.onDispose([this] { stopTimers(); });
  return std::nullopt;
}

Millis CloneImportController::now() { return container().read(importClockProvider)(); }

void CloneImportController::armStallTimer() {
  stallTimer_->start(stallAfter, [this] {
    const std::optional<CloneImportProgress>& current = state();
    // Should the timer fire once the upload has begun or the import has ended, nothing changes.
    if (current && current->phase == ImportPhase::converting) setState(current->copyWith({.isStalled = true}));
  });
}

void CloneImportController::stopTimers() {
  if (stallTimer_) stallTimer_->stop();
}

std::shared_ptr<CloCancelToken> CloneImportController::beginConversion(bool reportsProgress) {
  stopTimers();
  // Samples from an earlier import would spoil the rate of this one.
  estimator_.reset();
  token_ = std::make_shared<CloCancelToken>();
  // The caller gets this copy, so its token stays the same even if token_ is reset while setState
  // runs.
  std::shared_ptr<CloCancelToken> token = token_;
  // Built afresh and not with copyWith, so nothing of an earlier import carries over.
  setState(CloneImportProgress{.phase = ImportPhase::converting, .reportsProgress = reportsProgress, .startedAt = now()});
  container().set(importProgressProvider, std::optional<double>());
  // A conversion that reports nothing would otherwise be marked as stalled just for being silent.
  if (reportsProgress) armStallTimer();
  return token;
}

void CloneImportController::reportConversion(CloConversionProgress progress) {
  const std::optional<CloneImportProgress> current = state();
  // A late report must not pull the fraction back from the 1.0 that beginUpload sets.
  if (!current || current->phase != ImportPhase::converting) return;
  const std::optional<std::chrono::microseconds> remaining = estimator_.add(now(), progress.fraction);
  // Without an estimate `remaining` is empty, which copyWith reads as "keep", so clearRemaining is
  // set to remove the old time.
  setState(current->copyWith({.convertFraction = progress.fraction,
                              .convertRemaining = remaining,
                              .isStalled = false,
                              .clearRemaining = !remaining}));
  armStallTimer();
}

void CloneImportController::pauseForReview() {
  // With the timer stopped, the pause cannot be taken for a stall. The phase stays at converting,
  // so cancel() still works and beginUpload can follow.
  stopTimers();
  const std::optional<CloneImportProgress> current = state();
  if (!current || current->phase != ImportPhase::converting) return;
  setState(current->copyWith({.convertFraction = 1.0, .isStalled = false, .clearRemaining = true}));
}

void CloneImportController::beginUpload(int total) {
  const std::optional<CloneImportProgress> current = state();
  if (!current) return;
  stopTimers();
  // From here on there is no conversion to cancel; cancel() also checks the phase.
  token_.reset();
  setState(current->copyWith({.phase = ImportPhase::uploading,
                              .convertFraction = 1.0,
                              .convertEndedAt = now(),
                              .isStalled = false,
                              .sent = 0,
                              .total = total,
                              .clearRemaining = true}));
}

void CloneImportController::reportUpload(int sent, int total) {
  const std::optional<CloneImportProgress> current = state();
  if (current) setState(current->copyWith({.sent = sent, .total = total}));
}

void CloneImportController::cancel() {
  const std::optional<CloneImportProgress> current = state();
  if (!current || current->phase != ImportPhase::converting || current->isCancelling) return;
  // The mark is set before the token is cancelled. In the other order, a caller that answered at
  // once with end() would have its empty state overwritten by this older copy.
  setState(current->copyWith({.isCancelling = true}));
  // The conversion fails with its cancel error and its caller ends the import.
  if (const std::shared_ptr<CloCancelToken> token = token_) token->cancel();
}

void CloneImportController::end() {
  stopTimers();
  token_.reset();
  setState(std::nullopt);
}

const NotifierProvider<CloneImportController> cloneImportProvider("cloneImportProvider");

// Start and end times and the rate samples are read through this function, while the stall timer
// runs on clockProvider directly.
const Provider<std::function<Millis()>> importClockProvider("importClockProvider", [](Ref& ref) {
  std::shared_ptr<Clock> clock = ref.watch(clockProvider);
  return std::function<Millis()>([clock] { return clock->now(); });
});

std::string formatRemaining(std::chrono::microseconds d) {
  // Part seconds are cut off. Below a minute the text goes in steps of 5 s, so 12 s reads as 10
  // and 58 s as 60; from a minute on, in steps of 10 s.
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 10) return "a few seconds left";
  // std::llround takes halves away from zero.
  if (s < 60) return "about " + std::to_string(std::llround(static_cast<double>(s) / 5) * 5) + " s left";
  // Rounding comes before the split into minutes, so the seconds never show as 60: 119 s becomes
  // 120 and reads "about 2 min left".
  const long long t = std::llround(static_cast<double>(s) / 10) * 10;
  const long long m = t / 60, r = t % 60;
  if (r == 0) return "about " + std::to_string(m) + " min left";
  return "about " + std::to_string(m) + " min " + std::to_string(r) + " s left";
}

std::string formatElapsed(std::chrono::microseconds d) {
  // The import's own clock never runs back; a negative span shows as none.
  const long long s = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
  char seconds[8];  // two digits; room for what the compiler cannot rule out
  // The zero pad gives "2:05" for 125 s. Minutes are not turned into hours, so 3725 s gives
  // "62:05".
  std::snprintf(seconds, sizeof seconds, "%02lld", s % 60);
  return std::to_string(s / 60) + ":" + seconds;
}

}  // namespace zumbralo
