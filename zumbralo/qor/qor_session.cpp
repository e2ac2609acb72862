#include "zumbralo/qor/qor_session.h"

#include <algorithm>
#include <deque>
#include <exception>
#include <utility>

#include "zumbralo/device/link_health.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo {
namespace {

const Bytes kAck{0x14, 0x08};

// The status of an acknowledgement [14 08 status]; a two-byte [14 08] accepts. None for any
// other message.
std::optional<int> ackStatus(const Bytes& message) {
  if (message.size() < 2 || message[0] != 0x14 || message[1] != 0x08) return std::nullopt;
  return message.size() >= 3 ? message[2] : 0;
}

bool startsWith(const Bytes& message, const Bytes& prefix) {
  return message.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), message.begin());
}

// The pedal may append the commit notice to another message, so it counts anywhere.
bool holdsCommitNotice(const Bytes& message, std::uint8_t domain) {
  const std::uint8_t notice[] = {0x12, 0x1B, domain};
  return std::search(message.begin(), message.end(), std::begin(notice), std::end(notice)) != message.end();
}

std::string ms(Millis d) { return std::to_string(d.count()) + " ms"; }

}  // namespace

// ---- timing and results ----

QorLinkTiming QorLinkTiming::ble() {
  return {Millis(3000), Millis(2000), Millis(4000), Millis(2500), Millis(4000), Millis(1500)};
}

QorLinkTiming QorLinkTiming::usb() {
  return {Millis(1500), Millis(1200), Millis(3000), Millis(1200), Millis(2500), Millis(1500)};
}

std::string name(QorWriteStatus status) {
  switch (status) {
    case QorWriteStatus::committed: return "committed";
    case QorWriteStatus::acked: return "acked";
    case QorWriteStatus::notCommitted: return "notCommitted";
    case QorWriteStatus::noAck: return "noAck";
    case QorWriteStatus::nak: return "nak";
  }
  return "noAck";
}

std::string QorWriteResult::text() const {
  if (status == QorWriteStatus::nak) return "nak:" + std::to_string(nakCode.value_or(0));
  return name(status);
}

// ---- the inbox ----

// Every app message that reaches the wire from the moment the inbox opens, queued until the
// session takes it. Leaves the wire when closed or destroyed, so a late reply never reaches the
// next exchange. While a frame of a write or a request is out, each of its kind of reply (an
// acknowledgement, a message with the request's reply prefix) is placed as it arrives: the wire
// tells whether nothing but that frame can have drawn it.
class QorSession::Inbox {
 public:
  struct Entry {
    Bytes message;
    // A reply that may be another frame's (a late or doubled reply, or another sender's): it
    // cannot count for the frame the session waits on.
    bool unplaced = false;
  };

  Inbox(QorWire& wire, Clock& clock)
      : wire_(wire),
        clock_(clock),
        subscription_(wire.messages().listen([this](const Bytes& m) { received(m); })) {}
  Inbox(const Inbox&) = delete;
  Inbox& operator=(const Inbox&) = delete;

  // The frame whose replies, the messages that start with `reply`, are awaited from now on,
  // before it is sent: those still queued came before it went out and are no reply to it.
  void expect(std::string frame, Bytes reply) {
    expected_ = std::move(frame);
    reply_ = std::move(reply);
    std::erase_if(queue_, [this](const Entry& e) { return startsWith(e.message, reply_); });
  }

  // The oldest queued message; else the next to arrive before the deadline; else nothing.
  QCoro::Task<std::optional<Entry>> nextEntry(Millis deadline) {
    if (queue_.empty() && subscription_.active() && deadline > clock_.now()) {
      Completer<void> woken;
      waiter_ = woken;
      Timer timer(clock_);
      timer.start(deadline - clock_.now(), [woken]() mutable { woken.complete(); });
      co_await woken;
      waiter_.reset();
    }
    if (queue_.empty()) co_return std::nullopt;
    std::optional<Entry> first(std::move(queue_.front()));
    queue_.pop_front();
    co_return first;
  }

  QCoro::Task<std::optional<Bytes>> next(Millis deadline) {
    std::optional<Entry> entry = co_await nextEntry(deadline);
    if (!entry) co_return std::nullopt;
    co_return std::optional<Bytes>(std::move(entry->message));
  }

  void close() { subscription_.cancel(); }

 private:
  void received(const Bytes& message) {
    const bool unplaced = expected_ && startsWith(message, reply_) && !wire_.replyAnswers(*expected_);
    queue_.push_back({message, unplaced});
    // Resumes the reader inside this call; nothing of the inbox is touched after it.
    if (auto waiter = std::exchange(waiter_, std::nullopt)) waiter->complete();
  }

  QorWire& wire_;
  Clock& clock_;
  std::optional<std::string> expected_;
  Bytes reply_;
  std::deque<Entry> queue_;
  std::optional<Completer<void>> waiter_;
  Subscription subscription_;
};

// Whether the commit notice of the write's domain passed by while the session waited for
// something else.
struct QorSession::CommitWatch {
  std::optional<std::uint8_t> domain;
  bool seen = false;

  void look(const Bytes& message) {
    if (domain && holdsCommitNotice(message, *domain)) seen = true;
  }
};

struct QorSession::AckWait {
  std::optional<int> status;
  // Whether anything at all arrived during the wait.
  bool anything = false;
};

// ---- the session ----

QorSession::QorSession(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock, Millis ackTimeout,
                       QorSessionLog log, QorSessionOptions options)
    : wire_(std::move(wire)),
      clock_(std::move(clock)),
      ackTimeout_(ackTimeout),
      log_(std::move(log)),
      options_(options) {}

QorSession QorSession::forLink(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                               const QorLinkTiming& timing, QorSessionLog log) {
  QorSessionOptions options;
  options.readTimeout = timing.read;
  options.sendTimeout = timing.send;
  options.retries = 10;
  return QorSession(std::move(wire), std::move(clock), timing.ack, std::move(log), options);
}

void QorSession::log(const std::string& line) const {
  if (log_) log_(line);
}

QCoro::Task<bool> QorSession::send(const std::string& frame) {
  std::optional<bool> taken;
  std::string failure;
  LinkHoldTicket ticket;
  try {
    taken = co_await withTimeout(*clock_, options_.sendTimeout, wire_->sendWithdrawable(frame, ticket));
  } catch (const LinkBackoffException&) {
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (taken) co_return true;
  // A frame the link still holds would go out later beside its re-send, or after the write
  // has ended: it never goes.
  ticket.withdraw();
  ++sendFailures_;
  if (failure.empty()) {
    log("  send: the transport did not complete the write within " + ms(options_.sendTimeout));
  } else {
    log("  send failed: " + failure);
  }
  co_return false;
}

QCoro::Task<std::optional<Bytes>> QorSession::request(Bytes message, Bytes expectedPrefix,
                                                      std::optional<Millis> timeout) {
  Inbox inbox(*wire_, *clock_);
  std::optional<Bytes> reply;
  try {
    reply = co_await requestFrames(inbox, std::move(message), std::move(expectedPrefix),
                                   timeout.value_or(options_.readTimeout));
  } catch (const LinkBackoffException& refused) {
    log("  not sent: " + refused.message());
  }
  inbox.close();
  co_return reply;
}

QCoro::Task<std::optional<Bytes>> QorSession::requestFrames(Inbox& inbox, Bytes message, Bytes expectedPrefix,
                                                            Millis timeout) {
  const std::vector<std::string> frames = QorProtocol::frames(message);
  if (!frames.empty()) {
    // A late or doubled reply of an earlier read of the same command would pass for this one's
    // and may show the pedal before a write: the request goes once those have come or can no
    // longer come, and takes only a reply that nothing but its own frame can have drawn.
    co_await wire_->whenRepliesSettled(frames.back());
    inbox.expect(frames.back(), expectedPrefix);
  }
  for (const std::string& frame : frames) {
    if (!co_await send(frame)) co_return std::nullopt;
  }
  const Millis deadline = clock_->now() + timeout;
  while (true) {
    std::optional<Inbox::Entry> next = co_await inbox.nextEntry(deadline);
    if (!next) co_return std::nullopt;
    if (!next->unplaced && startsWith(next->message, expectedPrefix)) co_return std::move(next->message);
  }
}

QCoro::Task<QorWriteResult> QorSession::write(Bytes message, QorWriteOptions options) {
  Inbox inbox(*wire_, *clock_);
  QorWriteResult result;
  try {
    result = co_await writeFrames(inbox, std::move(message), options);
  } catch (const LinkBackoffException& refused) {
    log("  not sent: " + refused.message());
    result = QorWriteResult{QorWriteStatus::noAck, std::nullopt};
  }
  inbox.close();
  co_return result;
}

QCoro::Task<QorWriteResult> QorSession::writeFrames(Inbox& inbox, Bytes message, const QorWriteOptions& options) {
  const std::vector<std::string> frames = QorProtocol::frames(message);
  const int n = static_cast<int>(frames.size());
  CommitWatch watch{options.commitDomain};
  for (int k = 1; k <= n; ++k) {
    const Millis t = k == n && options.lastAckTimeout ? *options.lastAckTimeout : ackTimeout_;
    const std::optional<int> status = co_await writeFrame(inbox, watch, frames[k - 1], k, n, t);
    if (!status) co_return QorWriteResult{QorWriteStatus::noAck, std::nullopt};
    if (*status != 0) {
      log("  frame " + std::to_string(k) + "/" + std::to_string(n) + ": device answered status " +
          std::to_string(*status));
      co_return QorWriteResult::nak(*status);
    }
    if (options.onProgress) options.onProgress(k, n);
  }
  if (!options.commitDomain) co_return QorWriteResult{QorWriteStatus::acked, std::nullopt};
  if (watch.seen) co_return QorWriteResult{QorWriteStatus::committed, std::nullopt};
  const Millis deadline = clock_->now() + options.commitWait.value_or(kCommitWait);
  while (true) {
    const std::optional<Bytes> next = co_await inbox.next(deadline);
    if (!next) co_return QorWriteResult{QorWriteStatus::notCommitted, std::nullopt};
    if (holdsCommitNotice(*next, *options.commitDomain)) co_return QorWriteResult{QorWriteStatus::committed, std::nullopt};
  }
}

// The status frame k of n ends with, or none when it got no acknowledgement.
QCoro::Task<std::optional<int>> QorSession::writeFrame(Inbox& inbox, CommitWatch& watch, const std::string& frame,
                                                       int k, int n, Millis t) {
  const std::string which = "  frame " + std::to_string(k) + "/" + std::to_string(n);
  // The replies of earlier frames (and their copies) come in first, so that none can pass for
  // this frame's; from then on only an acknowledgement that nothing else can have drawn counts.
  co_await wire_->whenRepliesSettled(frame);
  inbox.expect(frame, kAck);
  std::optional<int> status;
  int sends = 0;
  // Consecutive waits in which nothing at all arrived.
  int silent = 0;
  for (int attempt = 1; attempt <= options_.retries && !status; ++attempt) {
    if (attempt > 1) log(which + ": no ACK, re-sending (attempt " + std::to_string(attempt) + ")");
    if (!co_await send(frame)) {
      co_await clock_->sleep(kFailedSendPause);
      continue;
    }
    AckWait wait = co_await waitForAck(inbox, watch, clock_->now() + t);
    ++sends;
    silent = wait.anything ? 0 : silent + 1;
    status = wait.status;
    if (!status && silent >= 2) {
      // Twice out and not a sound: one last wait before giving up on a pedal that is gone.
      const AckWait last = co_await waitForAck(inbox, watch, clock_->now() + t);
      if (last.anything) silent = 0;
      status = last.status;
      if (!status && silent >= 2) {
        log(which + ": no ACK and nothing at all from the pedal after one re-send: stopped (a silent pedal is "
                    "not sent more frames)");
        break;
      }
    }
  }
  if (status == 0 && sends >= 2) {
    // The other copies may still be acknowledged; their acknowledgements belong to this frame,
    // not to the next one, and a refusal among them is this frame's answer.
    int pending = sends - 1;
    const Millis deadline = clock_->now() + ackTimeout_;
    while (pending > 0) {
      const std::optional<Inbox::Entry> next = co_await inbox.nextEntry(deadline);
      if (!next) break;
      const std::optional<int> copy = ackStatus(next->message);
      if (!copy || next->unplaced) {
        watch.look(next->message);
        continue;
      }
      --pending;
      if (*copy != 0) status = *copy;
    }
  }
  co_return status;
}

QCoro::Task<QorSession::AckWait> QorSession::waitForAck(Inbox& inbox, CommitWatch& watch, Millis deadline) {
  AckWait wait;
  while (true) {
    const std::optional<Inbox::Entry> next = co_await inbox.nextEntry(deadline);
    if (!next) break;
    wait.anything = true;
    if (!next->unplaced) wait.status = ackStatus(next->message);
    if (wait.status) break;
    watch.look(next->message);
  }
  co_return wait;
}

}  // namespace zumbralo
