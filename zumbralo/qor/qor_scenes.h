// Stand-in for the scene codecs, as far as the operations batch uses them: the scene state 12 32
// and its parser, the scene data read 12 33 (whose parser checks the reply's opcode and gives no
// blocks), the scene select 11 32 and the scene block write 11 33. The full codecs replace this
// file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>

#include "zumbralo/model/ordered_map.h"
#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct QorSceneBlock {
  std::optional<bool> sc1;
  std::optional<bool> sc2;
  // 0 NR, 1 FX1, 2 DRV, 3 AMP, 4 IR, 5 EQ, 6 FX2, 7 DLY, 8 RVB, 9 Clone.
  int slot = 0;
  bool enabled = false;
  std::uint32_t effectId = 0;
  bool stale = false;
  // Values by parameter index 0..7.
  std::map<int, double> s1;
  std::map<int, double> s2;

  bool operator==(const QorSceneBlock&) const = default;
};

struct QorSceneState {
  int version = 1;
  int active = 0;
  int flags = 0;
  int blockCount = 0;
  int mask = 0;
  int byte8 = 0;
  int byte9 = 0;
  std::optional<int> base;

  bool operator==(const QorSceneState&) const = default;
};

using QorSceneBlocks = OrderedMap<int, QorSceneBlock>;

inline constexpr std::uint8_t kQorSceneDataSub = 0x33;

// [12 32]
Bytes qorSceneStateRequest();
// Throws FormatError "not a 12 32 reply" or "12 32 protocol version <n> not supported (this app
// knows 1)".
QorSceneState parseQorSceneState(std::span<const std::uint8_t> reply);
// [12 sub]
Bytes qorSceneDataRequest(std::uint8_t sub = kQorSceneDataSub);
// Throws FormatError "not a 12 33 reply" for a message of another opcode.
QorSceneBlocks parseQorSceneData(std::span<const std::uint8_t> reply, std::uint8_t sub = kQorSceneDataSub);
// [11 32 scene]. Throws RangeError for a scene outside 0..2.
Bytes qorSceneSelect(int scene);
// [11 33 slot flags mask1 mask2] + the values as f32, or [11 33 slot 00 00 00] for a block that
// is not enabled. Throws RangeError for a slot outside 0..9 or a parameter index outside 0..7,
// ArgumentError for a value that is not finite.
Bytes qorSceneBlockWrite(const QorSceneBlock& block);

}  // namespace zumbralo
