#include "zumbralo/device/paced_usb_transport.h"

#include <QScopeGuard>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "zumbralo/device/link_stats.h"

namespace zumbralo {
namespace {

std::runtime_error closedError() { return std::runtime_error("USB MIDI: transport closed"); }

// Waits for a turn to end, whatever its outcome.
QCoro::Task<void> settled(Completer<bool> done) {
  try {
    co_await done;
  } catch (...) {
  }
}

// A withdrawn frame never reaches the USB transport; nor does one whose turn ran out, as the next
// turn has begun and it would reach the pedal after a later frame.
void refuseIfStopped(const LinkHoldTicket& ticket, bool overrun) {
  if (ticket.isWithdrawn()) throw LinkSendWithdrawn();
  if (overrun) throw std::runtime_error("USB MIDI: frame held in the send queue past its limit: not sent");
}

}  // namespace

PedalReply pedalReplyOf(const std::string& frame) { return pedalReplyOf(linkFrameParts(frame)); }

PedalReply pedalReplyOf(const std::optional<LinkFrameParts>& parts) {
  if (!parts) return PedalReply::unknown;
  if (parts->total > 1) return PedalReply::ack;  // chunked uploads are acknowledged chunk by chunk
  const Bytes& p = parts->payload;
  if (p.empty()) return PedalReply::unknown;
  if (p[0] == 0x11) return PedalReply::ack;
  if (p[0] == 0x12) {
    // The custom firmware's probes, which a stock pedal leaves unanswered.
    const bool probe = p.size() >= 2 && (p[1] == 0x28 || p[1] == 0x29 || p[1] == 0x2A);
    return probe ? PedalReply::maybeNone : PedalReply::data;
  }
  return PedalReply::unknown;
}

PacedTransport::PacedTransport(std::shared_ptr<Clock> clock, std::unique_ptr<UsbMidiTransport> inner)
    : clock_(std::move(clock)), inner_(std::move(inner)) {
  queueTail_.complete();
  const LiveToken alive = liveness_.token();
  tap_ = inner_->rawPackets().listen([this, alive](const Bytes& packet) {
    const bool traffic = observe(packet);
    observed_.add(packet);
    // Woken after delivery, so a frame that goes out now never overtakes the packet that let
    // it go.
    if (traffic && alive) fireWake();
  });
}

PacedTransport::~PacedTransport() { liveness_.expire(); }

Subscription PacedTransport::admitWith(Admit admit) {
  auto hook = std::make_shared<const Admit>(std::move(admit));
  *admit_ = hook;
  return Subscription([slot = std::weak_ptr(admit_), mine = std::weak_ptr(hook)] {
    // A later subscription's hook stays.
    const auto standing = slot.lock();
    if (standing && *standing == mine.lock()) standing->reset();
  });
}

QCoro::Task<void> PacedTransport::connect(std::optional<std::string> deviceName) {
  return inner_->connect(std::move(deviceName));
}

QCoro::Task<void> PacedTransport::disconnect() { return inner_->disconnect(); }

QCoro::Task<void> PacedTransport::sendFrame(std::string frame) {
  const bool sent = co_await sendFrame(std::move(frame), WorkContext());
  if (!sent) throw std::runtime_error("USB MIDI: frame sent back at its turn: not sent");
}

QCoro::Task<bool> PacedTransport::sendFrame(std::string frame, WorkContext context, LinkHoldTicket ticket) {
  Completer<bool> done;
  Completer<void> previous = queueTail_;
  Completer<void> next;
  queueTail_ = next;
  auto overrun = std::make_shared<bool>(false);
  detach(releaseQueue(clock_, previous, done, next, overrun), "paced USB queue");
  detach(runTurn(previous, std::move(frame), context, std::move(ticket), done, overrun), "paced USB send");
  co_return co_await done;
}

QCoro::Task<void> PacedTransport::releaseQueue(std::shared_ptr<Clock> clock, Completer<void> previous,
                                               Completer<bool> turnDone, Completer<void> next,
                                               std::shared_ptr<bool> overrun) {
  // A turn that hangs holds the queue for queueLimit at most. Counted from the start of the
  // turn, not from the call: frames queued behind a slow line must each get a turn of their
  // own, or their turns overlap and a later frame may pass an earlier one.
  co_await previous;
  const std::optional<bool> inTime = co_await withTimeout(*clock, queueLimit, settled(turnDone));
  if (!inTime) *overrun = true;
  co_await clock->sleep(minGap);
  next.complete();
}

QCoro::Task<void> PacedTransport::runTurn(Completer<void> previous, std::string frame, WorkContext context,
                                          LinkHoldTicket ticket, Completer<bool> done, std::shared_ptr<bool> overrun) {
  const LiveToken alive = liveness_.token();
  try {
    co_await whileAlive(alive, previous, closedError());
    const bool sent = co_await turn(std::move(frame), context, std::move(ticket), alive, overrun);
    done.complete(sent);
  } catch (...) {
    done.completeError(std::current_exception());
  }
}

QCoro::Task<bool> PacedTransport::turn(std::string frame, WorkContext context, LinkHoldTicket ticket, LiveToken alive,
                                       std::shared_ptr<bool> overrun) {
  co_await awaitLine(alive);
  // Checked before `admit`, which books the frame as sent: a frame refused after the booking
  // would count as owing a reply that it never draws. The service's `admit` does not wait, so
  // nothing can change between it and the send.
  refuseIfStopped(ticket, *overrun);
  if (const std::shared_ptr<const Admit> hook = *admit_) {  // kept: its subscription may end meanwhile
    const Turn answer = co_await whileAlive(alive, (*hook)(frame, context), closedError());
    if (answer == Turn::back) co_return false;
    if (answer == Turn::lineAgain) co_await awaitLine(alive);
    refuseIfStopped(ticket, *overrun);
  }
  if (pedalReplyOf(frame) == PedalReply::unknown) noteMissingCommand(frame);
  awaitingReply_ = true;
  lastSendAt_ = clock_->now();
  // A frame that never went out draws no reply.
  auto noReply = qScopeGuard([this, alive] {
    if (alive) awaitingReply_ = false;
  });
  co_await inner_->sendFrame(frame);
  noReply.dismiss();
  co_return true;
}

std::optional<Millis> PacedTransport::lineDeadline(Millis now) {
  std::optional<Millis> deadline;
  auto take = [&deadline](Millis d) { deadline = deadline ? std::max(*deadline, d) : d; };
  if (awaitingReply_) {
    const Millis d = lastSendAt_ + replyWait;
    if (now >= d) {
      awaitingReply_ = false;
      ++replyWaitExpired_;
    } else {
      take(d);
    }
  }
  if (!openChunkCounts_.empty()) {
    const Millis d = lastInboundAt_.value_or(now) + multiChunkQuiet;
    if (now >= d) {
      openChunkCounts_.clear();  // the rest of that reply is given up
    } else {
      take(d);
    }
  }
  if (lastInboundAt_ && *lastInboundAt_ + idleAfterInbound > now) take(*lastInboundAt_ + idleAfterInbound);
  if (lastUnsolicitedAt_ && *lastUnsolicitedAt_ + unsolicitedQuiet > now) take(*lastUnsolicitedAt_ + unsolicitedQuiet);
  return deadline;
}

QCoro::Task<void> PacedTransport::awaitLine(LiveToken alive) {
  const std::shared_ptr<Clock> clock = clock_;
  const Millis start = clock->now();
  bool waited = false;
  for (;;) {
    const Millis now = clock->now();
    const std::optional<Millis> deadline = lineDeadline(now);
    if (!deadline) break;
    if (now >= start + lineCap) {
      // The pedal talks without pause: send anyway rather than stall the link.
      ++lineNeverQuiet_;
      awaitingReply_ = false;
      openChunkCounts_.clear();
      break;
    }
    Completer<void> woken;
    wake_ = woken;
    Timer wakeTimer(*clock);
    wakeTimer.start(std::min(*deadline, start + lineCap) - now, [woken]() mutable { woken.complete(); });
    co_await whileAlive(alive, woken, closedError());
    waited = true;
  }
  if (waited) {
    const Millis held = clock->now() - start;
    ++framesHeld_;
    heldTotal_ += held;
    heldLongest_ = std::max(heldLongest_, held);
  }
}

bool PacedTransport::observe(const Bytes& packet) {
  if (packet.empty() || packet[0] != 0xF0) return false;  // MIDI clock, notes: not the pedal's traffic
  const Millis now = clock_->now();
  lastInboundAt_ = now;
  // F0, then nibble pairs: CRC (bytes 1-2), chunk count (3-4), chunk index (5-6).
  const bool long7 = packet.size() >= 7;
  const int count = long7 ? (packet[3] << 4) | packet[4] : 0;
  // The reply wait only ends when a frame waits for the line: a slow answer that comes while
  // nothing waits is still the answer, not a push that should hold the next frame.
  if (!awaitingReply_) {
    const bool continuation = count >= 2 && openChunkCounts_.contains(count);
    if (!continuation) lastUnsolicitedAt_ = now;
  }
  awaitingReply_ = false;  // any F0 packet counts as the start of the answer
  if (long7 && count >= 2) {
    const int index = (packet[5] << 4) | packet[6];
    if (index < count - 1) {
      openChunkCounts_.insert(count);
    } else {
      openChunkCounts_.erase(count);
    }
  }
  return true;
}

void PacedTransport::fireWake() {
  if (!wake_) return;
  Completer<void> w = std::move(*wake_);
  wake_.reset();
  w.complete();
}

void PacedTransport::resetLine() {
  awaitingReply_ = false;
  openChunkCounts_.clear();
  lastInboundAt_.reset();
  lastUnsolicitedAt_.reset();
  fireWake();
}

void PacedTransport::noteMissingCommand(const std::string& frame) {
  if (!linkFrameParts(frame)) return;
  const std::string label = linkFrameLabel(frame);
  if (labelsSeen_.insert(label).second) missingCommands_.add(label);
}

QCoro::Task<void> PacedTransport::reopenPorts(bool newAccess, Log log, Millis pause) {
  const LiveToken alive = liveness_.token();
  resetLine();
  // fireWake() only completes a waiter's completer: nothing in it throws.
  const auto reset = qScopeGuard([this, alive] {
    if (alive) resetLine();
  });
  co_await inner_->reopenPorts(newAccess, std::move(log), pause);
}

}  // namespace zumbralo
