// What the pedal sends, classified: the accepted acknowledgement, the preset-modified and
// preset-saved notices, the terminator, any other well-formed frame (as its hex text) and text
// that is not a frame. `classifyInbound` turns a transport's raw packets into these messages,
// joining the chunks of multi-chunk replies on the way.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/runtime/stream.h"

namespace zumbralo {

class InboundMessage;
using InboundMessagePtr = std::shared_ptr<const InboundMessage>;

class InboundMessage {
 public:
  enum class Kind { ack, presetModified, presetSaved, terminator, dataFrame, malformedFrame };

  virtual ~InboundMessage() = default;
  virtual Kind kind() const = 0;

  // The message of one frame text, in any letter case. The four fixed frames give their shared
  // instances; a negative acknowledgement is a `DataFrame`.
  static InboundMessagePtr classify(std::string_view frameText);

 protected:
  InboundMessage() = default;
};

// The acknowledgement with status 0 (app message 14 08 00).
class AckMessage final : public InboundMessage {
 public:
  static const std::shared_ptr<const AckMessage>& instance();
  Kind kind() const override { return Kind::ack; }
};

// The current preset was changed on the pedal (app message 12 45 01).
class PresetModifiedMessage final : public InboundMessage {
 public:
  static const std::shared_ptr<const PresetModifiedMessage>& instance();
  Kind kind() const override { return Kind::presetModified; }
};

// The current preset was saved (app message 12 45 00).
class PresetSavedMessage final : public InboundMessage {
 public:
  static const std::shared_ptr<const PresetSavedMessage>& instance();
  Kind kind() const override { return Kind::presetSaved; }
};

// The fixed frame 8080F0030601050104000200000000F7.
class TerminatorMessage final : public InboundMessage {
 public:
  static const std::shared_ptr<const TerminatorMessage>& instance();
  Kind kind() const override { return Kind::terminator; }
};

// Any other well-formed frame: every reply, notice and push of the stock and custom firmware.
class DataFrame final : public InboundMessage {
 public:
  explicit DataFrame(std::string hexText) : hex(std::move(hexText)) {}
  Kind kind() const override { return Kind::dataFrame; }

  const std::string hex;  // upper case
};

class MalformedFrame final : public InboundMessage {
 public:
  Kind kind() const override { return Kind::malformedFrame; }
};

// Joins the chunks of multi-chunk replies. A reply is collected under its raw count nibbles
// and only in order: a chunk whose predecessor is missing is dropped, and a new chunk 0 starts
// the reply over. Nothing expires; an incomplete reply waits for its next chunk 0.
class MultiPacketReassembler {
 public:
  // The complete frame text that this packet finishes, or nothing while a reply is partial or
  // when the packet is dropped. A joined reply keeps the first chunk's CRC (not recomputed) and
  // carries count 1, index 0 and length 0, so readers take every payload nibble up to F7.
  // Throws `FormatError` for a packet too short to hold what is read of it.
  std::optional<std::string> addPacket(std::span<const std::uint8_t> packet);

 private:
  struct Response {
    std::map<int, Bytes> chunks;  // chunk index -> the whole raw packet
  };
  std::map<std::pair<std::uint8_t, std::uint8_t>, Response> partial_;
};

// The classified messages of a stream of raw packets (F0 … F7 without the "8080" prefix), one
// per frame the packets complete, in arrival order. Packets that are not frames are skipped.
// Each call has its own reassembler; cancelling the result cancels the packets, and the end of
// the packets ends the result.
Stream<InboundMessagePtr> classifyInbound(Stream<Bytes> packets);

}  // namespace zumbralo
