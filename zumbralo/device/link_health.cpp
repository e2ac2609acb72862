/*
 * Tracks whether sent frames get replies and moves the link from healthy through back-off and
 * probing to lost. Sends are counted one by one, or by age when a reply window is set; too many
 * unanswered ones start a back-off, in which writes wait on a completer and reads are refused.
 * Anything received during back-off or probing restores the healthy phase and frees the waiting
 * writes, whereas a failed or unanswered probe fails them and reports the loss. Waiters can resume
 * inside a release, so phase and counters are put in order before it.
 */
#include "zumbralo/device/link_health.h"

#include <algorithm>
#include <exception>

namespace zumbralo {
namespace {

constexpr const char* kLostMessage = "the pedal is not answering (link lost): not sent";

std::string ms(Millis d) { return std::to_string(d.count()); }

}  // namespace

std::string name(LinkPhase phase) {
  switch (phase) {
    case LinkPhase::idle: return "LinkPhase.idle";
    case LinkPhase::healthy: return "LinkPhase.healthy";
    case LinkPhase::backoff: return "LinkPhase.backoff";
    case LinkPhase::probing: return "LinkPhase.probing";
    case LinkPhase::lost: return "LinkPhase.lost";
  }
  return "LinkPhase.?";
}

std::string name(LinkSendKind kind) {
  switch (kind) {
    case LinkSendKind::essential: return "LinkSendKind.essential";
    case LinkSendKind::read: return "LinkSendKind.read";
    case LinkSendKind::write: return "LinkSendKind.write";
  }
  return "LinkSendKind.?";
}

// ---- LinkHoldTicket ----

LinkHoldTicket::LinkHoldTicket() : state_(std::make_shared<State>()) {}

bool LinkHoldTicket::withdraw() {
  // Set even when nothing is held, so that a later clearance call that would hold the frame fails
  // instead of waiting.
  state_->withdrawn = true;
  if (!state_->waiting) return false;
  // Taken out of the ticket before it is failed, because the waiter resumes inside completeError
  // and must find the ticket no longer held. The entry in held_ stays behind and is skipped by
  // release.
  Completer<void> waiting = *state_->waiting;
  state_->waiting.reset();
  return waiting.completeError(LinkSendWithdrawn());
}

bool LinkHoldTicket::isHeld() const { return state_->waiting && !state_->waiting->isCompleted(); }

bool LinkHoldTicket::isWithdrawn() const { return state_->withdrawn; }

// ---- LinkHealthSettings ----

LinkHealthSettings LinkHealthSettings::ble() {
  // Setting replyWindow is what selects the windowed mode: five frames that are each at least 1800
  // ms old start a back-off, however many younger ones are under way.
  return LinkHealthSettings{
      .maxUnanswered = 5,
      .silence = Millis(3000),
      .probeTimeout = Millis(2500),
      .minSilence = Millis(1800),
      .replyWindow = Millis(1800),
  };
}

// ---- LinkHealth ----

LinkHealth::LinkHealth(std::shared_ptr<Clock> clock, LinkHealthSettings settings)
    : clock_(std::move(clock)),
      settings_(settings),
      windowTimer_(*clock_),
      probeTimer_(*clock_),
      probeTimeoutTimer_(*clock_),
      silenceTimer_(*clock_),
      minSilenceTimer_(*clock_) {}

std::unique_ptr<LinkHealth> LinkHealth::ble(std::shared_ptr<Clock> clock) {
  return std::make_unique<LinkHealth>(std::move(clock), LinkHealthSettings::ble());
}

LinkHealth::~LinkHealth() = default;

void LinkHealth::writeLog(const std::string& text) {
  if (log_) log_(text);
}

// Forgets the frames counted so far along with the two timers that judge them. The silence timer
// belongs to cancelTimers, and unansweredAtBackoff_ is kept for the messages.
void LinkHealth::clearCounters() {
  windowTimer_.stop();
  minSilenceTimer_.stop();
  sentTimes_.clear();
  minSilenceElapsed_ = false;
  unanswered_ = 0;
  sendFailures_ = 0;
  firstUnansweredAt_.reset();
}

void LinkHealth::cancelTimers() {
  probeTimer_.stop();
  probeTimeoutTimer_.stop();
  silenceTimer_.stop();
}

// Without an error the waiters may send; with one they fail. Callers set the phase first, so a
// resumed sender that asks again is judged by the new phase.
void LinkHealth::release(std::optional<std::string> error) {
  // Waiters resume inside complete() and may be held again; they join a fresh list.
  auto waiting = std::move(held_);
  held_.clear();
  // The loop touches local data alone, since a resumed sender may tear down this object.
  for (const auto& ticket : waiting) {
    if (!ticket->waiting) continue;  // withdrawn meanwhile
    Completer<void> hold = *ticket->waiting;
    ticket->waiting.reset();
    if (error) {
      hold.completeError(LinkBackoffException(*error));
    } else {
      hold.complete();
    }
  }
}

// Withdrawn entries remain in the list until the next release, so its size would be too high.
int LinkHealth::heldCount() const {
  return static_cast<int>(std::count_if(
      held_.begin(), held_.end(), [](const auto& t) { return t->waiting && !t->waiting->isCompleted(); }));
}

// ---- life cycle ----

void LinkHealth::arm() {
  cancelTimers();
  clearCounters();
  phase_ = LinkPhase::healthy;
  release();
}

void LinkHealth::disarm() {
  cancelTimers();
  clearCounters();
  phase_ = LinkPhase::idle;
  release();
}

// Enters the lost phase without a LinkLost event. Received messages do not end that phase; arm or
// disarm does.
void LinkHealth::holdForRecovery() {
  cancelTimers();
  clearCounters();
  phase_ = LinkPhase::lost;
  release("the USB link is being recovered: not sent");
}

void LinkHealth::dispose() {
  cancelTimers();
  // A disposed watcher must not start a back-off of its own later.
  windowTimer_.stop();
  minSilenceTimer_.stop();
  // Set before the release, so that a waiter resumed by it cannot be held again.
  disposed_ = true;
  release("closed");
}

// ---- admission ----

std::variant<LinkHealth::Admission, LinkHealth::Refusal> LinkHealth::admission(LinkSendKind kind) {
  // Essential frames pass in every phase; the probe depends on this to get out while other frames
  // are held back.
  if (kind == LinkSendKind::essential) return Admission::now;
  switch (phase_) {
    case LinkPhase::idle:
    case LinkPhase::healthy: return Admission::now;
    case LinkPhase::lost: return Refusal{kLostMessage};
    case LinkPhase::backoff:
    case LinkPhase::probing:
      ++backoffHeldOrRefused_;
      if (kind == LinkSendKind::write) return Admission::hold;
      return Refusal{"back-off: " + std::to_string(unansweredAtBackoff_) +
                     " frames without a reply from the pedal, read not sent"};
  }
  return Admission::now;
}

bool LinkHealth::admitNow(LinkSendKind kind) {
  const std::variant<Admission, Refusal> taken = admission(kind);
  if (const Refusal* refused = std::get_if<Refusal>(&taken)) throw LinkBackoffException(refused->reason);
  return std::get<Admission>(taken) == Admission::now;
}

QCoro::Task<bool> LinkHealth::clearance(LinkSendKind kind, LinkHoldTicket ticket) {
  if (admitNow(kind)) co_return false;
  // Nobody would ever release a hold made after disposal.
  if (disposed_) throw LinkBackoffException("closed");
  // A ticket withdrawn before this point had no wait to fail, so the frame is turned away here.
  if (ticket.state_->withdrawn) throw LinkSendWithdrawn();
  Completer<void> hold;
  // The ticket and the list share the completer, so withdraw and release can each end the wait;
  // whichever comes first empties `waiting` and the other then does nothing.
  ticket.state_->waiting = hold;
  held_.push_back(ticket.state_);
  co_await hold;
  co_return true;
}

// ---- counting ----

void LinkHealth::noteSent(bool neutral) {
  // Counting stops outside the healthy phase, so essential frames sent during a back-off leave its
  // figures alone.
  if (disposed_ || phase_ != LinkPhase::healthy || neutral) return;
  if (settings_.replyWindow) {
    noteSentWindowed();
    return;
  }
  if (!firstUnansweredAt_) firstUnansweredAt_ = clock_->now();
  ++unanswered_;
  // Keeps a quick burst from starting a back-off before a reply could arrive. With the defaults,
  // frames at 0, 10 and 20 ms reach the limit of 3 at once, but the back-off starts at 300 ms,
  // from this timer. If the third frame goes out at 400 ms instead, the time has already elapsed
  // and the back-off starts with that send.
  if (!minSilenceTimer_.isActive()) {
    minSilenceTimer_.start(settings_.minSilence, [this] {
      minSilenceElapsed_ = true;
      if (phase_ == LinkPhase::healthy && unanswered_ >= settings_.maxUnanswered) enterBackoff();
    });
  }
  if (unanswered_ < settings_.maxUnanswered) {
    // Covers senders that stop below the limit: a lone unanswered frame starts nothing, but two at
    // 0 and 100 ms lead to a probe at 2100 ms with the defaults.
    if (unanswered_ >= 2 && !silenceTimer_.isActive()) {
      silenceTimer_.start(settings_.silence, [this] {
        if (phase_ == LinkPhase::healthy && unanswered_ > 1) startBackoff(true);
      });
    }
  } else if (minSilenceElapsed_) {
    enterBackoff();
  }
}

void LinkHealth::noteSentWindowed() {
  if (!firstUnansweredAt_) firstUnansweredAt_ = clock_->now();
  sentTimes_.push_back(clock_->now());
  // Includes frames still inside the window; windowCheck replaces it with the aged count before a
  // back-off.
  unanswered_ = static_cast<int>(sentTimes_.size());
  scheduleWindowCheck();
}

void LinkHealth::scheduleWindowCheck() {
  ZUMB_DCHECK(settings_.replyWindow);
  if (windowTimer_.isActive() || sentTimes_.empty()) return;
  const Millis window = *settings_.replyWindow;
  const Millis now = clock_->now();
  auto younger =
      std::find_if(sentTimes_.begin(), sentTimes_.end(), [&](Millis t) { return now - t < window; });
  // Times are appended in sending order, so the first one inside the window is the next to age.
  const Millis at = younger != sentTimes_.end() ? *younger : sentTimes_.back();
  // Wakes 1 ms after that frame reaches the window. With a window of 1800 ms, a frame sent at 1500
  // and the clock at 2900, the delay is 400 + 1 ms.
  const Millis delay = std::max(Millis(0), window - (now - at)) + Millis(1);
  windowTimer_.start(delay, [this] { windowCheck(); });
}

int LinkHealth::agedCount() const {
  ZUMB_DCHECK(settings_.replyWindow);
  const Millis window = *settings_.replyWindow;
  const Millis now = clock_->now();
  return static_cast<int>(
      std::count_if(sentTimes_.begin(), sentTimes_.end(), [&](Millis t) { return now - t >= window; }));
}

void LinkHealth::windowCheck() {
  if (phase_ != LinkPhase::healthy || sentTimes_.empty()) return;
  const int aged = agedCount();
  // With the BLE settings and frames sent at 0, 100, 200, 300 and 400 ms, checks run from 1801 ms
  // in steps of 100 ms, and the one at 2201 ms finds all five aged.
  if (aged >= settings_.maxUnanswered) {
    unanswered_ = aged;
    enterBackoff();
    return;
  }
  if (aged >= 2 && !silenceTimer_.isActive()) {
    // Counted afresh when the timer fires, since more frames may have aged by then.
    silenceTimer_.start(settings_.silence, [this] {
      if (phase_ != LinkPhase::healthy) return;
      const int agedNow = agedCount();
      if (agedNow > 1) {
        unanswered_ = agedNow;
        startBackoff(true);
      }
    });
  }
  // Once every frame has aged there is nothing to wait for; the next send schedules a check again.
  if (aged < static_cast<int>(sentTimes_.size())) scheduleWindowCheck();
}

// Any message counts as a sign of life and is not matched to a frame, so one reply clears all
// unanswered ones.
void LinkHealth::noteReceived() {
  if (phase_ == LinkPhase::backoff || phase_ == LinkPhase::probing) {
    const Millis since = backoffStartedAt_ ? clock_->now() - *backoffStartedAt_ : Millis(0);
    ++recoveries_;
    writeLog("back-off ended: the pedal sent something after " + ms(since) + " ms" +
             (phase_ == LinkPhase::probing ? " (answer to the probe)" : "") + "; sending again");
    cancelTimers();
    // The counters are cleared before the release, so frames sent by resumed writers are counted
    // from zero.
    phase_ = LinkPhase::healthy;
    clearCounters();
    release();
    return;
  }
  silenceTimer_.stop();
  if (unanswered_ > 0 || firstUnansweredAt_) clearCounters();
}

// Failures do not start a back-off; they are added to the reason given when the link is lost.
void LinkHealth::noteSendFailed() {
  if (phase_ == LinkPhase::healthy || phase_ == LinkPhase::backoff || phase_ == LinkPhase::probing) {
    ++sendFailures_;
  }
}

// ---- back-off, probe, loss ----

void LinkHealth::enterBackoff() {
  silenceTimer_.stop();
  startBackoff(false);
}

// With `probeNow` the silence has already run its time, so the probe goes out at once. Otherwise
// it waits for `silence` first: with the defaults, 2000 ms of back-off and 1500 ms of probing make
// a link lost 3500 ms after the back-off began.
void LinkHealth::startBackoff(bool probeNow) {
  phase_ = LinkPhase::backoff;
  backoffStartedAt_ = clock_->now();
  unansweredAtBackoff_ = unanswered_;
  ++backoffs_;
  writeLog("back-off: no reply from the pedal to " + std::to_string(unanswered_) +
           " frames in a row: non-essential sends held (reads dropped, writes wait) for up to " +
           ms(settings_.silence) + " ms, then one probe");
  if (probeNow) {
    sendProbe();
  } else {
    probeTimer_.start(settings_.silence, [this] { sendProbe(); });
  }
}

// The probe may outlive the watcher, so `self` is used only while the token is alive. Normal
// completion means sent, not answered; the outcome is left to noteReceived or the probe timeout.
QCoro::Task<void> LinkHealth::awaitProbe(LinkHealth* self, LiveToken alive, Probe probe) {
  std::string error;
  try {
    co_await probe();
    co_return;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  if (alive) self->probeFailed(error);
}

void LinkHealth::sendProbe() {
  probeTimer_.stop();
  if (phase_ != LinkPhase::backoff) return;
  // With no probe set there is nothing left to try, so the link is lost without a probing phase.
  if (!probe_) {
    declareLost(false);
    return;
  }
  // Phase and timeout are in place before the probe starts, so that one failing at once is still
  // recognised by probeFailed, which then stops the timeout.
  phase_ = LinkPhase::probing;
  ++probes_;
  writeLog("back-off: nothing from the pedal for " + ms(settings_.silence) + " ms: probe 12 30 (one read)");
  probeTimeoutTimer_.start(settings_.probeTimeout, [this] {
    if (phase_ == LinkPhase::probing) declareLost(true);
  });
  detach(awaitProbe(this, liveness_.token(), probe_), "link probe");
}

void LinkHealth::probeFailed(const std::string& error) {
  // A failure that arrives after an answer, a timeout or a disarm no longer matters.
  if (phase_ != LinkPhase::probing) return;
  ++sendFailures_;
  probeTimeoutTimer_.stop();
  writeLog("back-off: the probe could not be sent: " + error);
  declareLost(true);
}

void LinkHealth::declareLost(bool probed) {
  const Millis now = clock_->now();
  // The reason is put together before clearCounters wipes the start time and failure count it
  // quotes. Without a start time the total is 0 ms.
  const Millis total = now - firstUnansweredAt_.value_or(now);
  std::string reason =
      "no reply from the pedal to " + std::to_string(unansweredAtBackoff_) + " requests in a row";
  if (sendFailures_ >= 1) reason += " (" + std::to_string(sendFailures_) + " refused by the browser / OS)";
  if (probed) {
    reason += ", then held back for " + ms(settings_.silence) + " ms and no reply to a probe 12 30 within " +
              ms(settings_.probeTimeout) + " ms either";
  } else {
    reason += ", then nothing for " + ms(settings_.silence) + " ms";
  }
  reason += " (" + ms(total) + " ms in total)";

  cancelTimers();
  phase_ = LinkPhase::lost;
  clearCounters();
  // Taken before the release, because afterwards the member it comes from may be gone.
  const LiveToken alive = liveness_.token();
  release(kLostMessage);
  // A released sender may have torn its owner down; a disposed watcher reports nothing more.
  if (!alive || disposed_) return;
  // Sent last, so listeners find the phase already lost and the held frames already failed.
  lostEvents_.add(LinkLost{reason});
}

}  // namespace zumbralo
