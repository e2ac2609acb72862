// The pedal's update-mode protocol: frames of a firmware upload, their wire form, the pedal's
// replies and the cutting of the received MIDI byte stream into whole SysEx messages.
//
// A frame is [CRC-8/SMBUS of the rest, kind, seq, payload length, payload…]; on the wire it is
// F0, every frame byte as two nibbles (high first), F7. Command frames have kind 01 and seq 00
// (the same bytes as a one-chunk message of the normal mode, so 12 2A, 12 10 and 11 6F reach a
// pedal in normal mode too); data frames have kind FF and the frame's index in its section,
// modulo 256. All functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/flash/fw_image.h"

namespace zumbralo {

enum class FwFrameKind { init, announce, data, sectionEnd, commit };

struct FwFrame {
  Bytes bytes;        // the SysEx message, F0 … F7
  FwFrameKind kind = FwFrameKind::init;
  int section = -1;   // index into the image's sections; -1 for init and commit
  bool expectsAck = true;  // every frame but the commit

  bool operator==(const FwFrame&) const = default;
};

inline constexpr int kFwCommandKind = 0x01;
inline constexpr int kFwDataKind = 0xFF;
// Bytes of the section buffer (0x11, the type, the section's bytes) per data frame.
inline constexpr std::size_t kFwSliceBytes = 19;
// The longest SysEx message a link keeps while it is being received.
inline constexpr std::size_t kFwSysexCap = 4096;

// The SysEx message of one frame: 2 × (payload length + 4) + 2 bytes. Kind, seq and the
// length byte keep their low 8 bits.
Bytes fwWire(int kind, int seq, std::span<const std::uint8_t> payload);
// A command frame (kind 01, seq 00) with this payload.
Bytes fwCommand(std::span<const std::uint8_t> payload);

Bytes fwInitFrame();    // 11 60
Bytes fwCommitFrame();  // 11 6E 6E 00
// 11 61 T 00 00 00, the data-frame count (u32 LE), the section's length + 2 (u32 LE).
Bytes fwAnnounceFrame(const FwSection& section);
// 11 6E T 00
Bytes fwSectionEndFrame(const FwSection& section);
// Slice j of the section's buffer, as frame kind FF with seq j mod 256.
Bytes fwDataFrame(const FwImage& image, const FwSection& section, std::size_t j);
// (length + 20) div 19: the 19-byte slices that cover the section's length + 2 bytes.
std::size_t fwDataFrames(const FwSection& section);

// The frames of a whole update, built one at a time as they are asked for: init; per section
// its announce, data frames and section end; the commit. The image must outlive the sequence.
class FwFrameSequence {
 public:
  explicit FwFrameSequence(const FwImage& image) : image_(&image) {}
  // The next frame, or none after the commit.
  std::optional<FwFrame> next();

 private:
  const FwImage* image_;
  enum class Step { init, announce, data, sectionEnd, commit, over };
  Step step_ = Step::init;
  std::size_t section_ = 0;
  std::size_t slice_ = 0;
};

FwFrameSequence fwUploadFrames(const FwImage& image);
// 2 + the sum over the sections of their data frames + 2: what fwUploadFrames yields.
std::size_t fwFrameCount(const FwImage& image);

struct FwReply {
  int kind = 0;     // byte 1 of the frame
  int seq = 0;      // byte 2
  Bytes payload;    // bytes 4 … end

  // The payload starts with 13 or 14.
  bool isAck() const { return !payload.empty() && (payload[0] == 0x13 || payload[0] == 0x14); }
  // Of an acknowledgement: payload byte 2 when there is one, else 0. 0 takes the frame; any
  // other value is the pedal's refusal code.
  int status() const { return payload.size() >= 3 ? payload[2] : 0; }

  bool operator==(const FwReply&) const = default;
};

// A whole SysEx message as a reply: nibble pairs joined first, the bytes as they stand when
// that gives no valid frame (a pedal may answer without splitting). None for anything else.
std::optional<FwReply> fwDecodeReply(std::span<const std::uint8_t> message);

// Cuts a MIDI byte stream into whole SysEx messages, carrying a partial one from chunk to chunk.
// A message that grows beyond the cap is dropped, and so is everything up to the next F0.
class FwSysexAssembler {
 public:
  // The messages (F0 … F7) this chunk completes, in order.
  std::vector<Bytes> add(std::span<const std::uint8_t> chunk);
  // Bytes held for the message being received (never more than the cap).
  std::size_t held() const { return buffer_.size(); }

 private:
  Bytes buffer_;
  bool inside_ = false;
};

}  // namespace zumbralo
