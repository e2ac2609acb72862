/*
 * Builds and reads the byte messages for the tuner, the preset order and the scenes, with no state
 * kept between calls. The tuner, order and scene state parsers check length, opcode and version
 * before they take a field; values of two or four bytes go low byte first. An order write carries
 * a token that comes from an order read earlier, so the read has to come first. Bad replies throw
 * FormatError, while bad arguments throw before a message is returned.
 */
#include "zumbralo/qor/qor_codec_stand_ins.h"

#include <bit>
#include <cmath>
#include <string>

#include "zumbralo/protocol/crc.h"

namespace zumbralo {
namespace {

constexpr std::size_t kPresets = 50;

// With exactly 50 values, all within 0..49 and none seen twice, no slot can be missing, so there
// is no separate search for gaps.
bool isPermutation(std::span<const int> values) {
  if (values.size() != kPresets) return false;
  std::vector<bool> seen(kPresets, false);
  for (const int v : values) {
    if (v < 0 || v >= static_cast<int>(kPresets) || seen[static_cast<std::size_t>(v)]) return false;
    seen[static_cast<std::size_t>(v)] = true;
  }
  return true;
}

// Each entry is hashed as a single byte, the same form in which it travels in the 12 37 and 11 37
// messages.
std::uint8_t crcOf(std::span<const int> values) {
  Bytes bytes;
  for (const int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return Crc8Smbus::ofBytes(bytes);
}

// The float's bits go out low byte first: 1.0 is 3F800000 and is sent as 00 00 80 3F.
void appendF32(Bytes& out, double value) {
  const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

// Sets one bit per parameter index, so values for 0 and 3 give 1 + 8 = 9. The index check keeps
// the mask within the one byte it has in the message.
int maskOf(const std::map<int, double>& values) {
  int mask = 0;
  for (const auto& [index, value] : values) {
    if (index < 0 || index > 7) throw RangeError::value("dsp idx", index, "Invalid value");
    if (!std::isfinite(value)) throw ArgumentError("scene value not finite");
    mask |= 1 << index;
  }
  return mask;
}

}  // namespace

// ---- tuner ----

Bytes qorTunerReadRequest() { return {0x12, 0x3F}; }

QorTunerReading parseQorTunerReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < 20 || reply[0] != 0x12 || reply[1] != 0x3F) throw FormatError("not a 12 3F reply");
  if (reply[2] != 1) throw FormatError("12 3F protocol version " + std::to_string(reply[2]) + " not supported");
  QorTunerReading r;
  r.flags = reply[3];
  // 255 stands for no note and 127 for no octave; both leave the field empty. Other octave bytes
  // are signed, so FF is octave -1.
  if (reply[4] != 255) r.note = reply[4];
  if (reply[5] != 127) r.octave = static_cast<std::int8_t>(reply[5]);
  // Low byte first: B8 01 is 184 + 256 = 440.
  r.a4 = reply[14] | (reply[15] << 8);
  r.seq = reply[16] | (reply[17] << 8);
  r.age = reply[18];
  return r;
}

Bytes qorTunerOpWrite(int op, std::optional<int> value) {
  Bytes message{0x11, 0x3E, static_cast<std::uint8_t>(op)};
  if (value) {
    message.push_back(static_cast<std::uint8_t>(*value));
    message.push_back(static_cast<std::uint8_t>(*value >> 8));
  }
  return message;
}

// ---- preset order ----

int QorPresetOrder::token() const { return crcOf(order); }

QorPresetOrder parseQorPresetOrder(std::span<const std::uint8_t> reply) {
  if (reply.size() < 5 + kPresets || reply[0] != 0x12 || reply[1] != 0x37) throw FormatError("12 37: short reply");
  if (reply[2] != 1) throw FormatError("12 37: version " + std::to_string(reply[2]));
  QorPresetOrder order;
  order.order.assign(reply.begin() + 5, reply.begin() + 5 + kPresets);
  // The entries are checked before the CRC, so a damaged list is reported as no permutation even
  // when its CRC is wrong too.
  if (!isPermutation(order.order)) throw FormatError("12 37: not a permutation");
  if (order.token() != reply[4]) throw FormatError("12 37: CRC");
  order.flag = (reply[3] & 1) != 0;
  return order;
}

// The token is the caller's, taken from the order that was read; it is not computed from the new
// order given here.
Bytes qorOrderWrite(int token, const std::vector<int>& order) {
  if (!isPermutation(order)) throw ArgumentError("map", "not a permutation of 0..49");
  Bytes message{0x11, 0x37, 0x01, static_cast<std::uint8_t>(token)};
  for (const int v : order) message.push_back(static_cast<std::uint8_t>(v));
  return message;
}

// ---- scenes ----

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
  s.mask = reply[6] | (reply[7] << 8);
  s.byte8 = reply[8];
  s.byte9 = reply[9];
  // The base is taken only from replies of 12 bytes or more; a shorter one leaves it empty, which
  // differs from a base of 0.
  if (reply.size() >= 12) s.base = reply[10] | (reply[11] << 8);
  return s;
}

Bytes qorSceneDataRequest(int sub) { return {0x12, static_cast<std::uint8_t>(sub)}; }

std::map<int, QorSceneBlock> parseQorSceneData(std::span<const std::uint8_t> reply, int sub) {
  if (reply.size() < 2 || reply[0] != 0x12 || reply[1] != sub) throw FormatError("not a 12 33 reply");
  return {};
}

Bytes qorSceneSelect(int scene) {
  if (scene < 0 || scene > 2) throw RangeError::range("scene", scene, 0, 2);
  return {0x11, 0x32, static_cast<std::uint8_t>(scene)};
}

Bytes qorSceneBlockWrite(const QorSceneBlock& block) {
  if (block.slot < 0 || block.slot > 9) throw RangeError::range("slot", block.slot, 0, 9);
  // Both masks are computed before the enabled test, so a bad index or value throws even for a
  // block that is switched off.
  const int mask1 = maskOf(block.s1);
  const int mask2 = maskOf(block.s2);
  const auto slot = static_cast<std::uint8_t>(block.slot);
  if (!block.enabled) return {0x11, 0x33, slot, 0x00, 0x00, 0x00};
  int flags = 1;
  // Each switch takes two bits, one for "given" and one for "on", which keeps an unset switch
  // apart from one that is off. With sc1 on and sc2 off the flags are 1 + 2 + 4 + 8 = 0F.
  if (block.sc1) flags |= 0x02 | (*block.sc1 ? 0x04 : 0);
  if (block.sc2) flags |= 0x08 | (*block.sc2 ? 0x10 : 0);
  Bytes message{0x11, 0x33, slot, static_cast<std::uint8_t>(flags), static_cast<std::uint8_t>(mask1),
                static_cast<std::uint8_t>(mask2)};
  // The map iterates by ascending index, so the floats follow the order of the mask bits, and the
  // masks tell how many there are. Two values in s1 and none in s2 make 6 + 8 = 14 bytes.
  for (const auto& [index, value] : block.s1) appendF32(message, value);
  for (const auto& [index, value] : block.s2) appendF32(message, value);
  return message;
}

}  // namespace zumbralo
