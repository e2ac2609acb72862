/*
 * Builds the messages of a firmware upload and reads the answers to them. Each builder passes its
 * payload through fwWire, which adds the header and checksum and splits the bytes into nibbles.
 * FwFrameSequence calls the builders in upload order and keeps only its position in the image. In
 * the other direction, FwSysexAssembler cuts received bytes into messages, and fwDecodeReply
 * undoes the wire form and checks length and checksum.
 */
#include "zumbralo/qor/flash/fw_frames.h"

#include <algorithm>

#include "zumbralo/protocol/crc.h"

namespace zumbralo {

namespace {

constexpr std::uint8_t kSysexStart = 0xF0;
constexpr std::uint8_t kSysexEnd = 0xF7;
constexpr std::uint8_t kSectionBufferHead = 0x11;

// Appends the low 32 bits, lowest byte first: 300 becomes 2C 01 00 00.
void appendFrameU32(Bytes& out, std::uint64_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::optional<FwReply> parseFrame(std::span<const std::uint8_t> frame) {
  // The four header bytes must be there before the length byte is read; the length must then match
  // exactly, so both short and overlong frames are refused.
  if (frame.size() < 4) return std::nullopt;
  if (frame.size() != static_cast<std::size_t>(frame[3]) + 4) return std::nullopt;
  if (Crc8Smbus::ofBytes(frame.subspan(1)) != frame[0]) return std::nullopt;
  return FwReply{frame[1], frame[2], Bytes(frame.begin() + 4, frame.end())};
}

}  // namespace

Bytes fwWire(int kind, int seq, std::span<const std::uint8_t> payload) {
  Bytes frame;
  frame.reserve(payload.size() + 4);
  // Holds the checksum's place; it is computed over the rest once that is complete.
  frame.push_back(0);
  frame.push_back(static_cast<std::uint8_t>(kind));
  frame.push_back(static_cast<std::uint8_t>(seq));
  frame.push_back(static_cast<std::uint8_t>(payload.size()));
  frame.insert(frame.end(), payload.begin(), payload.end());
  frame[0] = Crc8Smbus::ofBytes(std::span<const std::uint8_t>(frame).subspan(1));
  Bytes wire;
  wire.reserve(2 * frame.size() + 2);
  wire.push_back(kSysexStart);
  for (const std::uint8_t b : frame) {
    // Split bytes stay below 0x10, so no frame byte can look like the start or end mark: F7
    // travels as 0F 07.
    wire.push_back(b >> 4);
    wire.push_back(b & 0x0F);
  }
  wire.push_back(kSysexEnd);
  return wire;
}

Bytes fwCommand(std::span<const std::uint8_t> payload) { return fwWire(kFwCommandKind, 0, payload); }

Bytes fwInitFrame() {
  const Bytes payload{0x11, 0x60};
  return fwCommand(payload);
}

Bytes fwCommitFrame() {
  const Bytes payload{0x11, 0x6E, 0x6E, 0x00};
  return fwCommand(payload);
}

// Rounds (length + 2) / 19 up: 2 for the two leading bytes and 18 for the rounding. A length of 17
// gives 37 / 19 = 1 frame, 18 gives 38 / 19 = 2.
std::size_t fwDataFrames(const FwSection& section) { return (section.length + 20) / kFwSliceBytes; }

Bytes fwAnnounceFrame(const FwSection& section) {
  Bytes payload{0x11, 0x61, section.type, 0x00, 0x00, 0x00};
  appendFrameU32(payload, fwDataFrames(section));
  appendFrameU32(payload, section.length + 2);
  return fwCommand(payload);
}

Bytes fwSectionEndFrame(const FwSection& section) {
  const Bytes payload{0x11, 0x6E, section.type, 0x00};
  return fwCommand(payload);
}

Bytes fwDataFrame(const FwImage& image, const FwSection& section, std::size_t j) {
  // The section buffer is 0x11, the type and the section's bytes; it is never built whole.
  const std::size_t bufferSize = section.length + 2;
  const std::size_t from = kFwSliceBytes * j;
  const std::size_t to = std::min(from + kFwSliceBytes, bufferSize);
  Bytes slice;
  slice.reserve(kFwSliceBytes);
  const auto data = image.sectionBytes(section);
  // Positions 0 and 1 are the two leading bytes, hence the shift by 2 into the section. With a
  // length of 18, frame 0 carries section bytes 0 to 16 and frame 1 only byte 17. A j past the
  // last frame gives an empty payload.
  for (std::size_t at = from; at < to; ++at) {
    if (at == 0) {
      slice.push_back(kSectionBufferHead);
    } else if (at == 1) {
      slice.push_back(section.type);
    } else {
      slice.push_back(data[at - 2]);
    }
  }
  return fwWire(kFwDataKind, static_cast<int>(j % 256), slice);
}

// Each call builds the frame of the current step and sets the step for the following call. The
// image is read anew each time, so it must not change during an upload.
std::optional<FwFrame> FwFrameSequence::next() {
  const auto& sections = image_->sections;
  switch (step_) {
    case Step::init:
      step_ = sections.empty() ? Step::commit : Step::announce;
      return FwFrame{fwInitFrame(), FwFrameKind::init, -1, true};
    case Step::announce: {
      const FwSection& s = sections[section_];
      step_ = Step::data;
      slice_ = 0;
      return FwFrame{fwAnnounceFrame(s), FwFrameKind::announce, static_cast<int>(section_), true};
    }
    case Step::data: {
      const FwSection& s = sections[section_];
      Bytes bytes = fwDataFrame(*image_, s, slice_);
      // Testing after the frame is built is enough, as fwDataFrames is at least 1 for any length.
      if (++slice_ >= fwDataFrames(s)) step_ = Step::sectionEnd;
      return FwFrame{std::move(bytes), FwFrameKind::data, static_cast<int>(section_), true};
    }
    case Step::sectionEnd: {
      const FwSection& s = sections[section_];
      // Taken before section_ moves on, so that the frame names the section it ends.
      const int index = static_cast<int>(section_);
      step_ = ++section_ < sections.size() ? Step::announce : Step::commit;
      return FwFrame{fwSectionEndFrame(s), FwFrameKind::sectionEnd, index, true};
    }
    case Step::commit:
      step_ = Step::over;
      return FwFrame{fwCommitFrame(), FwFrameKind::commit, -1, false};
    case Step::over:
      break;
  }
  return std::nullopt;
}

FwFrameSequence fwUploadFrames(const FwImage& image) { return FwFrameSequence(image); }

std::size_t fwFrameCount(const FwImage& image) {
  // Starts with init and commit; each section adds its announce and its end. One section of 18
  // bytes gives 2 + 2 + 2 = 6.
  std::size_t count = 2;
  for (const FwSection& s : image.sections) count += fwDataFrames(s) + 2;
  return count;
}

std::optional<FwReply> fwDecodeReply(std::span<const std::uint8_t> message) {
  if (message.size() < 4 || message.front() != kSysexStart || message.back() != kSysexEnd) return std::nullopt;
  const auto inner = message.subspan(1, message.size() - 2);
  const bool nibbles =
      inner.size() % 2 == 0 && std::all_of(inner.begin(), inner.end(), [](std::uint8_t b) { return b < 0x10; });
  // An unsplit reply may also happen to hold only bytes below 0x10, so the joined form counts only
  // if its length and checksum fit.
  if (nibbles) {
    Bytes joined;
    joined.reserve(inner.size() / 2);
    for (std::size_t i = 0; i < inner.size(); i += 2) joined.push_back(static_cast<std::uint8_t>(inner[i] << 4 | inner[i + 1]));
    if (auto reply = parseFrame(joined)) return reply;
  }
  return parseFrame(inner);
}

std::vector<Bytes> FwSysexAssembler::add(std::span<const std::uint8_t> chunk) {
  std::vector<Bytes> done;
  for (const std::uint8_t b : chunk) {
    // A new start mark drops an unfinished message and begins afresh.
    if (b == kSysexStart) {
      buffer_.clear();
      buffer_.push_back(b);
      inside_ = true;
    } else if (inside_) {
      buffer_.push_back(b);
      if (b == kSysexEnd) {
        done.push_back(buffer_);
        buffer_.clear();
        // Tested after the end mark, so a message whose end mark is the first byte over the cap is
        // still delivered.
        inside_ = false;
      } else if (buffer_.size() > kFwSysexCap) {
        buffer_.clear();
        inside_ = false;
      }
    }
  }
  return done;
}

}  // namespace zumbralo
