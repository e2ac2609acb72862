/*
 * Builds the scene messages sent to the pedal and decodes its scene state reply. The functions
 * share no state, and arguments are checked before a message is built. For a block write, maskOf
 * validates each value map while forming its mask, and appendF32 then adds the values in the order
 * of the mask's bits.
 */
#include "zumbralo/qor/qor_scenes.h"

#include <bit>
#include <cmath>
#include <string>

namespace zumbralo {
namespace {

// Narrows to single precision and writes the low byte first: 1.0 is 0x3F800000 and goes out as 00
// 00 80 3F.
void appendF32(Bytes& out, double value) {
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

int maskOf(const std::map<int, double>& values) {
  int mask = 0;
  for (const auto& [index, value] : values) {
    // The index must be checked before the shift; 0..7 also keeps the mask within one byte.
    // Indices 0 and 3 give 0x09.
    if (index < 0 || index > 7) throw RangeError::value("dsp idx", index, "Invalid value");
    if (!std::isfinite(value)) throw ArgumentError("scene value not finite");
    mask |= 1 << index;
  }
  return mask;
}

}  // namespace

Bytes qorSceneStateRequest() { return {0x12, 0x32}; }

QorSceneState parseQorSceneState(std::span<const std::uint8_t> reply) {
  if (reply.size() < 10 || reply[0] != 0x12 || reply[1] != 0x32) throw FormatError("not a 12 32 reply");
  if (reply[2] != 1) {
    throw FormatError("12 32 protocol version " + std::to_string(reply[2]) + " not supported (this app knows 1)");
  }
  QorSceneState s;
  s.active = reply[3];
  s.flags = reply[4];
  s.blockCount = reply[5];
  // Low byte first: 05 02 reads as 0x0205, which is bits 0, 2 and 9.
  s.mask = reply[6] | (reply[7] << 8);
  s.byte8 = reply[8];
  s.byte9 = reply[9];
  // The base mask needs both its bytes, so an 11-byte reply leaves it empty.
  if (reply.size() >= 12) s.base = reply[10] | (reply[11] << 8);
  return s;
}

Bytes qorSceneDataRequest(std::uint8_t sub) { return {0x12, sub}; }

QorSceneBlocks parseQorSceneData(std::span<const std::uint8_t> reply, std::uint8_t sub) {
  if (reply.size() < 2 || reply[0] != 0x12 || reply[1] != sub) throw FormatError("not a 12 33 reply");
  return {};
}

Bytes qorSceneSelect(int scene) {
  if (scene < 0 || scene > 2) throw RangeError::range("scene", scene, 0, 2);
  return {0x11, 0x32, static_cast<std::uint8_t>(scene)};
}

Bytes qorSceneBlockWrite(const QorSceneBlock& block) {
  if (block.slot < 0 || block.slot > 9) throw RangeError::range("slot", block.slot, 0, 9);
  // Both masks are formed before the disabled case returns, so a bad index or value throws even
  // for a block not in use.
  const int mask1 = maskOf(block.s1);
  const int mask2 = maskOf(block.s2);
  const auto slot = static_cast<std::uint8_t>(block.slot);
  if (!block.enabled) return {0x11, 0x33, slot, 0x00, 0x00, 0x00};
  int flags = 1;
  // Each scene has two bits, one saying that it switches the block and one giving the state. Scene
  // 1 off and scene 2 on make 0x01 | 0x02 | 0x08 | 0x10 = 0x1B.
  if (block.sc1) flags |= 0x02 | (*block.sc1 ? 0x04 : 0);
  if (block.sc2) flags |= 0x08 | (*block.sc2 ? 0x10 : 0);
  Bytes message{0x11, 0x33, slot, static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(mask1),
                static_cast<std::uint8_t>(mask2)};
  // std::map iterates in ascending index order, so the values line up with the set mask bits from
  // the lowest up.
  for (const auto& [index, value] : block.s1) appendF32(message, value);
  for (const auto& [index, value] : block.s2) appendF32(message, value);
  return message;
}

}  // namespace zumbralo
