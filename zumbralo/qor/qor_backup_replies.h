// Stand-in for the backup codecs until backup and restore are built: where the virtual pedal
// finds the effect ids and footswitch masks inside a preset record, how a stored scene blob
// reads, and the replies with which it answers a backup's slot, stored-scene and Sound Snare
// reads. The backup protocol's own codecs replace this header.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/protocol/text.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo {

// ---- the preset record, as far as the virtual pedal reads or patches it ----

inline constexpr std::size_t kQorRecordBytes = 494;
// With the Ember Crate's state group.
inline constexpr std::size_t kQorRecordEcBytes = 506;
// The FS1 and FS2 masks, two u32, ending the 494-byte record.
inline constexpr std::size_t kQorRecordFsMasksAt = 486;
// The Ember Crate state group's 8 data bytes.
inline constexpr std::size_t kQorRecordEcDataAt = 498;

// The u32 effect id of a block 0..9.
inline constexpr std::size_t qorRecordEffectIdAt(int block) { return 118 + 4 * static_cast<std::size_t>(block); }

// ---- backup reads ----

// The slot read-back 12 38 (caps bit 200000).
inline bool qorSupportsBackupReadBack(const std::optional<QorInfo>& info) {
  return info && (info->caps & 0x200000) != 0;
}

// A stored scene blob read as the scene data of a 12 33 reply; a damaged blob holds no blocks.
inline QorSceneBlocks qorSceneBlocksOf(std::span<const std::uint8_t> blob) {
  Bytes reply{0x12, kQorSceneDataSub};
  reply.insert(reply.end(), blob.begin(), blob.end());
  return parseQorSceneData(reply);
}

inline constexpr std::size_t kQorSlotReadChunk = 460;

// [12 38 kind slot chunk status] + u16 length and the chunk's data: status 0 with data, 2 for a
// slot without data, 4 for a chunk past its end. Kind 1 IR, 0 clone.
inline Bytes buildQorSlotReadReply(QorKind kind, int slot, int chunk, const std::optional<Bytes>& data) {
  Bytes reply{0x12, 0x38, static_cast<std::uint8_t>(kind == QorKind::ir ? 1 : 0), static_cast<std::uint8_t>(slot),
              static_cast<std::uint8_t>(chunk)};
  const std::size_t from = kQorSlotReadChunk * static_cast<std::size_t>(std::max(chunk, 0));
  if (!data) {
    reply.insert(reply.end(), {0x02, 0x00, 0x00});
  } else if (from >= data->size()) {
    reply.insert(reply.end(), {0x04, 0x00, 0x00});
  } else {
    const std::size_t n = std::min(kQorSlotReadChunk, data->size() - from);
    reply.insert(reply.end(), {0x00, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
    reply.insert(reply.end(), data->begin() + static_cast<std::ptrdiff_t>(from),
                 data->begin() + static_cast<std::ptrdiff_t>(from + n));
  }
  return reply;
}

// [12 op preset] and the scene blob of the blocks (the empty blob without any). Op 34, or 35 on
// the Torvane 2.
inline Bytes buildQorStoredScenesReply(int preset, std::span<const QorSceneBlock> blocks, std::uint8_t op) {
  Bytes reply{0x12, op, static_cast<std::uint8_t>(preset)};
  const Bytes blob = buildQorSceneBlob(blocks);
  reply.insert(reply.end(), blob.begin(), blob.end());
  return reply;
}

inline constexpr std::size_t kQorSoundSnareCloneBytes = 2696;

// The 12 25 reply of one Ember Crate clone slot: [12 25][u32 0][u32 0F000000 + slot][63 name
// bytes][0] and the 2696 clone bytes, or a filler that no clone check accepts.
inline Bytes buildQorSoundSnareReply(int slot, std::string_view name, const std::optional<Bytes>& clone) {
  Bytes reply{0x12, 0x25, 0, 0, 0, 0};
  const Bytes id = QorProtocol::u32(0x0F000000u + static_cast<std::uint32_t>(slot));
  reply.insert(reply.end(), id.begin(), id.end());
  Bytes field = latin1BytesOf(name, 63);
  field.resize(64, 0);
  reply.insert(reply.end(), field.begin(), field.end());
  if (clone) {
    Bytes data = *clone;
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
