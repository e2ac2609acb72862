// Stand-ins for the tuner (12 3F, 11 3E), preset-order (12 37, 11 37 01) and scene (12 32,
// 12 33, 11 32, 11 33) codecs, as far as the operations batch sends and reads them: the messages,
// the values with their fields, and parsers that check the reply's opcode, length and version.
// The scene data reader gives no blocks. The full codecs replace this file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

// ---- tuner ----

struct QorTunerReading {
  int version = 1;
  int flags = 0;
  std::optional<int> note;
  std::optional<int> octave;
  double cents = 0;
  double hz = 0;
  int a4 = 440;
  int seq = 0;
  int age = 0;

  bool operator==(const QorTunerReading&) const = default;
};

// [12 3F]
Bytes qorTunerReadRequest();
// Throws FormatError "not a 12 3F reply" or "12 3F protocol version <n> not supported".
QorTunerReading parseQorTunerReply(std::span<const std::uint8_t> reply);
// [11 3E op], followed by the value as u16 when given.
Bytes qorTunerOpWrite(int op, std::optional<int> value = std::nullopt);

// ---- preset order ----

struct QorPresetOrder {
  // Entry i is the stored slot shown at position i; a permutation of 0..49.
  std::vector<int> order;
  bool flag = false;

  // The CRC-8 of the order, which proves to the pedal that a write follows a read.
  int token() const;

  bool operator==(const QorPresetOrder&) const = default;
};

// Throws FormatError "12 37: short reply", "12 37: version <n>", "12 37: not a permutation" or
// "12 37: CRC".
QorPresetOrder parseQorPresetOrder(std::span<const std::uint8_t> reply);
// [11 37 01 token] + the 50 entries. Throws ArgumentError "map: not a permutation of 0..49".
Bytes qorOrderWrite(int token, const std::vector<int>& order);

// ---- scenes ----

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

struct QorSceneBlock {
  std::optional<bool> sc1;
  std::optional<bool> sc2;
  int slot = 0;
  bool enabled = false;
  std::uint32_t effectId = 0;
  bool stale = false;
  std::map<int, double> s1;
  std::map<int, double> s2;

  bool operator==(const QorSceneBlock&) const = default;
};

// [12 32]
Bytes qorSceneStateRequest();
// Throws FormatError "not a 12 32 reply" or "12 32 protocol version <n> not supported (this app
// knows 1)".
QorSceneState parseQorSceneState(std::span<const std::uint8_t> reply);
// [12 sub]
Bytes qorSceneDataRequest(int sub = 0x33);
// Throws FormatError "not a 12 33 reply" for a message of another opcode.
std::map<int, QorSceneBlock> parseQorSceneData(std::span<const std::uint8_t> reply, int sub = 0x33);
// [11 32 scene]. Throws RangeError for a scene outside 0..2.
Bytes qorSceneSelect(int scene);
// [11 33 slot flags mask1 mask2] + the values as f32, or [11 33 slot 00 00 00] for a block that
// is not enabled. Throws RangeError for a slot outside 0..9 or a parameter index outside 0..7,
// ArgumentError for a value that is not finite.
Bytes qorSceneBlockWrite(const QorSceneBlock& block);

}  // namespace zumbralo
