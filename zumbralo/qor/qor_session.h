// One custom-firmware operation's exchanges over a QorWire: a request that waits for its reply,
// and an acknowledged write of a multi-frame app message, optionally confirmed by the pedal's
// commit notice. The session owns every time-out and re-send rule of the link and never throws
// for link trouble: it gives the reply or nothing, and a QorWriteResult.
//
// Each operation builds a fresh session, as a rule inside the wire's exclusive section:
//   QorSession session = QorSession::forLink(wire, clock, timing, log);
//   std::optional<Bytes> info = co_await session.request(qorInfoRequest(), qorInfoRequest());
// Every wait runs on the session's Clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <QCoroTask>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/clock.h"

namespace zumbralo {

// The time-outs of the custom-firmware link; one set for BLE, one for USB (and demo mode).
struct QorLinkTiming {
  // Reply time-out of requests.
  Millis read;
  // Time-out for the acknowledgement of one written frame.
  Millis ack;
  // Time-out for handing one frame to the link.
  Millis send;
  // Reply time-out of the detection probes and the info re-check.
  Millis probe;
  // Reply time-out of one try of the long-name check before slot writes.
  Millis longNameProbe;
  // Pause between a finished slot upload and the rename that follows it.
  Millis uploadSettle;

  static QorLinkTiming ble();
  static QorLinkTiming usb();

  bool operator==(const QorLinkTiming&) const = default;
};

// In this order.
enum class QorWriteStatus { committed, acked, notCommitted, noAck, nak };

// "committed", "acked", "notCommitted", "noAck", "nak"
std::string name(QorWriteStatus status);

struct QorWriteResult {
  QorWriteStatus status = QorWriteStatus::noAck;
  // The pedal's refusal code; only with nak.
  std::optional<int> nakCode;

  static QorWriteResult nak(int code) { return {QorWriteStatus::nak, code}; }

  bool ok() const { return status == QorWriteStatus::acked || status == QorWriteStatus::committed; }
  // "nak:6" for a refusal with code 6, else the status name.
  std::string text() const;

  bool operator==(const QorWriteResult&) const = default;
};

using QorSessionLog = std::function<void(const std::string& line)>;

struct QorSessionOptions {
  Millis readTimeout{1500};
  // Sends per frame of a write, the first included.
  int retries = 10;
  Millis sendTimeout{3000};
};

struct QorWriteOptions {
  // Asks for the commit notice [12 1B domain] after the last frame.
  std::optional<std::uint8_t> commitDomain;
  // Replaces the default 8 s wait for the commit notice.
  std::optional<Millis> commitWait;
  // Replaces the acknowledgement time-out for the last frame only.
  std::optional<Millis> lastAckTimeout;
  // (done, total) after each frame acknowledged with status 0; done counts from 1.
  std::function<void(int done, int total)> onProgress;
};

class QorSession {
 public:
  static constexpr Millis kCommitWait{8000};
  static constexpr Millis kFailedSendPause{100};

  // `log` receives the session's lines, each starting with two blanks (sub-lines of an
  // operation's line); it may be empty.
  QorSession(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock, Millis ackTimeout, QorSessionLog log,
             QorSessionOptions options = {});

  // A session with the link's reply, acknowledgement and send time-outs and 10 sends per frame.
  static QorSession forLink(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock, const QorLinkTiming& timing,
                            QorSessionLog log = {});

  // Sends the message and gives the first message that starts with `expectedPrefix` and that
  // nothing but this request can have drawn, or nothing when none arrives within `timeout`
  // (default: the read time-out) after the last frame went out, or when a frame could not be
  // sent. Other messages are passed over. It goes once the replies of earlier reads of the same
  // command have come or can no longer come (QorWire::whenRepliesSettled), so that none of them
  // passes for its own.
  QCoro::Task<std::optional<Bytes>> request(Bytes message, Bytes expectedPrefix, std::optional<Millis> timeout = {});

  // Sends the message frame by frame, each acknowledged before the next; re-sends a frame
  // whose acknowledgement does not come, stops early on a pedal that stays silent, and with a
  // commit domain waits for the commit notice. Throws only what the options' callback throws
  // or a message too long to frame.
  QCoro::Task<QorWriteResult> write(Bytes message, QorWriteOptions options = {});

  // The wire it speaks over, for a second session of the same operation.
  const std::shared_ptr<QorWire>& wire() const { return wire_; }
  Millis readTimeout() const { return options_.readTimeout; }
  Millis ackTimeout() const { return ackTimeout_; }
  Millis sendTimeout() const { return options_.sendTimeout; }
  int retries() const { return options_.retries; }
  // Frame sends that failed or timed out (refusals by link back-off not counted); only grows.
  int sendFailures() const { return sendFailures_; }

 private:
  class Inbox;
  struct CommitWatch;
  struct AckWait;

  QCoro::Task<bool> send(const std::string& frame);
  QCoro::Task<std::optional<Bytes>> requestFrames(Inbox& inbox, Bytes message, Bytes expectedPrefix, Millis timeout);
  QCoro::Task<QorWriteResult> writeFrames(Inbox& inbox, Bytes message, const QorWriteOptions& options);
  QCoro::Task<std::optional<int>> writeFrame(Inbox& inbox, CommitWatch& watch, const std::string& frame, int k, int n,
                                             Millis t);
  QCoro::Task<AckWait> waitForAck(Inbox& inbox, CommitWatch& watch, Millis deadline);
  void log(const std::string& line) const;

  std::shared_ptr<QorWire> wire_;
  std::shared_ptr<Clock> clock_;
  Millis ackTimeout_;
  QorSessionLog log_;
  QorSessionOptions options_;
  int sendFailures_ = 0;
};

}  // namespace zumbralo
