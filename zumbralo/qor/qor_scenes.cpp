#include "zumbralo/qor/qor_scenes.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

#include "zumbralo/protocol/crc.h"
#include "zumbralo/qor/qor_wire_numbers.h"

namespace zumbralo {
namespace {

using qorwire::appendF32;
using qorwire::appendU16;
using qorwire::appendU32;
using qorwire::f32At;
using qorwire::u16At;
using qorwire::u32At;

constexpr std::uint16_t kBlobMagic = 0x4353;  // "SC"
constexpr std::size_t kBlobHeader = 8;
constexpr std::size_t kBlockHead = 8;
constexpr int kSlots = 10;
constexpr int kParams = 8;
constexpr std::uint32_t kCapsScenes = 0x8000;

int maskOf(const std::map<int, double>& values) {
  int mask = 0;
  for (const auto& [index, value] : values) {
    if (index >= 0 && index < 31) mask |= 1 << index;
  }
  return mask;
}

// Bits 0..4 of a block's flags: in use, and each scene's on/off when it switches the block.
int onOffFlags(const QorSceneBlock& block) {
  int flags = block.enabled ? 1 : 0;
  if (block.sc1) flags |= 0x02 | (*block.sc1 ? 0x04 : 0);
  if (block.sc2) flags |= 0x08 | (*block.sc2 ? 0x10 : 0);
  return flags;
}

void readOnOff(QorSceneBlock& block, int flags) {
  block.enabled = (flags & 0x01) != 0;
  if ((flags & 0x02) != 0) block.sc1 = (flags & 0x04) != 0;
  if ((flags & 0x08) != 0) block.sc2 = (flags & 0x10) != 0;
}

// What neither the blob nor the block write can carry: a slot beyond the ten blocks, a
// parameter index beyond the mask byte, a value that is not a number.
void checkSendable(const QorSceneBlock& block) {
  if (block.slot < 0 || block.slot >= kSlots) throw RangeError::range("slot", block.slot, 0, kSlots - 1);
  for (const auto* values : {&block.s1, &block.s2}) {
    for (const auto& [index, value] : *values) {
      if (index < 0 || index >= kParams) throw RangeError::value("dsp idx", index, "Invalid value");
    }
  }
  for (const auto* values : {&block.s1, &block.s2}) {
    for (const auto& [index, value] : *values) {
      if (!std::isfinite(value)) throw ArgumentError("scene value not finite");
    }
  }
}

void appendValues(Bytes& out, const std::map<int, double>& values) {
  for (const auto& [index, value] : values) appendF32(out, value);
}

// Reads one f32 per set bit of the mask, bits 0..7 in order.
std::map<int, double> readValues(std::span<const std::uint8_t> bytes, std::size_t& at, int mask) {
  std::map<int, double> values;
  for (int bit = 0; bit < kParams; ++bit) {
    if ((mask & (1 << bit)) == 0) continue;
    values[bit] = f32At(bytes, at);
    at += 4;
  }
  return values;
}

int valueCount(int mask1, int mask2) {
  return std::popcount(static_cast<unsigned>(mask1)) + std::popcount(static_cast<unsigned>(mask2));
}

// Shortest text that reads back to the value, always with a decimal point or exponent.
std::string numberText(double value) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text = ec == std::errc() ? std::string(buf, end) : "?";
  if (text.find_first_of(".eainf") == std::string::npos) text += ".0";
  return text;
}

std::string mapText(const std::map<int, double>& values) {
  std::string text = "{";
  for (const auto& [index, value] : values) {
    if (text.size() > 1) text += ", ";
    text += std::to_string(index) + ": " + numberText(value);
  }
  return text + "}";
}

QorSceneBlocks readBlob(std::span<const std::uint8_t> blob) {
  QorSceneBlocks blocks;
  if (blob.size() < kBlobHeader || u16At(blob, 0) != kBlobMagic || (blob[2] != 1 && blob[2] != 2)) return blocks;
  const std::size_t total = u16At(blob, 4);
  if (total < kBlobHeader || total > kQorSceneBlobMaxBytes || total > blob.size()) return blocks;
  if (Crc16Modbus::ofBytes(blob.subspan(kBlobHeader, total - kBlobHeader)) != u16At(blob, 6)) return blocks;
  std::size_t at = kBlobHeader;
  for (int i = 0; i < blob[3]; ++i) {
    if (total - at < kBlockHead) break;
    const int mask1 = blob[at + 2];
    const int mask2 = blob[at + 3];
    if (at + kBlockHead + 4 * static_cast<std::size_t>(valueCount(mask1, mask2)) > total) break;
    QorSceneBlock block;
    block.slot = blob[at];
    readOnOff(block, blob[at + 1]);
    block.stale = (blob[at + 1] & 0x80) != 0;
    block.effectId = u32At(blob, at + 4);
    at += kBlockHead;
    block.s1 = readValues(blob, at, mask1);
    block.s2 = readValues(blob, at, mask2);
    // The first block of a slot wins; a slot beyond the ten blocks is skipped.
    if (block.slot < kSlots && !blocks.contains(block.slot)) blocks.set(block.slot, std::move(block));
  }
  return blocks;
}

}  // namespace

// ---- QorSceneBlock ----

QorSceneBlock QorSceneBlock::copyWith(std::optional<std::uint32_t> newEffectId, std::optional<bool> newEnabled,
                                      std::optional<std::map<int, double>> newS1,
                                      std::optional<std::map<int, double>> newS2,
                                      std::optional<bool> newStale) const {
  QorSceneBlock copy = *this;
  if (newEffectId) copy.effectId = *newEffectId;
  if (newEnabled) copy.enabled = *newEnabled;
  if (newS1) copy.s1 = std::move(*newS1);
  if (newS2) copy.s2 = std::move(*newS2);
  if (newStale) copy.stale = *newStale;
  return copy;
}

QorSceneBlock QorSceneBlock::withOnOff(int scene, std::optional<bool> on) const {
  QorSceneBlock copy = *this;
  if (scene == 1) copy.sc1 = on;
  if (scene == 2) copy.sc2 = on;
  return copy;
}

QorSceneBlock QorSceneBlock::withoutOnOff() const {
  QorSceneBlock copy = *this;
  copy.sc1.reset();
  copy.sc2.reset();
  return copy;
}

QorSceneBlock QorSceneBlock::withValue(int scene, int index, std::optional<double> value) const {
  QorSceneBlock copy = *this;
  std::map<int, double>& values = scene == 1 ? copy.s1 : copy.s2;
  if (value) {
    values[index] = *value;
  } else {
    values.erase(index);
  }
  return copy;
}

std::optional<double> QorSceneBlock::valueOf(int scene, int index) const {
  if (scene == 0) return std::nullopt;
  const std::map<int, double>& values = scene == 1 ? s1 : s2;
  const auto found = values.find(index);
  if (found == values.end()) return std::nullopt;
  return found->second;
}

int QorSceneBlock::maskS1() const { return maskOf(s1); }
int QorSceneBlock::maskS2() const { return maskOf(s2); }

std::string QorSceneBlock::toString() const {
  static constexpr const char* kNames[] = {"NR", "FX1", "DRV", "AMP", "IR", "EQ", "FX2", "DLY", "RVB", "CLONE"};
  std::string text = std::string("QorSceneBlock(") + kNames[std::clamp(slot, 0, kSlots - 1)] + ", on " +
                     (enabled ? "true" : "false") + ", s1 " + mapText(s1) + ", s2 " + mapText(s2);
  if (sc1) text += std::string(", SC1 ") + (*sc1 ? "ON" : "OFF");
  if (sc2) text += std::string(", SC2 ") + (*sc2 ? "ON" : "OFF");
  if (stale) text += ", stale";
  return text + ")";
}

// ---- scene state ----

Bytes qorSceneStateRequest() { return {0x12, 0x32}; }

QorSceneState parseQorSceneState(std::span<const std::uint8_t> reply) {
  if (reply.size() < 10 || reply[0] != 0x12 || reply[1] != 0x32) throw FormatError("not a 12 32 reply");
  if (reply[2] != 1) {
    throw FormatError("12 32 protocol version " + std::to_string(reply[2]) + " not supported (this app knows 1)");
  }
  QorSceneState state;
  state.version = reply[2];
  state.active = reply[3];
  state.flags = reply[4];
  state.blockCount = reply[5];
  state.mask = u16At(reply, 6);
  state.byte8 = reply[8];
  state.byte9 = reply[9];
  if (reply.size() >= 12) state.base = u16At(reply, 10);
  return state;
}

Bytes buildQorSceneStateReply(const QorSceneState& state) {
  Bytes reply{0x12,
              0x32,
              static_cast<std::uint8_t>(state.version),
              static_cast<std::uint8_t>(state.active),
              static_cast<std::uint8_t>(state.flags),
              static_cast<std::uint8_t>(state.blockCount)};
  appendU16(reply, static_cast<std::uint32_t>(state.mask));
  reply.push_back(static_cast<std::uint8_t>(state.byte8));
  reply.push_back(static_cast<std::uint8_t>(state.byte9));
  if (state.base) appendU16(reply, static_cast<std::uint32_t>(*state.base));
  return reply;
}

// ---- scene data and the blob ----

Bytes qorSceneDataRequest(std::uint8_t sub) { return {0x12, sub}; }

QorSceneBlocks parseQorSceneData(std::span<const std::uint8_t> reply, std::uint8_t sub) {
  if (reply.size() < 2 || reply[0] != 0x12 || reply[1] != sub) throw FormatError("not a 12 33 reply");
  return readBlob(reply.subspan(2));
}

Bytes buildQorSceneDataReply(std::span<const QorSceneBlock> blocks, std::uint8_t sub) {
  Bytes reply{0x12, sub};
  const Bytes blob = buildQorSceneBlob(blocks);
  reply.insert(reply.end(), blob.begin(), blob.end());
  return reply;
}

Bytes buildQorSceneBlob(std::span<const QorSceneBlock> blocks) {
  std::vector<const QorSceneBlock*> sorted;
  for (const QorSceneBlock& block : blocks) {
    checkSendable(block);
    sorted.push_back(&block);
  }
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const QorSceneBlock* a, const QorSceneBlock* b) { return a->slot < b->slot; });
  Bytes body;
  bool onOff = false;
  for (const QorSceneBlock* block : sorted) {
    onOff = onOff || block->sc1 || block->sc2;
    body.push_back(static_cast<std::uint8_t>(block->slot));
    body.push_back(static_cast<std::uint8_t>(onOffFlags(*block) | (block->stale ? 0x80 : 0)));
    body.push_back(static_cast<std::uint8_t>(block->maskS1()));
    body.push_back(static_cast<std::uint8_t>(block->maskS2()));
    appendU32(body, block->effectId);
    appendValues(body, block->s1);
    appendValues(body, block->s2);
  }
  const std::size_t total = kBlobHeader + body.size();
  // Every reader refuses a longer blob as a whole: writing one would lose all of the scenes.
  if (total > kQorSceneBlobMaxBytes) {
    throw RangeError::range("scene blob", static_cast<long long>(total), kBlobHeader, kQorSceneBlobMaxBytes);
  }
  Bytes blob;
  appendU16(blob, kBlobMagic);
  blob.push_back(onOff ? 2 : 1);
  blob.push_back(static_cast<std::uint8_t>(sorted.size()));
  appendU16(blob, static_cast<std::uint32_t>(total));
  appendU16(blob, Crc16Modbus::ofBytes(body));
  blob.insert(blob.end(), body.begin(), body.end());
  return blob;
}

Bytes buildQorSceneBlob(const QorSceneBlocks& blocks) {
  std::vector<QorSceneBlock> list;
  for (const auto& [slot, block] : blocks) list.push_back(block);
  return buildQorSceneBlob(list);
}

// ---- writes ----

Bytes qorSceneSelect(int scene) {
  if (scene < 0 || scene > 2) throw RangeError::range("scene", scene, 0, 2);
  return {0x11, 0x32, static_cast<std::uint8_t>(scene)};
}

Bytes qorSceneBlockWrite(const QorSceneBlock& block) {
  checkSendable(block);
  const auto slot = static_cast<std::uint8_t>(block.slot);
  if (!block.enabled) return {0x11, 0x33, slot, 0x00, 0x00, 0x00};
  Bytes write{0x11, 0x33, slot, static_cast<std::uint8_t>(onOffFlags(block) | 0x01),
              static_cast<std::uint8_t>(block.maskS1()), static_cast<std::uint8_t>(block.maskS2())};
  appendValues(write, block.s1);
  appendValues(write, block.s2);
  return write;
}

std::optional<QorSceneBlock> parseQorSceneBlockWrite(std::span<const std::uint8_t> message) {
  if (message.size() < 6 || message[0] != 0x11 || message[1] != 0x33 || message[2] >= kSlots) return std::nullopt;
  const int mask1 = message[4];
  const int mask2 = message[5];
  if (message.size() != 6 + 4 * static_cast<std::size_t>(valueCount(mask1, mask2))) return std::nullopt;
  QorSceneBlock block;
  block.slot = message[2];
  readOnOff(block, message[3]);
  std::size_t at = 6;
  block.s1 = readValues(message, at, mask1);
  block.s2 = readValues(message, at, mask2);
  return block;
}

bool qorSupportsScenes(const std::optional<QorInfo>& info) { return info && (info->caps & kCapsScenes) != 0; }

double qorSceneF32(double value) { return static_cast<float>(value); }

std::optional<int> qorSamePresetNext(int current, const std::function<bool(int scene)>& has) {
  static constexpr int kCycle[] = {1, 2, 0};
  const auto* at = std::find(std::begin(kCycle), std::end(kCycle), current);
  const std::size_t start = at == std::end(kCycle) ? 2 : static_cast<std::size_t>(at - std::begin(kCycle));
  for (std::size_t step = 1; step <= 3; ++step) {
    const int scene = kCycle[(start + step) % 3];
    if (scene != 0 && !has(scene)) continue;
    if (scene == current) return std::nullopt;
    return scene;
  }
  return std::nullopt;
}

}  // namespace zumbralo
