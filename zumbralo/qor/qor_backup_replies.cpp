/*
 * Builds the pedal's replies to backup reads and takes the stored scenes reply apart again. Slot
 * data is cut into numbered chunks, scenes travel as one blob behind a three-byte head, and a
 * Sound Snare clone has a fixed-size reply. Scene blobs are checked by the same parser as live
 * scene data, through qorSceneBlocksOf.
 */
#include "zumbralo/qor/qor_backup_replies.h"

#include <algorithm>
#include <cstdio>

#include "zumbralo/protocol/text.h"

namespace zumbralo {

// False as well when no pedal info is known.
bool qorSupportsBackupReadBack(const std::optional<QorInfo>& info) { return info && (info->caps & 0x200000) != 0; }

QorSceneBlocks qorSceneBlocksOf(std::span<const std::uint8_t> blob) {
  // Puts the head of a scene data reply before the bare blob, so parseQorSceneData can decode it
  // unchanged.
  Bytes reply{0x12, kQorSceneDataSub};
  reply.insert(reply.end(), blob.begin(), blob.end());
  return parseQorSceneData(reply);
}

Bytes buildQorSlotReadReply(QorKind kind, int slot, int chunk, const std::optional<Bytes>& data) {
  Bytes reply{0x12, 0x38, static_cast<std::uint8_t>(kind == QorKind::ir ? 1 : 0), static_cast<std::uint8_t>(slot),
              static_cast<std::uint8_t>(chunk)};
  // A negative chunk reads from the start of the data.
  const std::size_t from = kQorSlotReadChunk * static_cast<std::size_t>(std::max(chunk, 0));
  if (!data) {
    reply.insert(reply.end(), {0x02, 0x00, 0x00});
  } else if (from >= data->size()) {
    reply.insert(reply.end(), {0x04, 0x00, 0x00});
  } else {
    // Of 1000 bytes, chunk 2 starts at 920 and carries 80; chunk 3 would start at 1380 and gets
    // status 4. The length goes low byte first, so a full 460 is CC 01.
    const std::size_t n = std::min(kQorSlotReadChunk, data->size() - from);
    reply.insert(reply.end(), {0x00, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
    reply.insert(reply.end(), data->begin() + static_cast<std::ptrdiff_t>(from),
                 data->begin() + static_cast<std::ptrdiff_t>(from + n));
  }
  return reply;
}

Bytes buildQorStoredScenesReply(int preset, std::span<const QorSceneBlock> blocks, std::uint8_t op) {
  Bytes reply{0x12, op, static_cast<std::uint8_t>(preset)};
  const Bytes blob = buildQorSceneBlob(blocks);
  reply.insert(reply.end(), blob.begin(), blob.end());
  return reply;
}

std::optional<Bytes> parseQorStoredScenesReply(std::span<const std::uint8_t> reply, std::uint8_t op, int preset) {
  // The preset is compared as a byte, the form in which the builder writes it.
  if (reply.size() < 3 || reply[0] != 0x12 || reply[1] != op || reply[2] != static_cast<std::uint8_t>(preset)) {
    char text[48];
    std::snprintf(text, sizeof text, "not the 12 %02X reply asked for", op);
    throw FormatError(text);
  }
  const std::span<const std::uint8_t> blob = reply.subspan(3);
  // Decoding serves as a test here; the caller gets the blob's bytes as they arrived.
  if (qorSceneBlocksOf(blob).empty()) return std::nullopt;
  return Bytes(blob.begin(), blob.end());
}

Bytes buildQorSoundSnareReply(int slot, std::string_view name, const std::optional<Bytes>& clone) {
  Bytes reply{0x12, 0x25, 0, 0, 0, 0};
  const Bytes id = QorProtocol::u32(0x0F000000u + static_cast<std::uint32_t>(slot));
  reply.insert(reply.end(), id.begin(), id.end());
  Bytes field = latin1BytesOf(name, 63);
  // The name is limited to 63 bytes, so padding to 64 leaves a closing zero.
  field.resize(64, 0);
  reply.insert(reply.end(), field.begin(), field.end());
  if (clone) {
    Bytes data = *clone;
    // Pads or cuts the clone to the fixed size. The filler below has the same size, so the reply's
    // length does not tell whether a clone is there.
    data.resize(kQorSoundSnareCloneBytes, 0);
    reply.insert(reply.end(), data.begin(), data.end());
  } else {
    Bytes filler(kQorSoundSnareCloneBytes, 0);
    const std::uint8_t head[] = {0xF0, 0x32, 0x00, 0x20, 0x5D, 0x0E, 0x00, 0x00};
    std::copy(std::begin(head), std::end(head), filler.begin());
    reply.insert(reply.end(), filler.begin(), filler.end());
  }
  return reply;
}

}  // namespace zumbralo
