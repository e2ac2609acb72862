// The chunked slot uploads of the device service: an impulse response or an amp clone goes to a
// user slot as a list of chunk frames, each acknowledged by the pedal, and the pedal reports the
// stored slot with a commit notice after the last one.
#include <algorithm>
#include <cctype>

#include "zumbralo/device/device_service.h"
#include "zumbralo/protocol/text.h"

namespace zumbralo {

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
  // The USB soft recovery reads the depth and keeps the ports open meanwhile.
  ++uploadDepth_;
  struct DepthGuard {
    DeviceService* self;
    LiveToken alive;
    ~DepthGuard() {
      if (alive) --self->uploadDepth_;
    }
  } depth{this, alive};

  const int total = static_cast<int>(frames.size());
  for (int i = 0; i < total; ++i) {
    const bool acked = co_await writeOneChunk(frames[i], ackTimeout, context);
    if (!alive) throw LinkBackoffException("closed");
    if (!acked) co_return IrWriteResult::noAck;
    if (onProgress) onProgress(i + 1, total);
  }

  InboundMatch<bool> commit = [marker](const InboundMessage& m) -> std::optional<bool> {
    if (m.kind() != InboundMessage::Kind::dataFrame) return std::nullopt;
    const std::string text = asciiUpper(static_cast<const DataFrame&>(m).hex);
    if (text.find(marker) == std::string::npos) return std::nullopt;
    return true;
  };
  const std::optional<bool> committed = co_await awaitFirst<bool>(clock_, inbound(), AwaitedSend(), commit, commitWait);
  co_return committed ? IrWriteResult::committed : IrWriteResult::notCommitted;
}

// Sends one chunk until it is acknowledged: up to ten sends, but a link that stays silent through
// two sends and one more wait ends the upload early.
QCoro::Task<bool> DeviceService::writeOneChunk(std::string frame, Millis ackTimeout, WorkContext context) {
  const LiveToken alive = liveness_.token();
  const std::shared_ptr<Clock> clock = clock_;
  Broadcast<InboundMessagePtr>& stream = inbound();
  int silent = 0;
  for (int attempt = 0; attempt < maxChunkSends; ++attempt) {
    const int seen = stats_.messages;
    if (co_await awaitAck(clock, stream, sendOf(frame, context), ackTimeout)) co_return true;
    if (!alive) throw LinkBackoffException("closed");
    silent = stats_.messages == seen ? silent + 1 : 0;
    if (silent < 2) continue;

    const int seenBeforeWait = stats_.messages;
    if (co_await awaitAck(clock, stream, AwaitedSend(), ackTimeout)) co_return true;
    if (!alive) throw LinkBackoffException("closed");
    if (stats_.messages == seenBeforeWait) co_return false;
    silent = 0;
  }
  co_return false;
}

}  // namespace zumbralo
