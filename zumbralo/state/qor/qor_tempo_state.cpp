/*
 * Decides whether a tempo reading shows a change from outside the app, and runs the card that
 * announces one. The detector compares change counters and discounts the app's own changes; the
 * card is a small state machine on a single timer. The two do not call each other, so the caller
 * has to pass the verdict on.
 */
#include "zumbralo/state/qor/qor_tempo_state.h"

#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/state/qor/device_qor_wire.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_feature_providers.h"

namespace zumbralo {

// ---- the change detector ----

bool QorTempoChangeDetector::observe(const QorTapInfo& reading, std::int64_t now, bool own) {
  // Both are copied before they are overwritten, since the tests below compare this reading with
  // the state before it.
  const std::optional<std::uint32_t> previous = lastCounter_;
  const bool previousUnseen = ownUnseen_;
  lastCounter_ = reading.changeCount;
  ownUnseen_ = false;
  if (own) {
    noteOwn(now);
    return false;
  }
  // Without a baseline a different counter proves nothing, so this reading only supplies one.
  if (!previous || rebasePending_) {
    rebasePending_ = false;
    return false;
  }
  if (*previous == reading.changeCount || previousUnseen) return false;
  // The end of the window is exclusive: after noteOwn(1000) a changed counter at 2499 is the
  // app's, and one at 2500 comes from outside.
  return !ownUntil_ || now >= *ownUntil_;
}

std::int64_t QorTempoChangeDetector::noteOwn(std::int64_t now) {
  ownUntil_ = now + kOwnWindowMs;
  return *ownUntil_;
}

bool QorTempoChangeDetector::noteOwnUnseen() {
  ownUnseen_ = true;
  return true;
}

bool QorTempoChangeDetector::rebase() {
  rebasePending_ = true;
  return true;
}

// Goes further than rebase, which keeps the last counter and the own-change window.
void QorTempoChangeDetector::reset() {
  lastCounter_.reset();
  ownUntil_.reset();
  rebasePending_ = true;
  ownUnseen_ = false;
}

// ---- the card ----

namespace {

bool tappingOf(const QorTapInfo& reading) { return (reading.flags & 1) != 0; }

}  // namespace

std::optional<QorTempoOverlay> QorTempoOverlayNotifier::build(Ref& ref) {
  clock_ = ref.read(clockProvider);
  // Without this the timer could still call check() after the notifier was disposed of.
  ref.onDispose([this] { closeTimer_.reset(); });
  return std::nullopt;
}

void QorTempoOverlayNotifier::show(const QorTapInfo& reading) {
  setState(QorTempoOverlay{reading.bpm, tappingOf(reading), "MIDI", ++serial_});
  extraMs_ = 0;
  // Replacing the timer drops the pending close of an earlier card, so a new card gets its full
  // time.
  closeTimer_ = std::make_unique<Timer>(*clock_);
  closeTimer_->start(kShown, [this] { check(); });
}

void QorTempoOverlayNotifier::update(const QorTapInfo& reading) {
  const std::optional<QorTempoOverlay>& card = state();
  if (!card || (card->bpm == reading.bpm && card->tapping == tappingOf(reading))) return;
  // The serial stays the same, so the view changes the numbers without restarting its animation.
  setState(QorTempoOverlay{reading.bpm, tappingOf(reading), "MIDI", card->serial});
}

void QorTempoOverlayNotifier::check() {
  const std::optional<QorTempoOverlay>& card = state();
  if (!card) return;
  // First reached at 1500 ms. Steady tapping adds ten checks of 250 ms, and at 4000 ms extraMs_ is
  // 2500 and the card closes. An update that ends the tapping closes it at the next check.
  if (card->tapping && extraMs_ < kMaxExtraMs) {
    extraMs_ += static_cast<int>(kCheck.count());
    closeTimer_->start(kCheck, [this] { check(); });
    return;
  }
  close();
}

void QorTempoOverlayNotifier::close() {
  closeTimer_.reset();
  // Sets the state only if a card is shown, so closing twice changes nothing.
  if (state()) setState(std::nullopt);
}

// ---- providers ----

const StateProvider<std::optional<QorTempo>> qorTempoProvider(
    "qorTempoProvider", StateProvider<std::optional<QorTempo>>::Create([](Ref& ref) {
      ref.watch(qorWireProvider);
      return std::optional<QorTempo>();
    }));

const Provider<bool> qorTapTempoProvider("qorTapTempoProvider",
                                         [](Ref& ref) { return ref.watch(qorFeatureProvider(QorFeature::tapTempo)); });

const StateProvider<bool> qorTapMeasuringProvider("qorTapMeasuringProvider", StateProvider<bool>::Create([](Ref& ref) {
  ref.watch(qorWireProvider);
  return false;
}));

const NotifierProvider<QorTempoOverlayNotifier> qorTempoOverlayProvider("qorTempoOverlayProvider");

// Does not watch the wire, so unlike the tempo and measuring states it keeps its value when the
// wire is replaced.
const StateProvider<bool> qorTempoFastPollProvider("qorTempoFastPollProvider", false);

}  // namespace zumbralo
