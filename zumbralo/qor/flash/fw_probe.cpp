/*
 * Learns what answers at the far end of the link by asking one question after another. A question
 * is a command frame followed by a wait that ends when a matching reply or a timer fills the same
 * completer, while a joiner made for that one question gathers the chunks. Chunks left over from
 * an earlier question therefore cannot mix into a later one. The second question goes out only
 * when the first got no answer.
 */
#include "zumbralo/qor/flash/fw_probe.h"

#include <algorithm>
#include <memory>

#include "zumbralo/model/nam_edition.h"
#include "zumbralo/qor/flash/fw_frames.h"
#include "zumbralo/qor/flash/fw_midi_link.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo {

namespace {

constexpr std::size_t kChunkDataAt = 9;
constexpr std::size_t kShortestChunk = 10;

}  // namespace

std::optional<Bytes> FwReplyJoiner::add(std::span<const std::uint8_t> message) {
  if (message.size() < kShortestChunk || message.front() != 0xF0 || message.back() != 0xF7) return std::nullopt;
  // The bytes between F0 and F7 must all be nibbles, so the pairs below combine into one byte
  // without masking.
  if (!std::all_of(message.begin() + 1, message.end() - 1, [](std::uint8_t b) { return b < 0x10; })) {
    return std::nullopt;
  }
  const int count = message[3] * 16 + message[4];
  const int index = message[5] * 16 + message[6];
  Bytes data;
  const std::size_t end = message.size() - 1;
  // The nibbles 01 02 0A 03 give the bytes 12 A3. In a message of the shortest length, ten bytes,
  // the loop does not run and the data is empty.
  for (std::size_t at = kChunkDataAt; at + 1 < end; at += 2) {  // a nibble left over is dropped
    data.push_back(static_cast<std::uint8_t>(message[at] << 4 | message[at + 1]));
  }
  if (count < 2) return data;
  if (index == 0) {
    chunks_.clear();
    expected_ = count;
  } else if (count != expected_ || !chunks_.contains(index - 1)) {
    return std::nullopt;
  }
  chunks_[index] = std::move(data);
  if (static_cast<int>(chunks_.size()) < expected_) return std::nullopt;
  Bytes joined;
  for (int i = 0; i < expected_; ++i) {
    const Bytes& chunk = chunks_[i];
    joined.insert(joined.end(), chunk.begin(), chunk.end());
  }
  chunks_.clear();
  return joined;
}

QCoro::Task<std::optional<Bytes>> fwAskPedal(FwMidiLink& link, std::array<std::uint8_t, 2> request, Millis timeout) {
  const std::shared_ptr<Clock> clock = link.clock();  // outlives the link if it goes meanwhile
  Completer<std::optional<Bytes>> answer;
  auto joiner = std::make_shared<FwReplyJoiner>();
  // Listening starts before the request is sent, so a quick reply is not missed. A joined reply to
  // some other request is dropped and the wait goes on.
  Subscription listening = link.messages().listen([answer, joiner, request](const Bytes& message) mutable {
    if (answer.isCompleted()) return;
    std::optional<Bytes> data = joiner->add(message);
    if (data && data->size() >= 2 && (*data)[0] == request[0] && (*data)[1] == request[1]) {
      answer.complete(std::move(data));
    }
  });
  Timer limit(*clock);
  limit.start(timeout, [answer]() mutable { answer.complete(std::nullopt); });
  link.send(fwCommand(request));
  std::optional<Bytes> got = co_await answer;
  co_return got;
}

QCoro::Task<FwProbeResult> fwProbePedal(FwMidiLink& link) {
  const std::optional<Bytes> info = co_await fwAskPedal(link, {0x12, 0x2A}, kFwInfoWait);
  if (info) {
    try {
      const std::optional<QorInfo> parsed = parseQorInfo(*info);
      const std::string version = parsed->versionLabel();
      FwProbeQor qor{namEngineOf(parsed) ? "NAM" + version : version, qorAnnouncedFamily(parsed)};
      co_return FwProbeResult(std::move(qor));
    } catch (const FormatError&) {
      co_return FwProbeResult(FwProbeStock{});
    }
  }
  const std::optional<Bytes> normal = co_await fwAskPedal(link, {0x12, 0x10}, kFwNormalWait);
  if (normal) co_return FwProbeResult(FwProbeStock{});
  co_return FwProbeResult(FwProbeSilent{});
}

}  // namespace zumbralo
