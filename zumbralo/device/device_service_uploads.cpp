// The chunked slot uploads of the device service: an impulse response or an amp clone goes to a
// user slot as a list of chunk frames, each acknowledged by the pedal, and the pedal reports the
// stored slot with a commit notice after the last one.
//
// The acknowledgement names no chunk, so an upload only ever claims what the owed replies prove
// (OwedReplies): it starts on a quiet link with nothing owed, has one frame at a time on its way
// to the pedal, takes an acknowledgement for a chunk only when nothing but a copy of that chunk
// can have drawn it, lets every reply of the chunk (late ones and copies) come or be waited out
// before the next chunk goes, and gives up (UploadRepliesUnmatched) on any reply it cannot place.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/device/device_service.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

LinkBackoffException closedError() { return LinkBackoffException("closed"); }

bool isWithdrawn(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const LinkSendWithdrawn&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

struct DeviceService::UploadLedger {
  UploadLedger(std::string commitMarker, int chunks)
      : marker(std::move(commitMarker)), total(chunks), allAcked(chunks == 0) {}

  const std::string marker;
  const int total;
  bool counting = false;  // from the first chunk on; before that the link settles
  int current = -1;       // the chunk in progress
  std::string chunkFrame;  // its frame
  bool chunkAcked = false;
  bool allAcked;
  bool committed = false;
  bool unmatched = false;

  // The one send in progress: its frame until it has gone out or failed.
  std::string sending;
  std::optional<Millis> sentAt;
  bool sendSettled = true;
  std::exception_ptr sendError;

  std::optional<Completer<void>> wake;

  void startChunk(int index, const std::string& frame) {
    current = index;
    chunkFrame = frame;
    chunkAcked = false;
  }

  void noteOut(const std::string& frame, Millis now) {
    if (!counting) return;
    if (frame == chunkFrame) {
      if (!sentAt && frame == sending) sentAt = now;
      return;
    }
    // Another frame that the pedal acknowledges: its reply would pass for a chunk's.
    unmatched = true;
  }

  void noteMessage(const InboundMessage& message, const OwedReplies::Reply& placed) {
    if (counting) count(message, placed);
    notify();
  }

  void count(const InboundMessage& message, const OwedReplies::Reply& placed) {
    if (isAckOrRefusal(message)) {
      // Only a reply that nothing but a copy of this chunk can have drawn is the chunk's; one
      // that came while nothing was owed, or that may be another frame's, cannot be placed.
      if (placed.answers != chunkFrame) {
        unmatched = true;
      } else if (message.kind() == InboundMessage::Kind::ack && !chunkAcked) {
        chunkAcked = true;
        if (current == total - 1) allAcked = true;
      }
      return;
    }
    if (message.kind() != InboundMessage::Kind::dataFrame) return;
    if (asciiUpper(static_cast<const DataFrame&>(message).hex).find(marker) == std::string::npos) return;
    if (allAcked) {
      committed = true;
    } else {
      unmatched = true;  // the pedal committed something this upload has not finished sending
    }
  }

  void notify() {
    if (!wake) return;
    Completer<void> w = std::move(*wake);
    wake.reset();
    w.complete();
  }

  // Waits for the next inbound message or settled send, or for `deadline`.
  QCoro::Task<void> nextChange(Clock& clock, std::optional<Millis> deadline) {
    Completer<void> woken;
    wake = woken;
    Timer timer(clock);
    if (deadline) timer.start(*deadline - clock.now(), [woken]() mutable { woken.complete(); });
    co_await woken;
  }

  // Waits until `ready` holds, asking again at every change; false when `deadline` passes first.
  QCoro::Task<bool> until(Clock& clock, std::function<bool()> ready, std::optional<Millis> deadline) {
    while (!ready()) {
      if (deadline && clock.now() >= *deadline) co_return false;
      Completer<void> woken;
      wake = woken;
      Timer timer(clock);
      if (deadline) timer.start(*deadline - clock.now(), [woken]() mutable { woken.complete(); });
      co_await woken;
    }
    co_return true;
  }

  static QCoro::Task<void> track(QCoro::Task<void> send, std::shared_ptr<UploadLedger> ledger) {
    try {
      co_await std::move(send);
    } catch (...) {
      ledger->sendError = std::current_exception();
    }
    ledger->sendSettled = true;
    ledger->notify();
  }
};

void DeviceService::noteUploadsOfFrameOut(const std::string& frame) {
  const Millis now = clock_->now();
  for (const auto& upload : activeUploads_) upload->noteOut(frame, now);
}

QCoro::Task<IrWriteResult> DeviceService::uploadIr(std::vector<std::string> frames, Progress onProgress,
                                                   WorkContext context) {
  return writeChunks(std::move(frames), irCommitMarker, irAckTimeout, std::move(onProgress), context);
}

QCoro::Task<IrWriteResult> DeviceService::uploadClone(std::vector<std::string> frames, Millis ackTimeout,
                                                      Progress onProgress, WorkContext context) {
  return writeChunks(std::move(frames), cloneCommitMarker, ackTimeout, std::move(onProgress), context);
}

QCoro::Task<IrWriteResult> DeviceService::writeChunks(std::vector<std::string> frames, std::string marker,
                                                      Millis ackTimeout, Progress onProgress, WorkContext context) {
  auto section = [this, frames = std::move(frames), marker = std::move(marker), ackTimeout,
                  onProgress = std::move(onProgress), context]() {
    return writeChunksBody(frames, marker, ackTimeout, onProgress, context);
  };
  return serialized(std::move(section), uploadHold, "upload");
}

QCoro::Task<IrWriteResult> DeviceService::writeChunksBody(std::vector<std::string> frames, std::string marker,
                                                          Millis ackTimeout, Progress onProgress,
                                                          WorkContext context) {
  const LiveToken alive = liveness_.token();
  const int total = static_cast<int>(frames.size());
  auto ledger = std::make_shared<UploadLedger>(std::move(marker), total);
  // The USB soft recovery reads the depth and keeps the ports open meanwhile.
  ++uploadDepth_;
  activeUploads_.push_back(ledger);
  struct Running {
    DeviceService* self;
    LiveToken alive;
    std::shared_ptr<UploadLedger> ledger;
    ~Running() {
      if (!alive) return;
      --self->uploadDepth_;
      std::erase(self->activeUploads_, ledger);
    }
  } running{this, alive, ledger};
  // Called only while the service lives: it owns the broadcast.
  Subscription listening = inbound().listen([this, ledger](const InboundMessagePtr& message) {
    if (message) ledger->noteMessage(*message, lastReply_);
  });

  co_await whileAlive(alive, awaitRepliesDrained(ledger, true), closedError());
  // Replies of earlier work still owed would pass for the chunks' own: a retry later will do.
  if (repliesOwed()) throw UploadRepliesUnmatched();
  ledger->counting = true;
  for (int i = 0; i < total; ++i) {
    if (i > 0 && repliesOwed()) {
      co_await whileAlive(alive, awaitRepliesDrained(ledger, false), closedError());
    }
    if (ledger->unmatched) throw UploadRepliesUnmatched();
    ledger->startChunk(i, frames[i]);
    const bool acked = co_await whileAlive(alive, writeOneChunk(ledger, frames[i], ackTimeout, context), closedError());
    if (ledger->unmatched) throw UploadRepliesUnmatched();
    if (!acked) co_return IrWriteResult::noAck;
    if (onProgress) onProgress(i + 1, total);
  }

  std::function<bool()> ended = [ledger] { return ledger->committed || ledger->unmatched; };
  co_await whileAlive(alive, ledger->until(*clock_, ended, clock_->now() + commitWait), closedError());
  if (ledger->unmatched) throw UploadRepliesUnmatched();
  co_return ledger->committed ? IrWriteResult::committed : IrWriteResult::notCommitted;
}

// Until no frame that the pedal acknowledges may still have its reply coming; before the first
// chunk also until nothing has come in for the settle time, but no longer than quietLimit (the
// accounting then still refuses what it cannot match).
QCoro::Task<void> DeviceService::awaitRepliesDrained(std::shared_ptr<UploadLedger> ledger, bool settle) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clockHold = clock_;
  Clock& clock = *clockHold;
  const Millis giveUpAt = clock.now() + quietLimit;
  for (;;) {
    std::optional<Millis> quietAt;
    if (repliesOwed()) quietAt = owed_.settlesAt(clock.now());
    if (settle && lastInboundAt_ && *lastInboundAt_ + uploadSettle > clock.now()) {
      quietAt = std::max(quietAt.value_or(Millis(0)), *lastInboundAt_ + uploadSettle);
    }
    if (!quietAt || ledger->unmatched) co_return;
    if (settle) {
      if (clock.now() >= giveUpAt) co_return;
      quietAt = std::min(*quietAt, giveUpAt);
    }
    co_await whileAlive(alive, ledger->nextChange(clock, quietAt), closedError());
  }
}

// Sends one chunk until it is acknowledged: up to ten sends, but a link that stays silent through
// two sends and one more wait ends the upload early.
QCoro::Task<bool> DeviceService::writeOneChunk(std::shared_ptr<UploadLedger> ledger, std::string frame,
                                               Millis ackTimeout, WorkContext context) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clockHold = clock_;
  Clock& clock = *clockHold;
  std::function<bool()> answered = [ledger] { return ledger->chunkAcked || ledger->unmatched; };
  int silent = 0;
  for (int attempt = 0; attempt < maxChunkSends; ++attempt) {
    const int seen = stats_.messages;
    if (co_await whileAlive(alive, sendChunkOnce(ledger, frame, ackTimeout, context), closedError())) co_return true;
    if (ledger->unmatched) co_return false;
    silent = stats_.messages == seen ? silent + 1 : 0;
    if (silent < 2) continue;

    const int seenBeforeWait = stats_.messages;
    co_await whileAlive(alive, ledger->until(clock, answered, clock.now() + ackTimeout), closedError());
    if (ledger->chunkAcked) co_return true;
    if (ledger->unmatched || stats_.messages == seenBeforeWait) co_return false;
    silent = 0;
  }
  co_return false;
}

// One send of the chunk and the wait for its acknowledgement. The wait lasts the ACK time-out,
// counted from the send, or from the moment the frame went out when the line held it longer.
// A frame that link health still holds then is withdrawn; one already queued for the line goes
// out, and nothing else of the upload goes before it has.
QCoro::Task<bool> DeviceService::sendChunkOnce(std::shared_ptr<UploadLedger> ledger, std::string frame,
                                               Millis ackTimeout, WorkContext context) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clockHold = clock_;
  Clock& clock = *clockHold;
  const Millis deadline = clock.now() + ackTimeout;
  ledger->sending = frame;
  ledger->sentAt.reset();
  ledger->sendSettled = false;
  ledger->sendError = nullptr;
  LinkHoldTicket ticket;
  detach(UploadLedger::track(sendFrame(std::move(frame), context, ticket), ledger), "upload chunk");

  std::function<bool()> answered = [ledger] {
    return ledger->chunkAcked || ledger->unmatched || (ledger->sendSettled && ledger->sendError);
  };
  co_await whileAlive(alive, ledger->until(clock, answered, deadline), closedError());
  // A frame still held back by link health gives way to the next attempt; one queued for the
  // line is let go out, as the pedal may still take it.
  if (ticket.isHeld()) ticket.withdraw();
  if (!ledger->sendSettled) {
    std::function<bool()> settled = [ledger] { return ledger->sendSettled; };
    co_await whileAlive(alive, ledger->until(clock, settled, std::nullopt), closedError());
  }
  if (ledger->sentAt && !ledger->sendError && !ledger->chunkAcked && !ledger->unmatched) {
    std::function<bool()> acked = [ledger] { return ledger->chunkAcked || ledger->unmatched; };
    co_await whileAlive(alive, ledger->until(clock, acked, *ledger->sentAt + ackTimeout), closedError());
  }
  ledger->sending.clear();
  if (ledger->chunkAcked || ledger->unmatched) co_return ledger->chunkAcked;
  if (ledger->sendError && !isWithdrawn(ledger->sendError)) std::rethrow_exception(ledger->sendError);
  co_return false;
}

}  // namespace zumbralo
