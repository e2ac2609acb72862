// The replies with which a pedal answers a backup's reads, byte by byte: a user IR or clone slot
// read chunk by chunk (12 38), the stored scenes of a preset (12 34, 12 35 on the Torvane 2) and the
// Sound Snare clone read (12 25). The virtual pedal answers with these builders and the backup
// reads take the replies apart with the readers beside them, so both share one definition.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/qor_info.h"
#include "zumbralo/qor/qor_scenes.h"

namespace zumbralo {

// The slot read-back 12 38 (caps bit 200000).
bool qorSupportsBackupReadBack(const std::optional<QorInfo>& info);

// A stored scene blob read as the scene data of a 12 33 reply; a damaged blob holds no blocks.
QorSceneBlocks qorSceneBlocksOf(std::span<const std::uint8_t> blob);

inline constexpr std::size_t kQorSlotReadChunk = 460;
inline constexpr std::size_t kQorSoundSnareCloneBytes = 2696;

// [12 38 kind slot chunk status] + u16 length and the chunk's data: status 0 with data, 2 for a
// slot without data, 4 for a chunk past its end. Kind 1 IR, 0 clone.
Bytes buildQorSlotReadReply(QorKind kind, int slot, int chunk, const std::optional<Bytes>& data);

// [12 op preset] and the scene blob of the blocks (the empty blob without any). Op 34, or 35 on
// the Torvane 2.
Bytes buildQorStoredScenesReply(int preset, std::span<const QorSceneBlock> blocks, std::uint8_t op);
// The stored scene blob of a 12 34 (12 35) reply for `preset`, or none when it holds no scene
// block; a reply for another read is the FormatError "not the 12 <op> reply asked for".
std::optional<Bytes> parseQorStoredScenesReply(std::span<const std::uint8_t> reply, std::uint8_t op, int preset);

// The 12 25 reply of one Ember Crate clone slot: [12 25][u32 0][u32 0F000000 + slot][63 name
// bytes][0] and the 2696 clone bytes, or a filler that no clone check accepts.
Bytes buildQorSoundSnareReply(int slot, std::string_view name, const std::optional<Bytes>& clone);

}  // namespace zumbralo
