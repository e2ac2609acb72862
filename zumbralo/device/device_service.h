// The only way to the pedal: every frame goes out through `sendFrame`, where link health admits,
// holds or refuses it, and every inbound message reaches every listener of `inbound`. An IO gate
// lets one request/reply exchange, upload or custom-firmware operation hold the link at a time.
// One service exists per transport; the state container builds it and disposes of it.
#pragma once

#include <QCoroTask>
#include <QScopeGuard>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "zumbralo/device/inbound_message.h"
#include "zumbralo/device/link_health.h"
#include "zumbralo/device/link_stats.h"
#include "zumbralo/device/owed_replies.h"
#include "zumbralo/device/paced_usb_transport.h"
#include "zumbralo/device/transport.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/runtime/work_context.h"

namespace zumbralo {

// The outcome of a chunked slot upload.
enum class IrWriteResult { committed, noAck, notCommitted };

// "IrWriteResult.committed".
std::string name(IrWriteResult result);

// An upload whose replies could not be matched to its chunks (the pedal's acknowledgement names
// no chunk): a reply came that nothing owed could have drawn, the commit notice came before the
// last chunk was acknowledged, another frame that the pedal acknowledges went out meanwhile, or
// replies of earlier work were still owed when the upload had to start.
// Nothing is claimed about the slot; a retry is expected to work.
class UploadRepliesUnmatched : public std::runtime_error {
 public:
  UploadRepliesUnmatched()
      : std::runtime_error(
            "replies from the pedal could not be matched to the chunks sent, so the upload may not be stored: "
            "try it again") {}
};

// An operation that the transport at hand does not offer.
class UnsupportedOperation : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Starts the exchange whose reply is awaited. The ticket lets the waiter withdraw the frame if
// link health still holds it when the wait is over.
using AwaitedSend = std::function<QCoro::Task<void>(LinkHoldTicket ticket)>;

template <typename T>
using InboundMatch = std::function<std::optional<T>(const InboundMessage& message)>;

namespace detail {

template <typename T>
QCoro::Task<void> runAwaitedSend(AwaitedSend send, LinkHoldTicket ticket, Completer<std::optional<T>> done) {
  try {
    co_await send(ticket);
  } catch (...) {
    // A failure after the wait has ended (a withdrawn frame) has nobody left to tell.
    done.completeError(std::current_exception());
  }
}

}  // namespace detail

// Listens to `stream` first, so that no reply can be missed, then starts `send` (none: just
// wait). Yields the first value that `match` gives, or none after `timeout`; fails when the send
// fails before that. A frame that has not gone out when the wait ends (held by link health,
// queued for the line) is withdrawn: nobody waits for its reply any more.
template <typename T>
QCoro::Task<std::optional<T>> awaitFirst(std::shared_ptr<Clock> clock, Broadcast<InboundMessagePtr>& stream,
                                         AwaitedSend send,
                                         InboundMatch<T> match, Millis timeout) {
  Completer<std::optional<T>> done;
  Subscription listening = stream.listen([done, match](const InboundMessagePtr& message) mutable {
    if (done.isCompleted() || !message) return;
    if (std::optional<T> value = match(*message)) done.complete(std::move(value));
  });
  Timer timer(*clock);
  timer.start(timeout, [done]() mutable { done.complete(std::nullopt); });
  LinkHoldTicket ticket;
  if (send) detach(detail::runAwaitedSend<T>(std::move(send), ticket, done), "awaited send");

  const auto endWait = qScopeGuard([&timer, &listening, &ticket] {
    timer.stop();
    listening.cancel();
    ticket.withdraw();
  });
  std::optional<T> result = co_await done;
  co_return result;
}

// True when an acknowledgement (14 08 00) arrives within `timeout`; a negative acknowledgement
// is not one.
QCoro::Task<bool> awaitAck(std::shared_ptr<Clock> clock, Broadcast<InboundMessagePtr>& stream, AwaitedSend send,
                           Millis timeout);

class DeviceService {
 public:
  using TextCallback = std::function<void(const std::string& text)>;
  // Chunks acknowledged so far, and the total.
  using Progress = std::function<void(int done, int total)>;

  static constexpr Millis requestHold{30'000};
  static constexpr Millis uploadHold{180'000};
  static constexpr Millis qorOperationHold{180'000};
  static constexpr Millis ackTimeout{800};
  static constexpr Millis irAckTimeout{1200};
  static constexpr Millis commitWait{5000};
  static constexpr int maxChunkSends = 10;
  // An upload's first chunk waits for a link without inbound messages for this long, so that
  // the leftovers of earlier work do not pass for its replies.
  static constexpr Millis uploadSettle{100};
  // A frame that the pedal acknowledges and that has had no reply for this long is taken as
  // unanswered for good. Until then its acknowledgement may still come, and no frame whose
  // reply decides an outcome may go out that would take it for its own (OwedReplies).
  static constexpr Millis lateReplyLimit = OwedReplies::lateLimit;
  static constexpr Millis quietLimit{8000};
  static constexpr Millis quietPoll{100};
  static constexpr Millis reopenPause{1500};

  // The fixed request frames.
  static constexpr const char* sessionFrame = "8080F0050900010000000201020300F7";         // 12 30
  static constexpr const char* globalSettingsFrame = "8080F00B0900010000000201020100F7";  // 12 10
  static constexpr const char* presetNamesFrame = "8080F0000E00010000000201020400F7";     // 12 40
  static constexpr const char* stateDumpFrame = "8080F0000900010000000201020401F7";       // 12 41
  static constexpr const char* userIrNamesFrame = "8080F0020900010000000201020200F7";     // 12 20
  static constexpr const char* userCloneNamesFrame = "8080F0030500010000000201020204F7";  // 12 24
  static const std::string& presetNamesWithFactoryFrame();                               // 12 40 01
  static const std::string& currentPresetFrame();                                        // 12 43

  // Commit notices of the uploads, as nibble text (12 1B 04 and 12 1B 03).
  static constexpr const char* irCommitMarker = "0102010B0004";
  static constexpr const char* cloneCommitMarker = "0102010B0003";

  // Without a link health, one with the default (USB and demo) settings is made.
  DeviceService(std::shared_ptr<Clock> clock, std::unique_ptr<Transport> transport,
                std::unique_ptr<LinkHealth> health = nullptr);
  ~DeviceService();
  DeviceService(const DeviceService&) = delete;
  DeviceService& operator=(const DeviceService&) = delete;

  // ---- listening ----
  void startListening();
  Broadcast<InboundMessagePtr>& inbound();
  Broadcast<LinkLost>& linkLost() { return health_->lost(); }
  Broadcast<bool>* connectionEvents() { return transport_->connectionEvents(); }
  QCoro::Task<void> dispose();

  // ---- connection ----
  // Over BLE, `preferredBleId` is the device the user picked: it is preferred over another
  // device of the same name while a scan offers it. Other transports ignore it.
  QCoro::Task<void> connect(std::optional<std::string> deviceName = std::nullopt,
                            std::optional<std::string> preferredBleId = std::nullopt);
  QCoro::Task<void> disconnect();
  bool canReopenPorts() const;
  QCoro::Task<void> reopenPorts(bool newAccess, ReopenableTransport::Log log);

  // ---- sending ----
  // Fails with the error that stopped the frame. A caller that may stop waiting passes a
  // ticket and withdraws it then, so that a frame still held back or queued is never sent late.
  QCoro::Task<void> sendFrame(std::string frame, WorkContext context = WorkContext(),
                              LinkHoldTicket ticket = LinkHoldTicket());

  // Runs op(context, args...) with an essential context; op passes that context to every send
  // it makes and to everything it starts.
  template <typename F, typename... Args>
  auto essential(F op, Args... args) -> std::invoke_result_t<F&, WorkContext, Args&...> {
    co_return co_await op(WorkContext().essential(), args...);
  }

  // Runs op() while holding the IO gate (hold limit 180 s); yields its result or failure.
  template <typename F>
  auto runExclusive(F op) -> std::invoke_result_t<F&> {
    return serialized(std::move(op), qorOperationHold, "Qor operation");
  }

  // True once link health is neither in back-off nor probing, false when it still is after 8 s.
  QCoro::Task<bool> whenLinkQuiet();

  // Not under the IO gate. Waits (up to quietLimit) until no reply of an earlier frame can still
  // come, then sends and takes only an acknowledgement that can answer nothing but this frame;
  // the time-out counts from the send. Fails when link health refuses the frame.
  QCoro::Task<bool> sendAndAwaitAck(std::string frame, Millis timeout = ackTimeout,
                                    WorkContext context = WorkContext());

  // True once no frame that the pedal acknowledges may still have a reply coming, false when
  // that is still not so after `limit`.
  QCoro::Task<bool> whenRepliesSettled(Millis limit = quietLimit);
  // The same for the replies that `frame` draws: the acknowledgements of a frame that the pedal
  // acknowledges, the replies of the reads of its command for a read (12 xx); at once for any
  // other frame.
  QCoro::Task<bool> whenRepliesSettled(std::string frame, Millis limit = quietLimit);
  // While an acknowledgement, a refusal or the reply of a read is delivered to the listeners of
  // `inbound`: the frame it answers when only one frame can have drawn it (see OwedReplies).
  const OwedReplies::Reply& replyPlaced() const { return lastReply_; }

  // ---- requests: each under the IO gate; none when no reply comes or the read is refused ----
  QCoro::Task<std::optional<std::string>> enterEditSession(Millis timeout, WorkContext context = WorkContext());
  QCoro::Task<std::optional<std::string>> requestStateDump(Millis timeout, WorkContext context = WorkContext());
  QCoro::Task<std::optional<std::string>> requestPresetNames(bool withFactory, WorkContext context = WorkContext());
  QCoro::Task<std::optional<std::string>> requestUserNames(std::string frame, Millis timeout = Millis(1000),
                                                           WorkContext context = WorkContext());
  QCoro::Task<std::optional<std::string>> requestGlobalSettings(Millis timeout = Millis(1000),
                                                                WorkContext context = WorkContext());
  QCoro::Task<std::optional<int>> requestCurrentPresetIndex(WorkContext context = WorkContext());
  // Judges uploads and renames by what it reads back, so it takes only a reply that nothing but
  // its own frame can have drawn: it goes once no earlier read of the names is owed.
  QCoro::Task<std::optional<std::vector<QorSlotName>>> readStockSlotNames(QorKind kind,
                                                                          WorkContext context = WorkContext());

  // ---- chunked slot uploads (under the IO gate, hold limit 180 s) ----
  // An upload starts on a quiet link, sends its chunks strictly one after another and takes an
  // acknowledgement only for a chunk that has gone out. Fails with UploadRepliesUnmatched when
  // the pedal's replies cannot be matched to the chunks, with the send's error when a chunk
  // cannot be sent.
  QCoro::Task<IrWriteResult> uploadIr(std::vector<std::string> frames, Progress onProgress = {},
                                      WorkContext context = WorkContext());
  QCoro::Task<IrWriteResult> uploadClone(std::vector<std::string> frames, Millis ackTimeout,
                                         Progress onProgress = {}, WorkContext context = WorkContext());

  // ---- reply tests ----
  static bool isReplyTo(const InboundMessage& message, std::optional<std::uint8_t> command,
                        bool sessionEcho = false);
  static bool isStateDumpFrame(const std::string& frame);
  static LinkSendKind kindOf(const std::string& frame, WorkContext context = WorkContext());
  static bool isNeutral(const std::string& frame);
  // An acknowledgement, or a refusal (14 08 with a status other than 0).
  static bool isAckOrRefusal(const InboundMessage& message);

  // ---- state ----
  Transport& transport() { return *transport_; }
  LinkHealth& health() { return *health_; }
  LinkStats& stats() { return stats_; }
  LinkTraffic& traffic() { return traffic_; }
  // Uploads running now; the USB soft recovery never closes the ports while it is above 0.
  int uploadDepth() const { return uploadDepth_; }

  // Notes of link health and the pacing, and of the IO gate (a holder forced out); the
  // custom-firmware controller listens, and a note nobody hears is dropped.
  Broadcast<std::string>& linkLog() { return linkLog_; }
  Broadcast<std::string>& gateLog() { return gateLog_; }

 private:
  // The bodies of the public operations above that end quietly when the service is gone.
  QCoro::Task<void> connectWork(std::optional<std::string> deviceName, std::optional<std::string> preferredBleId);
  QCoro::Task<void> reopenPortsWork(bool newAccess, ReopenableTransport::Log log);
  QCoro::Task<bool> whenLinkQuietWork();
  // `read`: the prefix of the replies of reads to wait for; none: the acknowledgements.
  QCoro::Task<bool> whenRepliesSettledWork(Millis limit, std::optional<Bytes> read);
  // One holder (or waiter) of the IO gate.
  struct GateLink {
    Millis maxHold{0};
    std::string what;
    Completer<void> started;
    Completer<void> released;
    Completer<void> startedOrReleased;
    Millis startedAt{0};

    void release() {
      released.complete();
      startedOrReleased.complete();
    }
  };

  // Waits for the gate behind the newest holder and takes it; the caller releases the link.
  QCoro::Task<std::shared_ptr<GateLink>> enterGate(Millis maxHold, std::string what);
  QCoro::Task<void> waitTurn(std::shared_ptr<GateLink> previous, LiveToken alive);

  template <typename F>
  auto serialized(F op, Millis maxHold = requestHold, std::string what = "request") -> std::invoke_result_t<F&> {
    using T = typename std::invoke_result_t<F&>::value_type;
    std::shared_ptr<GateLink> link = co_await enterGate(maxHold, std::move(what));
    const auto release = qScopeGuard([link] { link->release(); });
    if constexpr (std::is_void_v<T>) {
      co_await op();
    } else {
      co_return T(co_await op());
    }
  }

  // A request: as `serialized`, but a refused read yields none.
  template <typename T, typename F>
  QCoro::Task<std::optional<T>> serializedRead(F op) {
    try {
      co_return co_await serialized(std::move(op));
    } catch (const LinkBackoffException&) {
    }
    co_return std::nullopt;
  }

  template <typename T>
  QCoro::Task<std::optional<T>> request(std::string frame, InboundMatch<T> match, Millis timeout, WorkContext context);
  // A request that takes only a reply placed on its own frame, sent once the replies of earlier
  // reads of its command have settled (at most quietLimit).
  template <typename T>
  QCoro::Task<std::optional<T>> requestOwnReply(std::string frame, InboundMatch<T> match, Millis timeout,
                                                WorkContext context);
  template <typename T>
  QCoro::Task<std::optional<T>> awaitOwnReply(std::string frame, InboundMatch<T> match, Millis timeout,
                                              WorkContext context);

  AwaitedSend sendOf(std::string frame, WorkContext context);
  QCoro::Task<PacedTransport::Turn> admit(std::string frame, WorkContext context);
  void noteHeld(const std::string& frame, const LinkBackoffException& error);
  // Reply accounting of every inbound message, before any listener sees it.
  void noteInbound(const InboundMessage& message);
  bool repliesOwed() const;
  // A frame that the pedal acknowledges goes on the wire now: the running uploads count it.
  void noteUploadsOfFrameOut(const std::string& frame);

  // The reply accounting of one upload.
  struct UploadLedger;
  QCoro::Task<IrWriteResult> writeChunks(std::vector<std::string> frames, std::string marker, Millis ackTimeout,
                                         Progress onProgress, WorkContext context);
  QCoro::Task<IrWriteResult> writeChunksBody(std::vector<std::string> frames, std::string marker, Millis ackTimeout,
                                             Progress onProgress, WorkContext context);
  QCoro::Task<void> awaitRepliesDrained(std::shared_ptr<UploadLedger> ledger, bool settle);
  QCoro::Task<bool> writeOneChunk(std::shared_ptr<UploadLedger> ledger, std::string frame, Millis ackTimeout,
                                  WorkContext context);
  QCoro::Task<bool> sendChunkOnce(std::shared_ptr<UploadLedger> ledger, std::string frame, Millis ackTimeout,
                                  WorkContext context);

  std::shared_ptr<Clock> clock_;
  Broadcast<std::string> linkLog_;
  Broadcast<std::string> gateLog_;
  std::unique_ptr<Transport> transport_;
  PacedTransport* paced_ = nullptr;
  // Declared after the transport, so that it goes first.
  Subscription missingCommands_;
  std::unique_ptr<LinkHealth> health_;
  LinkStats stats_;
  LinkTraffic traffic_;
  Broadcast<InboundMessagePtr> inbound_;
  Subscription pipeline_;
  bool pipelineBuilt_ = false;
  Subscription subscription_;
  int uploadDepth_ = 0;
  // The frames that the pedal acknowledges and whose replies may still come.
  OwedReplies owed_;
  OwedReplies::Reply lastReply_;
  std::optional<Millis> lastInboundAt_;
  std::vector<std::shared_ptr<UploadLedger>> activeUploads_;
  std::shared_ptr<GateLink> gate_;
  // The paced transport's admission: declared after everything `admit` reads, so that it ends
  // before any of it goes.
  Subscription admission_;
  Liveness liveness_;
};

}  // namespace zumbralo
