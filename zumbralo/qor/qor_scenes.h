// Scenes on a custom-firmware pedal: per preset, two scenes besides the base, each changing some
// parameters of a block and (with scene on/off) switching blocks. The scene state 12 32, the
// scene data 12 33 (and the stored-scene subcodes) with the scene blob they carry, the scene
// select 11 32 and the scene block write 11 33. The blob is the one binary form of a preset's
// scene blocks: replies, slot writes, backups and the virtual pedal all carry it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/model/ordered_map.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_info.h"

namespace zumbralo {

// The scene data of one block.
struct QorSceneBlock {
  // The block's on/off in scene 1 and 2; none when that scene does not switch it.
  std::optional<bool> sc1{};
  std::optional<bool> sc2{};
  // 0 NR, 1 FX1, 2 DRV, 3 AMP, 4 IR, 5 EQ, 6 FX2, 7 DLY, 8 RVB, 9 Clone.
  int slot = 0;
  bool enabled = false;
  // The effect the values belong to.
  std::uint32_t effectId = 0;
  // The values no longer match the block's effect.
  bool stale = false;
  // Values by parameter index 0..7.
  std::map<int, double> s1{};
  std::map<int, double> s2{};

  // A copy with the given fields replaced; slot and on/off stay.
  QorSceneBlock copyWith(std::optional<std::uint32_t> effectId = std::nullopt, std::optional<bool> enabled = std::nullopt,
                         std::optional<std::map<int, double>> s1 = std::nullopt,
                         std::optional<std::map<int, double>> s2 = std::nullopt,
                         std::optional<bool> stale = std::nullopt) const;
  // Scene 1 or 2 switches the block (on or off) or no longer does (none); other scenes change
  // nothing.
  QorSceneBlock withOnOff(int scene, std::optional<bool> on) const;
  QorSceneBlock withoutOnOff() const;
  // The value of a parameter in scene 1 (else 2) set, or removed with none.
  QorSceneBlock withValue(int scene, int index, std::optional<double> value) const;
  // None for the base scene (0).
  std::optional<double> valueOf(int scene, int index) const;

  bool hasS1() const { return !s1.empty(); }
  bool hasS2() const { return !s2.empty(); }
  bool hasValues() const { return hasS1() || hasS2(); }
  bool hasAny() const { return hasValues() || sc1.has_value() || sc2.has_value(); }
  // Bit i set for each parameter index i present.
  int maskS1() const;
  int maskS2() const;

  // "QorSceneBlock(DLY, on true, s1 {0: 0.5}, s2 {}, SC1 ON, stale)"
  std::string toString() const;

  bool operator==(const QorSceneBlock&) const = default;
};

// The 12 32 reply.
struct QorSceneState {
  int version = 1;
  // 0 base, 1, 2.
  int active = 0;
  int flags = 0;
  int blockCount = 0;
  // Bit n for each block n whose scene data is not stale.
  int mask = 0;
  int byte8 = 0;
  int byte9 = 0;
  // The base scene's block on/off mask (with scene on/off).
  std::optional<int> base;

  bool operator==(const QorSceneState&) const = default;
};

using QorSceneBlocks = OrderedMap<int, QorSceneBlock>;

inline constexpr std::uint8_t kQorSceneDataSub = 0x33;
inline constexpr std::size_t kQorSceneBlobMaxBytes = 616;

Bytes qorSceneStateRequest();
// Throws FormatError "not a 12 32 reply" or "12 32 protocol version <n> not supported (this app
// knows 1)".
QorSceneState parseQorSceneState(std::span<const std::uint8_t> reply);
// 12 bytes with a base mask, else 10.
Bytes buildQorSceneStateReply(const QorSceneState& state);

// [12 sub]; 33 reads the current preset's scenes (36 on the Torvane 2; 34 and 35 stored ones).
Bytes qorSceneDataRequest(std::uint8_t sub = kQorSceneDataSub);
// The blocks of the blob after [12 sub], by slot in blob order. Throws FormatError "not a 12 33
// reply" for another message; a damaged or foreign blob reads as no blocks, and a cut block
// list keeps the blocks before the damage.
QorSceneBlocks parseQorSceneData(std::span<const std::uint8_t> reply, std::uint8_t sub = kQorSceneDataSub);
Bytes buildQorSceneDataReply(std::span<const QorSceneBlock> blocks, std::uint8_t sub = kQorSceneDataSub);

// The blob of the blocks, in ascending slot order. Throws RangeError "slot" for a slot outside
// 0..9 and "dsp idx" for a parameter index outside 0..7, ArgumentError "scene value not finite",
// and RangeError "scene blob" when the blob would exceed the 616 bytes every reader accepts.
Bytes buildQorSceneBlob(std::span<const QorSceneBlock> blocks);
Bytes buildQorSceneBlob(const QorSceneBlocks& blocks);

// [11 32 scene]. Throws RangeError "scene: <n> is outside 0..2".
Bytes qorSceneSelect(int scene);
// [11 33 slot flags mask1 mask2] and the values, or [11 33 slot 00 00 00] for a block not in
// use. Throws the blob builder's errors for slot, index and value.
Bytes qorSceneBlockWrite(const QorSceneBlock& block);
// The virtual pedal's reader of 11 33; nothing for anything malformed.
std::optional<QorSceneBlock> parseQorSceneBlockWrite(std::span<const std::uint8_t> message);

bool qorSupportsScenes(const std::optional<QorInfo>& info);
// The value as the pedal stores it: rounded to the nearest single-precision float.
double qorSceneF32(double value);
// The scene that selecting the same preset again moves to, from `current` in the cycle
// 1 → 2 → base → 1, skipping scenes that `has` says do not exist; none when that is `current`.
std::optional<int> qorSamePresetNext(int current, const std::function<bool(int scene)>& has);

}  // namespace zumbralo
