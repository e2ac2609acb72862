// The transport that the device service holds over USB: it runs the half-duplex link to the
// pedal by sending one frame at a time, a minimum gap apart, each only once the line is quiet
// (the pedal has begun to answer the previous frame or the reply wait has passed, no packet for
// a short while, no multi-chunk reply half-received, no recent push), never waiting longer
// than a fixed cap. It counts how often and how long frames were held for the diagnostics.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "zumbralo/device/link_health.h"
#include "zumbralo/device/link_stats.h"
#include "zumbralo/device/transport.h"
#include "zumbralo/device/usb_midi_transport.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/runtime/work_context.h"

namespace zumbralo {

// What kind of answer a frame draws from the pedal.
enum class PedalReply { ack, data, maybeNone, unknown };

PedalReply pedalReplyOf(const std::string& frame);
// The same, for a frame already read (none: not a frame).
PedalReply pedalReplyOf(const std::optional<LinkFrameParts>& parts);

class PacedTransport final : public Transport, public ReopenableTransport {
 public:
  static constexpr Millis minGap{8};
  // Longest time one frame's turn may block the queue, counted from the start of the turn; a
  // frame that has not gone out by then fails rather than follow the frames queued behind it.
  static constexpr Millis queueLimit{3000};
  static constexpr Millis idleAfterInbound{15};
  static constexpr Millis multiChunkQuiet{30};
  static constexpr Millis replyWait{250};
  static constexpr Millis lineCap{1500};
  static constexpr Millis unsolicitedQuiet{300};

  // What `admit` answers when a frame gets its turn.
  enum class Turn {
    go,         // the frame goes on the wire now
    lineAgain,  // it goes once the line is quiet again
    back,       // it does not go: its sender has it queued again
  };
  // Runs when a frame gets its turn, right before it goes on the wire, with the context of the
  // send; a failure stops the frame.
  using Admit = std::function<QCoro::Task<Turn>(std::string frame, WorkContext context)>;

  PacedTransport(std::shared_ptr<Clock> clock, std::unique_ptr<UsbMidiTransport> inner);
  ~PacedTransport() override;

  QCoro::Task<void> connect(std::optional<std::string> deviceName = std::nullopt) override;
  QCoro::Task<void> disconnect() override;
  // Completes when the frame has been handed to the USB transport, or fails with the error of
  // its turn. Frames reach the USB transport in the order of their calls, or not at all. A frame
  // that `admit` sends back fails here, as nobody can queue it again.
  QCoro::Task<void> sendFrame(std::string frame) override;
  // The same, with the context that `admit` receives: true once the frame was handed to the USB
  // transport, false when `admit` sent it back. A frame whose ticket is withdrawn before its turn
  // comes fails with LinkSendWithdrawn and never reaches the USB transport.
  [[nodiscard]] QCoro::Task<bool> sendFrame(std::string frame, WorkContext context,
                                            LinkHoldTicket ticket = LinkHoldTicket());
  // The USB transport's packets, each observed by the pacing before any listener sees it.
  Broadcast<Bytes>& rawPackets() override { return observed_; }
  Broadcast<bool>* connectionEvents() override { return inner_->connectionEvents(); }

  bool canReopenPorts() const override { return true; }
  QCoro::Task<void> reopenPorts(bool newAccess, Log log, Millis pause) override;

  // Forgets everything the line waits for and wakes a waiting frame.
  void resetLine();

  UsbMidiTransport& inner() { return *inner_; }

  // Runs `admit` at each frame's turn for as long as the subscription stands (a later one
  // takes its place); without one, a frame goes as soon as the line is quiet.
  [[nodiscard]] Subscription admitWith(Admit admit);
  // The label of each command first sent without an entry in the reply table.
  Broadcast<std::string>& missingCommands() { return missingCommands_; }

  // Frames that had to wait for the line at least once, the sum and the longest of those waits.
  int framesHeld() const { return framesHeld_; }
  Millis heldTotal() const { return heldTotal_; }
  Millis heldLongest() const { return heldLongest_; }
  // Times the reply wait ran out before any inbound packet, and times the cap ended a wait.
  int replyWaitExpired() const { return replyWaitExpired_; }
  int lineNeverQuiet() const { return lineNeverQuiet_; }

 private:
  QCoro::Task<void> runTurn(Completer<void> previous, std::string frame, WorkContext context, LinkHoldTicket ticket,
                            Completer<bool> done, std::shared_ptr<bool> overrun);
  QCoro::Task<bool> turn(std::string frame, WorkContext context, LinkHoldTicket ticket, LiveToken alive,
                         std::shared_ptr<bool> overrun);
  static QCoro::Task<void> releaseQueue(std::shared_ptr<Clock> clock, Completer<void> previous,
                                        Completer<bool> turnDone, Completer<void> next,
                                        std::shared_ptr<bool> overrun);
  QCoro::Task<void> awaitLine(LiveToken alive);
  std::optional<Millis> lineDeadline(Millis now);
  // Whether the packet counts as traffic (starts with F0).
  bool observe(const Bytes& packet);
  void fireWake();
  void noteMissingCommand(const std::string& frame);

  std::shared_ptr<Clock> clock_;
  Liveness liveness_;
  std::unique_ptr<UsbMidiTransport> inner_;
  Broadcast<Bytes> observed_;
  Subscription tap_;

  std::optional<Millis> lastUnsolicitedAt_;
  Completer<void> queueTail_;
  std::optional<Millis> lastInboundAt_;
  bool awaitingReply_ = false;
  Millis lastSendAt_{0};
  std::set<int> openChunkCounts_;
  std::optional<Completer<void>> wake_;

  int framesHeld_ = 0;
  Millis heldTotal_{0};
  Millis heldLongest_{0};
  int replyWaitExpired_ = 0;
  int lineNeverQuiet_ = 0;
  std::set<std::string> labelsSeen_;
  Broadcast<std::string> missingCommands_;
  // The hook of the standing admitWith subscription, if any; shared with it, so that ending
  // the subscription after the transport is gone is harmless.
  std::shared_ptr<std::shared_ptr<const Admit>> admit_ = std::make_shared<std::shared_ptr<const Admit>>();
};

}  // namespace zumbralo
