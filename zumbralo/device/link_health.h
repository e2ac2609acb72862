// Link health: watches whether the pedal still answers and protects the link when it does not.
// The device service owns one, tells it about every frame sent and every message received, and
// asks it before every send: everything passes while the pedal answers; after several frames
// without a reply reads are refused and writes held until a probe (or anything else) is
// answered; an unanswered probe declares the link lost.
#pragma once

#include <QCoroTask>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

// In this order: the link diagnostics show the phase by it.
enum class LinkPhase { idle, healthy, backoff, probing, lost };

enum class LinkSendKind { essential, read, write };

// "LinkPhase.backoff", "LinkSendKind.read".
std::string name(LinkPhase phase);
std::string name(LinkSendKind kind);

// A frame that link health refused, or held and then released with an error.
class LinkBackoffException : public std::runtime_error {
 public:
  explicit LinkBackoffException(std::string message)
      : std::runtime_error("LinkBackoffException: " + message), message_(std::move(message)) {}
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A held frame whose sender withdrew it (its caller stopped waiting): it is never sent.
class LinkSendWithdrawn : public LinkBackoffException {
 public:
  LinkSendWithdrawn() : LinkBackoffException("withdrawn while held back: not sent") {}
};

struct LinkLost {
  std::string reason;
  bool operator==(const LinkLost&) const = default;
};

// Lets a sender withdraw its frame while it has not gone out. The sender makes one, passes it
// with the frame (to `LinkHealth::clearance`, and the device service on to the paced queue)
// and keeps a copy (copies share one state); once its caller has stopped waiting it calls
// `withdraw`. A withdrawn frame fails with LinkSendWithdrawn wherever it still waits (held by
// link health, queued for the line) and never reaches the transport.
class LinkHoldTicket {
 public:
  LinkHoldTicket();

  // Returns true when the frame was held at that moment: its wait then fails with
  // LinkSendWithdrawn (synchronously, inside this call).
  bool withdraw();
  bool isHeld() const;
  bool isWithdrawn() const;

 private:
  friend class LinkHealth;
  struct State {
    bool withdrawn = false;
    std::optional<Completer<void>> waiting;
  };
  std::shared_ptr<State> state_;
};

// The named settings; the defaults are those of USB and demo links.
struct LinkHealthSettings {
  int maxUnanswered = 3;
  Millis silence{2000};
  Millis probeTimeout{1500};
  Millis minSilence{300};
  // None: counting mode. Set: windowed mode, where a frame counts as unanswered once it is
  // this old.
  std::optional<Millis> replyWindow;

  // The BLE link: replies are slower and come in bursts, so frames are aged, not counted.
  static LinkHealthSettings ble();
};

class LinkHealth {
 public:
  using Probe = std::function<QCoro::Task<void>()>;
  using Log = std::function<void(const std::string&)>;

  explicit LinkHealth(std::shared_ptr<Clock> clock, LinkHealthSettings settings = {});
  static std::unique_ptr<LinkHealth> ble(std::shared_ptr<Clock> clock);
  ~LinkHealth();
  LinkHealth(const LinkHealth&) = delete;
  LinkHealth& operator=(const LinkHealth&) = delete;

  // Set by the owner after construction: sends the probe (the read 12 30, essential) and
  // completes when it is sent.
  void setProbe(Probe probe) { probe_ = std::move(probe); }
  void setLog(Log log) { log_ = std::move(log); }

  void arm();
  void disarm();
  void holdForRecovery();
  // Releases held frames with "closed" and ends the `lost` events. Call before destruction.
  void dispose();

  // How a frame of `kind` is taken now: sent, held (a write in back-off), or refused with the
  // reason, an expected answer of a link in trouble. Counts a held or refused frame.
  enum class Admission { now, hold };
  struct Refusal {
    std::string reason;
  };
  std::variant<Admission, Refusal> admission(LinkSendKind kind);
  // The same for callers that fail a refused frame: true, send now; false, hold; throws
  // LinkBackoffException with the refusal.
  bool admitNow(LinkSendKind kind);
  // False when the frame may go at once, true when it had to wait for the hold to be released.
  // Fails like admitNow, with the error the hold is released with, or with LinkSendWithdrawn.
  QCoro::Task<bool> clearance(LinkSendKind kind, LinkHoldTicket ticket = LinkHoldTicket());

  void noteSent(bool neutral);
  void noteReceived();
  void noteSendFailed();

  Broadcast<LinkLost>& lost() { return lostEvents_; }

  LinkPhase phase() const { return phase_; }
  int unanswered() const { return unanswered_; }
  int maxUnanswered() const { return settings_.maxUnanswered; }
  Millis silence() const { return settings_.silence; }
  Millis probeTimeout() const { return settings_.probeTimeout; }
  Millis minSilence() const { return settings_.minSilence; }
  std::optional<Millis> replyWindow() const { return settings_.replyWindow; }
  int sendFailures() const { return sendFailures_; }
  int backoffs() const { return backoffs_; }
  int recoveries() const { return recoveries_; }
  int probes() const { return probes_; }
  // Frames held now and not withdrawn.
  int heldCount() const;
  // How often a frame was held or refused because of a back-off (a frame held and then checked
  // again counts again); only grows, so that a watcher can tell whether the link was disturbed
  // between two readings.
  int backoffHeldOrRefused() const { return backoffHeldOrRefused_; }

 private:
  void clearCounters();
  void cancelTimers();
  void release(std::optional<std::string> error = std::nullopt);
  void noteSentWindowed();
  void scheduleWindowCheck();
  void windowCheck();
  int agedCount() const;
  void enterBackoff();
  void startBackoff(bool probeNow);
  void sendProbe();
  void probeFailed(const std::string& error);
  void declareLost(bool probed);
  void writeLog(const std::string& text);
  static QCoro::Task<void> awaitProbe(LinkHealth* self, LiveToken alive, Probe probe);

  std::shared_ptr<Clock> clock_;  // before the timers, which run on it
  LinkHealthSettings settings_;
  std::vector<Millis> sentTimes_;
  Timer windowTimer_;
  Probe probe_;
  Log log_;
  Broadcast<LinkLost> lostEvents_;
  LinkPhase phase_ = LinkPhase::idle;
  int unanswered_ = 0;
  int sendFailures_ = 0;
  std::optional<Millis> firstUnansweredAt_;
  std::optional<Millis> backoffStartedAt_;
  int unansweredAtBackoff_ = 0;
  // The held frames, in the order in which they began to wait.
  std::vector<std::shared_ptr<LinkHoldTicket::State>> held_;
  Timer probeTimer_;
  Timer probeTimeoutTimer_;
  Timer silenceTimer_;
  Timer minSilenceTimer_;
  bool minSilenceElapsed_ = false;
  int backoffs_ = 0;
  int recoveries_ = 0;
  int probes_ = 0;
  int backoffHeldOrRefused_ = 0;
  bool disposed_ = false;
  Liveness liveness_;
};

}  // namespace zumbralo
