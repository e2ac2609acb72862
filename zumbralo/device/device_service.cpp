/*
 * Carries frames between the application and one pedal over a Transport, and works out which reply
 * belongs to which frame. A send passes the link-health check and its waiting period, and admit
 * then records it in the statistics, the traffic log and owed_ just before it goes on the wire.
 * Inbound packets take one shared pipeline, where noteInbound sets lastReply_ before listeners see
 * the message, so a waiting matcher can tell its own reply from another frame's. Requests send a
 * frame and wait for a match, while the IO gate queues its holders in a chain of links. Because
 * the service can be destroyed during a wait, many of its coroutines take a LiveToken first and
 * wrap their waits in whileAlive.
 */
#include "zumbralo/device/device_service.h"

#include <algorithm>
#include <cctype>

#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/paced_usb_transport.h"
#include "zumbralo/protocol/sysex_frames.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

// The cast relies on messages of kind dataFrame being DataFrame objects; any other kind gives
// null, which callers test for.
const DataFrame* dataFrameOf(const InboundMessage& message) {
  if (message.kind() != InboundMessage::Kind::dataFrame) return nullptr;
  return static_cast<const DataFrame*>(&message);
}

// Essential wins over content. Otherwise only a single-part frame whose payload starts with 12 is
// a read: payload 12 43 is a read, while 14 08, a multi-part frame or a frame that could not be
// parsed counts as a write.
LinkSendKind kindOfParts(const std::optional<LinkFrameParts>& parts, WorkContext context) {
  if (context.isEssential()) return LinkSendKind::essential;
  if (parts && parts->total <= 1 && !parts->payload.empty() && parts->payload[0] == 0x12) return LinkSendKind::read;
  return LinkSendKind::write;
}

// Covers the single-part reads 12 28, 12 29 and 12 2A. The size test comes before the two payload
// bytes are looked at, and admit gives health_ the same flag for these as for essential frames.
bool isNeutralParts(const std::optional<LinkFrameParts>& parts) {
  if (!parts || parts->total > 1 || parts->payload.size() < 2 || parts->payload[0] != 0x12) return false;
  const std::uint8_t command = parts->payload[1];
  return command == 0x28 || command == 0x29 || command == 0x2A;
}

// Work that outlived its service ends like a frame held at disposal.
LinkBackoffException closedError() { return LinkBackoffException("closed"); }

// The prefix that the replies of a read start with: 12 and the read's command. None for a frame
// that is no read.
std::optional<Bytes> readReplyPrefix(const std::optional<LinkFrameParts>& parts) {
  const PedalReply reply = pedalReplyOf(parts);
  if ((reply != PedalReply::data && reply != PedalReply::maybeNone) || parts->payload.size() < 2) return std::nullopt;
  return Bytes{parts->payload[0], parts->payload[1]};
}

// The same prefix of an inbound message that may be the reply of a read.
std::optional<Bytes> readReplyPrefixOf(const InboundMessage& message) {
  const DataFrame* frame = dataFrameOf(message);
  if (!frame) return std::nullopt;
  // Without an app message of at least two bytes there is no prefix to compare with a read that
  // went out, so such a frame is not credited to any read.
  const std::optional<Bytes> app = QorProtocol::appMessageOfFrame(frame->hex);
  if (!app || app->size() < 2 || (*app)[0] != 0x12) return std::nullopt;
  return Bytes{(*app)[0], (*app)[1]};
}

}  // namespace

std::string name(IrWriteResult result) {
  switch (result) {
    case IrWriteResult::committed: return "IrWriteResult.committed";
    case IrWriteResult::noAck: return "IrWriteResult.noAck";
    case IrWriteResult::notCommitted: return "IrWriteResult.notCommitted";
  }
  return "IrWriteResult.?";
}

// Any acknowledgement on the stream counts here, whichever frame it answers; sendAndAwaitAck is
// the stricter form. The matcher's nullopt means "not this one", and an empty result in the end
// becomes false.
QCoro::Task<bool> awaitAck(std::shared_ptr<Clock> clock, Broadcast<InboundMessagePtr>& stream, AwaitedSend send,
                           Millis timeout) {
  InboundMatch<bool> match = [](const InboundMessage& m) -> std::optional<bool> {
    if (m.kind() == InboundMessage::Kind::ack) return true;
    return std::nullopt;
  };
  const std::optional<bool> acked =
      co_await awaitFirst<bool>(std::move(clock), stream, std::move(send), std::move(match), timeout);
  co_return acked.value_or(false);
}

// ---- fixed frames ----

const std::string& DeviceService::presetNamesWithFactoryFrame() {
  // Built once on first use and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::string frame = [] {
    const std::uint8_t message[] = {0x12, 0x40, 0x01};
    return buildSysexWriteFrame(message);
  }();
  return frame;
}

const std::string& DeviceService::currentPresetFrame() {
  static const std::string frame = [] {
    const std::uint8_t message[] = {0x12, 0x43};
    return QorProtocol::frames(message).front();
  }();
  return frame;
}

// ---- construction ----

DeviceService::DeviceService(std::shared_ptr<Clock> clock, std::unique_ptr<Transport> transport,
                             std::unique_ptr<LinkHealth> health)
    : clock_(std::move(clock)),
      transport_(std::move(transport)),
      health_(health ? std::move(health) : std::make_unique<LinkHealth>(clock_)),
      gate_(std::make_shared<GateLink>()) {
  // The first link: nobody holds the gate.
  gate_->what = "idle";
  // waitTurn looks first for a start or release and then for a release, so the first caller of
  // enterGate passes only because this idle link is already finished.
  gate_->started.complete();
  gate_->release();

  // A second, non-owning view of transport_, null when the transport does no pacing. sendFrame
  // chooses its path by it.
  paced_ = dynamic_cast<PacedTransport*>(transport_.get());
  if (paced_) {
    // A paced transport calls admit back when a queued frame gets its turn, so the bookkeeping
    // happens at that moment and not when the frame joins the queue. Without pacing, sendFrame
    // calls admit itself.
    admission_ =
        paced_->admitWith([this](std::string frame, WorkContext context) { return admit(std::move(frame), context); });
    missingCommands_ = paced_->missingCommands().listen([this](const std::string& label) {
      linkLog_.add("frame with a command missing from the reply table: " + label);
    });
  }
  // The probe takes the ordinary sendFrame path, so it is counted and logged like other frames.
  // Marking it essential decides its kind before its payload is looked at.
  health_->setProbe([this] { return sendFrame(sessionFrame, WorkContext().essential()); });
  health_->setLog([this](const std::string& text) { linkLog_.add(text); });
}

DeviceService::~DeviceService() {
  // Must come before health_->dispose(): the held sends that fail there then find their token
  // expired and leave the service's members alone.
  liveness_.expire();
  // Held frames fail now rather than wait for a release that can no longer come.
  health_->dispose();
}

// ---- listening ----

Broadcast<InboundMessagePtr>& DeviceService::inbound() {
  // The pipeline is built on the first call and shared afterwards, so a packet is counted and
  // logged once however many listeners there are.
  if (!pipelineBuilt_) {
    pipelineBuilt_ = true;
    Transport* transport = transport_.get();
    Stream<Bytes> packets([this, transport](Stream<Bytes>::OnData onData, Stream<Bytes>::OnDone) {
      return transport->rawPackets().listen([this, onData](const Bytes& packet) {
        stats_.notePacket();
        traffic_.rxPacket(packet);
        onData(packet);
      });
    });
    pipeline_ = classifyInbound(packets).listen([this](const InboundMessagePtr& message) {
      // Has to run before the message is passed on. Matchers compare lastReply_.answers with their
      // own frame, and in the other order they would read what the previous message answered.
      if (message) noteInbound(*message);
      inbound_.add(message);
    });
  }
  return inbound_;
}

void DeviceService::startListening() {
  // A repeated call changes nothing while the subscription is active; a second one would count
  // each message twice.
  if (subscription_.active()) return;
  subscription_ = inbound().listen([this](const InboundMessagePtr&) {
    stats_.noteMessage();
    health_->noteReceived();
  });
}

// Ends the health tracking and the message count before the disconnect, so messages that arrive
// while the link closes no longer reach either. liveness_ stays valid here; only the destructor
// expires it.
QCoro::Task<void> DeviceService::dispose() {
  health_->disarm();
  health_->dispose();
  subscription_.cancel();
  co_await transport_->disconnect();
}

// ---- connection ----

QCoro::Task<void> DeviceService::connect(std::optional<std::string> deviceName,
                                         std::optional<std::string> preferredBleId) {
  return endsQuietly(connectWork(std::move(deviceName), std::move(preferredBleId)));
}

QCoro::Task<void> DeviceService::connectWork(std::optional<std::string> deviceName,
                                             std::optional<std::string> preferredBleId) {
  const LiveToken alive = liveness_.token();
  // Health tracking is off while the link opens and is armed again only after success. A connect
  // that throws leaves it disarmed and is not noted as connected.
  health_->disarm();
  // The preferred identifier matters only to the Bluetooth transport. With any other transport it
  // is dropped and the connect goes by name alone.
  auto* ble = dynamic_cast<BleMidiTransport*>(transport_.get());
  // Named first: GCC 12 miscompiles a ?: of tasks inside co_await.
  QCoro::Task<void> opening = ble && preferredBleId ? ble->connect(std::move(deviceName), std::move(preferredBleId))
                                                    : transport_->connect(std::move(deviceName));
  co_await whileAlive(alive, std::move(opening));
  stats_.noteConnected();
  health_->arm();
}

QCoro::Task<void> DeviceService::disconnect() {
  health_->disarm();
  co_await transport_->disconnect();
}

bool DeviceService::canReopenPorts() const {
  const auto* reopenable = dynamic_cast<const ReopenableTransport*>(transport_.get());
  return reopenable && reopenable->canReopenPorts();
}

QCoro::Task<void> DeviceService::reopenPorts(bool newAccess, ReopenableTransport::Log log) {
  return endsQuietly(reopenPortsWork(newAccess, std::move(log)));
}

QCoro::Task<void> DeviceService::reopenPortsWork(bool newAccess, ReopenableTransport::Log log) {
  auto* reopenable = dynamic_cast<ReopenableTransport*>(transport_.get());
  // Thrown before holdForRecovery, so a transport without this ability leaves the health state as
  // it was.
  if (!reopenable) throw UnsupportedOperation("this transport cannot reopen its ports");
  const LiveToken alive = liveness_.token();
  health_->holdForRecovery();
  co_await whileAlive(alive, reopenable->reopenPorts(newAccess, std::move(log), reopenPause));
  stats_.noteConnected();
}

// ---- sending ----

LinkSendKind DeviceService::kindOf(const std::string& frame, WorkContext context) {
  // Decided before the frame is parsed, which spares essential frames the parsing. kindOfParts
  // tests it again because admit calls that function directly.
  if (context.isEssential()) return LinkSendKind::essential;
  return kindOfParts(linkFrameParts(frame), context);
}

bool DeviceService::isNeutral(const std::string& frame) { return isNeutralParts(linkFrameParts(frame)); }

bool DeviceService::isAckOrRefusal(const InboundMessage& message) {
  if (message.kind() == InboundMessage::Kind::ack) return true;
  // 14 08: its payload starts at hex character 22 ("0104" "0008").
  const DataFrame* frame = dataFrameOf(message);
  // The length test guards the compare, which would throw for a text shorter than 22 characters;
  // 30 is 22 plus the 8 compared. The pattern holds digits only, so the letter case of the hex
  // does not matter.
  return frame && frame->hex.size() >= 30 && frame->hex.compare(22, 8, "01040008") == 0;
}

// An acknowledgement is handed to owed_ with nothing but its time, so owed_ decides which
// outstanding frame it answers. A read's reply also brings its two-byte prefix, such as 12 43, to
// be matched against the reads that are out.
void DeviceService::noteInbound(const InboundMessage& message) {
  const Millis now = clock_->now();
  lastInboundAt_ = now;
  if (isAckOrRefusal(message)) {
    lastReply_ = owed_.noteReply(now);
  } else if (const std::optional<Bytes> read = readReplyPrefixOf(message)) {
    lastReply_ = owed_.noteReadReply(*read, now);
  } else {
    // Cleared for messages that are no reply, or the next matcher would credit this message to the
    // frame that the previous one answered.
    lastReply_ = OwedReplies::Reply();
  }
}

bool DeviceService::repliesOwed() const { return !owed_.settled(clock_->now()); }

void DeviceService::noteHeld(const std::string& frame, const LinkBackoffException& error) {
  ++stats_.heldSends;
  traffic_.held(frame, error.message());
}

// Returns once the frame has gone to the transport and throws otherwise. A frame held back or
// withdrawn is logged as held, other failures as a failed send, and the exception goes on to the
// caller in each case.
QCoro::Task<void> DeviceService::sendFrame(std::string frame, WorkContext context, LinkHoldTicket ticket) {
  const LiveToken alive = liveness_.token();
  const LinkSendKind kind = kindOf(frame, context);
  const std::variant<LinkHealth::Admission, LinkHealth::Refusal> taken = health_->admission(kind);
  if (const LinkHealth::Refusal* refused = std::get_if<LinkHealth::Refusal>(&taken)) {
    const LinkBackoffException refusal(refused->reason);
    // Noted here because this throw lies outside the try below, whose handlers therefore do not
    // note it a second time.
    noteHeld(frame, refusal);
    throw refusal;
  }
  PacedTransport* const paced = paced_;

  try {
    bool waited = false;
    // Each round waits for clearance and then tries to send. If the link enters back-off while the
    // frame is queued, admit answers back, sent stays false and the next round waits for clearance
    // again.
    for (;;) {
      if (co_await whileAlive(alive, health_->clearance(kind, ticket), closedError())) waited = true;
      // Not sent when `admit` found the link in back-off after the frame had queued for the
      // line: the frame goes back to wait for link health.
      bool sent = false;
      if (paced) {
        sent = co_await paced->sendFrame(frame, context, ticket);
      } else {
        // A frame whose sender gave up never reaches the transport.
        if (ticket.isWithdrawn()) throw LinkSendWithdrawn();
        sent = co_await whileAlive(alive, admit(frame, context), closedError()) != PacedTransport::Turn::back;
        if (sent) co_await transport_->sendFrame(frame);
      }
      // The paced send is not wrapped in whileAlive, so the service may be gone when it returns.
      // Members must not be touched before this test.
      if (!alive) {
        if (!sent) throw closedError();
        co_return;  // sent; nobody is left to note it
      }
      if (sent) break;
      waited = true;
    }
    if (waited) traffic_.noteLastTx(frame);
  } catch (const LinkSendWithdrawn& withdrawn) {
    // Caught ahead of its base class so that it is noted once, as the held frame it was.
    if (alive) noteHeld(frame, withdrawn);
    throw;
  } catch (const LinkBackoffException& held) {
    if (alive) noteHeld(frame, held);
    throw;
  } catch (const std::exception& failed) {
    if (alive) {
      // Health hears of a failure only in this handler. Frames that were held or withdrawn end in
      // the two handlers above, since they say nothing about whether the line works. This one has
      // to stay last, as it catches the broadest type.
      health_->noteSendFailed();
      stats_.noteSendFailed(linkFrameLabel(frame) + ": " + failed.what());
      traffic_.refused(frame, failed.what());
    }
    throw;
  }
}

// The last check before the wire. Health is asked again because it may have changed while the
// frame was queued, and a frame sent back leaves no trace in statistics, traffic or owed_, so its
// next try is not counted twice.
QCoro::Task<PacedTransport::Turn> DeviceService::admit(std::string frame, WorkContext context) {
  const auto parts = linkFrameParts(frame);
  const LinkSendKind kind = kindOfParts(parts, context);
  if (!health_->admitNow(kind)) co_return PacedTransport::Turn::back;
  const bool essential = kind == LinkSendKind::essential;
  health_->noteSent(essential || isNeutralParts(parts));
  stats_.noteSent();
  traffic_.tx(frame, essential ? std::optional<std::string>("essential") : std::nullopt);
  // The frame goes on the wire right after this: from now on its reply may come.
  if (pedalReplyOf(parts) == PedalReply::ack) {
    owed_.noteOut(frame, clock_->now());
    if (!activeUploads_.empty()) noteUploadsOfFrameOut(frame);
  } else if (const std::optional<Bytes> read = readReplyPrefix(parts)) {
    // Kept under its first two payload bytes, the same prefix noteInbound takes from a reply: a
    // read 12 43 is settled by a message that starts 12 43.
    owed_.noteReadOut(*read, frame, clock_->now());
  }
  co_return PacedTransport::Turn::go;
}

// The ticket comes from whoever runs the returned function, which lets that caller withdraw a
// frame that is still held. The function keeps its own copy of the frame but uses this service, so
// it must not be called after the service is gone.
AwaitedSend DeviceService::sendOf(std::string frame, WorkContext context) {
  return [this, frame = std::move(frame), context](LinkHoldTicket ticket) {
    return sendFrame(frame, context, std::move(ticket));
  };
}

QCoro::Task<bool> DeviceService::whenLinkQuiet() { return endsQuietly(whenLinkQuietWork(), false); }

QCoro::Task<bool> DeviceService::whenLinkQuietWork() {
  const LiveToken alive = liveness_.token();
  // A copy of the shared pointer keeps the clock alive for the sleep even if the service goes away
  // meanwhile.
  const std::shared_ptr<Clock> clock = clock_;
  auto busy = [this] {
    const LinkPhase phase = health_->phase();
    return phase == LinkPhase::backoff || phase == LinkPhase::probing;
  };
  const Millis start = clock->now();
  while (busy() && clock->now() - start < quietLimit) {
    co_await whileAlive(alive, clock->sleep(quietPoll));
  }
  // Asked afresh after the loop, so a link that calms down during the last sleep still gives true,
  // and running into quietLimit gives false.
  co_return !busy();
}

QCoro::Task<bool> DeviceService::sendAndAwaitAck(std::string frame, Millis timeout, WorkContext context) {
  const LiveToken alive = liveness_.token();
  // Not settled in time: the frame still goes, and only an acknowledgement that cannot be
  // another frame's counts, so the answer is at worst a false failure.
  (void)co_await whileAlive(alive, whenRepliesSettled(), closedError());
  // Works only because noteInbound has already set lastReply_ for this message. If the late
  // acknowledgement of frame A arrives while B is awaited, answers is A and the wait for B goes
  // on.
  InboundMatch<bool> own = [this, frame](const InboundMessage& m) -> std::optional<bool> {
    if (m.kind() == InboundMessage::Kind::ack && lastReply_.answers == frame) return true;
    return std::nullopt;
  };
  const std::optional<bool> acked =
      co_await awaitFirst<bool>(clock_, inbound(), sendOf(frame, context), std::move(own), timeout);
  co_return acked.value_or(false);
}

QCoro::Task<bool> DeviceService::whenRepliesSettled(Millis limit) {
  return endsQuietly(whenRepliesSettledWork(limit, std::nullopt), false);
}

QCoro::Task<bool> DeviceService::whenRepliesSettled(std::string frame, Millis limit) {
  const std::optional<LinkFrameParts> parts = linkFrameParts(frame);
  std::optional<Bytes> read = readReplyPrefix(parts);
  // A read waits only for earlier reads with its own prefix, and a frame that expects an
  // acknowledgement waits for all owed replies. For any other frame nothing can be confused, so
  // the answer is true at once.
  if (!read && pedalReplyOf(parts) != PedalReply::ack) co_return true;
  co_return co_await endsQuietly(whenRepliesSettledWork(limit, std::move(read)), false);
}

QCoro::Task<bool> DeviceService::whenRepliesSettledWork(Millis limit, std::optional<Bytes> read) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;
  // A fixed end time, so being woken does not extend the wait. With a limit of 1000 ms at clock
  // 5000 it is 6000; a reply at 5400 that settles nothing leaves at most 600 ms.
  const Millis giveUpAt = clock->now() + limit;
  auto settled = [this, &read](Millis now) { return read ? owed_.readsSettled(*read, now) : owed_.settled(now); };
  auto settlesAt = [this, &read](Millis now) {
    return read ? owed_.readsSettleAt(*read, now) : owed_.settlesAt(now);
  };
  while (!settled(clock->now())) {
    // Tested after settled, so a link that settles exactly at the deadline still gives true.
    if (clock->now() >= giveUpAt) co_return false;
    // A reply may settle the link early (the last one owed), a frame sent meanwhile later.
    Completer<void> woken;
    // owed_ is already up to date when this listener runs, because noteInbound comes first in the
    // pipeline. The loop can therefore judge the link anew as soon as it wakes.
    Subscription replies = inbound().listen([woken](const InboundMessagePtr&) mutable { woken.complete(); });
    Timer timer(*clock);
    // Wakes at the expected settling time or at the deadline, whichever is earlier. The settling
    // time is asked for again in each round, since frames sent meanwhile can move it.
    timer.start(std::min(settlesAt(clock->now()), giveUpAt) - clock->now(), [woken]() mutable { woken.complete(); });
    co_await whileAlive(alive, woken);
  }
  co_return true;
}

// ---- IO gate ----

QCoro::Task<std::shared_ptr<DeviceService::GateLink>> DeviceService::enterGate(Millis maxHold, std::string what) {
  // The gate is a chain in which each caller waits for the link that was last when it arrived.
  // With A holding, B waits for A and C for B, so turns follow the order of the calls. The caller
  // must release the link it gets, or the next one waits until maxHold runs out.
  const LiveToken alive = liveness_.token();
  std::shared_ptr<GateLink> previous = gate_;
  auto link = std::make_shared<GateLink>();
  link->maxHold = maxHold;
  link->what = std::move(what);
  // Done before the first wait, so no other caller can queue behind the same predecessor.
  gate_ = link;
  // The waiters behind must not wait for a holder that never comes.
  auto giveWay = qScopeGuard([link] { link->release(); });
  co_await waitTurn(previous, alive);
  // From here on the release is up to the caller; until now an exception during the wait would
  // have released the link.
  giveWay.dismiss();
  // The hold time counts from getting the gate and not from queueing. It must be set before
  // startedOrReleased completes, because the next waiter computes its remaining time from it.
  link->startedAt = clock_->now();
  link->started.complete();
  link->startedOrReleased.complete();
  co_return link;
}

QCoro::Task<void> DeviceService::waitTurn(std::shared_ptr<GateLink> previous, LiveToken alive) {
  const std::shared_ptr<Clock> clock = clock_;
  // No time limit applies here, since the predecessor may itself still be queued and its maxHold
  // has not begun to run.
  co_await whileAlive(alive, previous->startedOrReleased, closedError());
  if (previous->released.isCompleted()) co_return;
  // Only the rest of the hold is waited for: with a maxHold of 10 s and a start 4 s ago that is 6
  // s. After 12 s the difference is negative and is raised to 0.
  const Millis remaining = std::max(Millis(0), previous->maxHold - (clock->now() - previous->startedAt));
  (void)co_await whileAlive(alive, withTimeout(*clock, remaining, previous->released), closedError());
  if (previous->released.isCompleted()) co_return;
  // The overrunning holder is not stopped: it runs on beside the next one.
  gateLog_.add(previous->what + " held the IO gate for over " +
               std::to_string(std::chrono::duration_cast<std::chrono::seconds>(previous->maxHold).count()) +
               " s: released");
  previous->release();
}

// ---- requests ----

template <typename T>
QCoro::Task<std::optional<T>> DeviceService::request(std::string frame, InboundMatch<T> match, Millis timeout,
                                                     WorkContext context) {
  // Built now: the gate may let the request in after this service is gone, and then never
  // calls it.
  auto exchange = [this, send = sendOf(std::move(frame), context), match = std::move(match), timeout]() {
    // The timeout starts when the exchange runs, not when the request is made. The first message
    // that match accepts is taken, without asking which frame it answers; requestOwnReply adds
    // that check.
    return awaitFirst<T>(clock_, inbound(), send, match, timeout);
  };
  return serializedRead<T>(std::move(exchange));
}

template <typename T>
QCoro::Task<std::optional<T>> DeviceService::requestOwnReply(std::string frame, InboundMatch<T> match,
                                                             Millis timeout, WorkContext context) {
  // The wait for earlier replies is part of the exchange and comes before the timeout starts, so a
  // whole exchange can last longer than timeout.
  auto exchange = [this, frame = std::move(frame), match = std::move(match), timeout, context]() {
    return awaitOwnReply<T>(frame, match, timeout, context);
  };
  return serializedRead<T>(std::move(exchange));
}

template <typename T>
QCoro::Task<std::optional<T>> DeviceService::awaitOwnReply(std::string frame, InboundMatch<T> match, Millis timeout,
                                                           WorkContext context) {
  const LiveToken alive = liveness_.token();
  // Not settled in time: the read still goes, and a reply that may be an earlier read's is not
  // taken, so the answer is at worst none.
  (void)co_await whileAlive(alive, whenRepliesSettled(frame), closedError());
  InboundMatch<T> own = [this, frame, match](const InboundMessage& m) -> std::optional<T> {
    // Checked before match, so a reply of the right shape that belongs to another frame is passed
    // over and the wait goes on.
    if (lastReply_.answers != frame) return std::nullopt;
    return match(m);
  };
  co_return co_await awaitFirst<T>(clock_, inbound(), sendOf(frame, context), std::move(own), timeout);
}

namespace {

// The reply's frame text when the message is a reply to `command` (or to anything, for none).
InboundMatch<std::string> replyText(std::optional<std::uint8_t> command, bool sessionEcho = false) {
  return [command, sessionEcho](const InboundMessage& m) -> std::optional<std::string> {
    if (!DeviceService::isReplyTo(m, command, sessionEcho)) return std::nullopt;
    // The cast holds because isReplyTo has already turned away everything but data frames.
    return static_cast<const DataFrame&>(m).hex;
  };
}

// The app message of a data frame that starts 12 `command` and has at least `minBytes` bytes.
std::optional<Bytes> messageOf(const InboundMessage& m, std::uint8_t command, std::size_t minBytes) {
  const DataFrame* frame = dataFrameOf(m);
  if (!frame) return std::nullopt;
  auto message = QorProtocol::appMessageOfFrame(frame->hex);
  // The size test protects the reads of bytes 0 and 1 only if minBytes is at least 2; the callers
  // pass 2 and 3.
  if (!message || message->size() < minBytes || (*message)[0] != 0x12 || (*message)[1] != command) {
    return std::nullopt;
  }
  return message;
}

}  // namespace

// Without a command any data frame is a reply. For command 30, a message 12 30 matches, 11 30
// matches only with sessionEcho, and 12 43 does not.
bool DeviceService::isReplyTo(const InboundMessage& message, std::optional<std::uint8_t> command, bool sessionEcho) {
  const DataFrame* frame = dataFrameOf(message);
  if (!frame) return false;
  if (!command) return true;
  const auto app = QorProtocol::appMessageOfFrame(frame->hex);
  // A data frame with no readable app message is accepted as well, so callers that get its text
  // must be ready for content they cannot parse.
  if (!app || app->size() < 2) return true;
  if ((*app)[1] != *command) return false;
  return (*app)[0] == 0x12 || (sessionEcho && (*app)[0] == 0x11);
}

// The eight characters at 22 are the bytes 12 41 with each half-byte written as a byte of its own:
// 01 02 04 01. Shorter texts are ruled out first, as substr throws when its start lies past the
// end.
bool DeviceService::isStateDumpFrame(const std::string& frame) {
  return frame.size() >= 30 && asciiUpper(frame.substr(22, 8)) == "01020401";
}

QCoro::Task<std::optional<std::string>> DeviceService::enterEditSession(Millis timeout, WorkContext context) {
  return request<std::string>(sessionFrame, replyText(0x30, true), timeout, context);
}

QCoro::Task<std::optional<std::string>> DeviceService::requestStateDump(Millis timeout, WorkContext context) {
  InboundMatch<std::string> match = [](const InboundMessage& m) -> std::optional<std::string> {
    const DataFrame* frame = dataFrameOf(m);
    if (!frame || !isStateDumpFrame(frame->hex)) return std::nullopt;
    return frame->hex;
  };
  return request<std::string>(stateDumpFrame, std::move(match), timeout, context);
}

QCoro::Task<std::optional<std::string>> DeviceService::requestPresetNames(bool withFactory, WorkContext context) {
  const std::string frame = withFactory ? presetNamesWithFactoryFrame() : std::string(presetNamesFrame);
  // One matcher serves both forms, because the request with the factory names also carries command
  // 40 and differs only in its extra byte 01.
  return request<std::string>(frame, replyText(0x40), Millis(4000), context);
}

QCoro::Task<std::optional<std::string>> DeviceService::requestUserNames(std::string frame, Millis timeout,
                                                                        WorkContext context) {
  const std::string asked = asciiUpper(frame);
  // Stays empty for a frame that is neither of the two below, and then any data frame is taken as
  // the reply. Upper case is used for the comparison only; the frame goes out as it was given.
  std::optional<std::uint8_t> command;
  if (asked == userIrNamesFrame) command = 0x20;
  if (asked == userCloneNamesFrame) command = 0x24;
  return request<std::string>(std::move(frame), replyText(command), timeout, context);
}

QCoro::Task<std::optional<std::string>> DeviceService::requestGlobalSettings(Millis timeout, WorkContext context) {
  return request<std::string>(globalSettingsFrame, replyText(0x10), timeout, context);
}

QCoro::Task<std::optional<int>> DeviceService::requestCurrentPresetIndex(WorkContext context) {
  InboundMatch<int> match = [](const InboundMessage& m) -> std::optional<int> {
    const auto message = messageOf(m, 0x43, 3);
    if (!message) return std::nullopt;
    // The low byte comes first and the high byte may be absent: 12 43 05 gives 5, and 12 43 05 01
    // gives 5 + 256 = 261.
    int index = (*message)[2];
    if (message->size() >= 4) index += 256 * (*message)[3];
    return index;
  };
  return request<int>(currentPresetFrame(), std::move(match), Millis(1000), context);
}

QCoro::Task<std::optional<std::vector<QorSlotName>>> DeviceService::readStockSlotNames(QorKind kind,
                                                                                       WorkContext context) {
  const std::uint8_t command = kind == QorKind::ir ? 0x20 : 0x24;
  InboundMatch<std::vector<QorSlotName>> match =
      [kind, command](const InboundMessage& m) -> std::optional<std::vector<QorSlotName>> {
    const auto message = messageOf(m, command, 2);
    if (!message) return std::nullopt;
    std::vector<QorStockName> parsed;
    try {
      parsed = QorProtocol::parseStockNames(*message, command);
    } catch (const FormatError&) {
      return std::nullopt;  // not the reply after all: keep waiting
    }
    std::vector<QorSlotName> names;
    for (const auto& slot : parsed) {
      // The middle value is true for every IR slot, whatever its flag; for the other kind it is
      // true only when the flag is 0.
      names.push_back({slot.slot, kind == QorKind::ir || slot.flag == 0, slot.name});
    }
    return names;
  };
  const std::string frame = kind == QorKind::ir ? userIrNamesFrame : userCloneNamesFrame;
  // requestUserNames can send the same frames, so this read first waits for replies still owed to
  // that prefix and then takes only one credited to its own frame.
  return requestOwnReply<std::vector<QorSlotName>>(frame, std::move(match), Millis(1000), context);
}

}  // namespace zumbralo
