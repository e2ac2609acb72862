/*
 * Turns raw packets into classified messages. Each packet of a stream is screened and handed to
 * that stream's own reassembler; once a frame is complete, its upper-case hex text is classified
 * as a shared fixed message, a data frame or a malformed one. A single packet keeps its content
 * behind "8080", while the chunks of a longer reply are gathered in order and rewritten as one
 * frame. The reassembler keeps state between packets, so they must reach it in arrival order.
 */
#include "zumbralo/device/inbound_message.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "zumbralo/protocol/text.h"

namespace zumbralo {
namespace {

// Compared as whole texts, CRC included, so an acknowledgement with another status becomes a
// DataFrame. These must stay upper case, because classify raises its input before comparing.
constexpr std::string_view kAckText = "8080F00B02000100000003010400080000F7";
constexpr std::string_view kPresetModifiedText = "8080F0070A000100000003010204050001F7";
constexpr std::string_view kPresetSavedText = "8080F0070D000100000003010204050000F7";
constexpr std::string_view kTerminatorText = "8080F0030601050104000200000000F7";

// Positions in a raw packet: F0, CRC nibbles, count nibbles, index nibbles, length nibbles,
// payload nibbles, end byte.
constexpr std::size_t kCrcAt = 1;
constexpr std::size_t kCountAt = 3;
constexpr std::size_t kIndexAt = 5;
constexpr std::size_t kPayloadAt = 9;

void appendHex(std::string& out, std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0x0F]);
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(2 * bytes.size());
  for (std::uint8_t b : bytes) appendHex(out, b);
  return out;
}

// One frame text from the chunks 0..n−1 of a reply.
std::string joinChunks(const std::map<int, Bytes>& chunks) {
  // The map holds chunk 0 here, and addPacket stored no packet under 10 bytes, so the payload
  // length below cannot wrap under zero; a 10-byte chunk adds nothing.
  const Bytes& first = chunks.begin()->second;
  std::string text = "8080F0";
  appendHex(text, first[kCrcAt]);
  appendHex(text, first[kCrcAt + 1]);
  text += "000100000000";  // count 1, index 0, length 0
  for (const auto& [index, packet] : chunks) {
    text += hexOf(std::span(packet).subspan(kPayloadAt, packet.size() - 1 - kPayloadAt));
  }
  text += "F7";
  return text;
}

}  // namespace

const std::shared_ptr<const AckMessage>& AckMessage::instance() {
  static const auto one = std::make_shared<const AckMessage>();
  return one;
}

const std::shared_ptr<const PresetModifiedMessage>& PresetModifiedMessage::instance() {
  static const auto one = std::make_shared<const PresetModifiedMessage>();
  return one;
}

const std::shared_ptr<const PresetSavedMessage>& PresetSavedMessage::instance() {
  static const auto one = std::make_shared<const PresetSavedMessage>();
  return one;
}

const std::shared_ptr<const TerminatorMessage>& TerminatorMessage::instance() {
  static const auto one = std::make_shared<const TerminatorMessage>();
  return one;
}

InboundMessagePtr InboundMessage::classify(std::string_view frameText) {
  std::string text = asciiUpper(frameText);

  if (text == kAckText) return AckMessage::instance();
  if (text == kPresetModifiedText) return PresetModifiedMessage::instance();
  if (text == kPresetSavedText) return PresetSavedMessage::instance();
  if (text == kTerminatorText) return TerminatorMessage::instance();
  // Decided by prefix, end byte and length alone; the shortest text that passes is "8080F0F7".
  if (text.size() >= 8 && text.starts_with("8080F0") && text.ends_with("F7")) {
    return std::make_shared<const DataFrame>(std::move(text));
  }
  return std::make_shared<const MalformedFrame>();
}

std::optional<std::string> MultiPacketReassembler::addPacket(std::span<const std::uint8_t> packet) {
  if (packet.size() < kIndexAt + 2) throw FormatError("inbound packet: too short");
  // High nibble first: the bytes 01 02 give 18.
  const int count = (packet[kCountAt] << 4) | packet[kCountAt + 1];
  const int index = (packet[kIndexAt] << 4) | packet[kIndexAt + 1];

  if (count <= 1) return "8080" + hexOf(packet);
  if (index >= count) return std::nullopt;
  // A chunk is joined by its payload nibbles between position 9 and its end byte.
  if (packet.size() < kPayloadAt + 1) throw FormatError("inbound packet: chunk too short");

  // Replies with the same count share one slot, so a chunk 0 of either discards what the other had
  // gathered.
  const std::pair key{packet[kCountAt], packet[kCountAt + 1]};
  auto found = partial_.find(key);
  if (index == 0) {
    found = partial_.insert_or_assign(key, Response{}).first;
  } else if (found == partial_.end() || !found->second.chunks.contains(index - 1)) {
    return std::nullopt;
  }
  auto& chunks = found->second.chunks;
  // A repeated chunk overwrites its own entry and does not raise the size: with count 3, the
  // indices 0, 1, 1, 2 complete at the 2.
  chunks[index] = Bytes(packet.begin(), packet.end());

  // Chunks are only ever stored after their predecessor, so the indices held are 0..size−1.
  if (static_cast<int>(chunks.size()) < count) return std::nullopt;
  std::string text = joinChunks(chunks);
  // Erased after joining, which reads the chunks by reference. A late repeat of the last chunk
  // then finds no predecessor and is dropped.
  partial_.erase(found);
  return text;
}

Stream<InboundMessagePtr> classifyInbound(Stream<Bytes> packets) {
  // Shared with the callback, so partial replies survive from one packet to the next.
  auto reassembler = std::make_shared<MultiPacketReassembler>();
  return packets.transform<InboundMessagePtr>(
      [reassembler](const Bytes& packet, const std::function<void(const InboundMessagePtr&)>& push) {
        // The size test comes first, so an empty packet is never indexed.
        if (packet.size() < 7 || packet[0] != 0xF0) return;
        std::optional<std::string> frame;
        try {
          frame = reassembler->addPacket(packet);
        } catch (const std::exception&) {
          return;  // a damaged packet must not stop the stream
        }
        if (frame) push(InboundMessage::classify(*frame));
      });
}

}  // namespace zumbralo
