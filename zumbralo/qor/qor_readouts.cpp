#include "zumbralo/qor/qor_readouts.h"

namespace zumbralo {
namespace {

int u16At(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

std::uint32_t u32At(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// The opcode, length and version checks every readout parser starts with.
void checkReply(std::span<const std::uint8_t> reply, std::uint8_t op, std::size_t minimum, const std::string& name) {
  if (reply.size() < minimum || reply[0] != 0x12 || reply[1] != op) throw FormatError("not a " + name + " reply");
  if (reply[2] != 1) {
    throw FormatError(name + " protocol version " + std::to_string(reply[2]) + " not supported (this app knows 1)");
  }
}

}  // namespace

Bytes qorBatteryRequest() { return {0x12, 0x2D}; }

QorBattery parseQorBattery(std::span<const std::uint8_t> reply) {
  if (reply.size() < 12 || reply[0] != 0x12 || reply[1] != 0x2D) throw FormatError("not a 12 2D reply");
  if (reply[2] == 0) throw FormatError("12 2D protocol version 0 not supported");
  QorBattery b;
  b.version = reply[2];
  b.flags = reply[3];
  b.millivolts = u16At(reply, 4);
  b.charge = reply[6] <= 2 ? static_cast<QorCharge>(reply[6]) : QorCharge::unknown;
  b.level = reply[7];
  b.levelMax = reply[8];
  b.bars = reply[9];
  b.emptyMillivolts = u16At(reply, 10);
  return b;
}

Bytes qorDspLoadRequest() { return {0x12, 0x2B}; }

QorDspLoad parseQorDspLoad(std::span<const std::uint8_t> reply) {
  checkReply(reply, 0x2B, 26, "12 2B");
  QorDspLoad d;
  d.flags = reply[3];
  if (reply[4] != 255) d.percent = reply[4];
  d.counter = u32At(reply, 6);
  return d;
}

Bytes qorStompInfoRequest() { return {0x12, 0x2E}; }

QorStompInfo parseQorStompInfo(std::span<const std::uint8_t> reply) {
  checkReply(reply, 0x2E, 12, "12 2E");
  QorStompInfo s;
  s.mode = reply[3];
  s.status = reply[4];
  s.byte5 = reply[5];
  s.byte6 = reply[6];
  s.capacity = reply[7];
  s.fs1Mask = u16At(reply, 8);
  s.fs2Mask = u16At(reply, 10);
  return s;
}

Bytes qorStompFsWrite(int fs, int module, bool on) {
  if (fs < 0 || fs > 1) throw RangeError::range("fs", fs, 0, 1);
  if (module < 0 || module > 8) throw RangeError::range("module", module, 0, 8);
  return {0x11, 0x4D, static_cast<std::uint8_t>(fs), static_cast<std::uint8_t>(module),
          static_cast<std::uint8_t>(on ? 1 : 0)};
}

Bytes qorTapInfoRequest() { return {0x12, 0x2C}; }

QorTapInfo parseQorTapInfo(std::span<const std::uint8_t> reply) {
  checkReply(reply, 0x2C, 14, "12 2C");
  QorTapInfo t;
  t.flags = reply[3];
  t.bpm = u16At(reply, 4);
  t.delayMs = u16At(reply, 6);
  t.byte8 = reply[8];
  t.lastTapIntervals = reply[9];
  t.changeCount = u32At(reply, 10);
  return t;
}

Bytes buildQorTapInfoReply(const QorTapInfo& info) {
  Bytes reply{0x12, 0x2C, static_cast<std::uint8_t>(info.version), static_cast<std::uint8_t>(info.flags)};
  for (const int v : {info.bpm, info.delayMs}) {
    reply.push_back(static_cast<std::uint8_t>(v));
    reply.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  reply.push_back(static_cast<std::uint8_t>(info.byte8));
  reply.push_back(static_cast<std::uint8_t>(info.lastTapIntervals));
  for (int shift = 0; shift < 32; shift += 8) reply.push_back(static_cast<std::uint8_t>(info.changeCount >> shift));
  return reply;
}

Bytes qorTapWrite() { return {0x11, 0x2D}; }

Bytes qorTapSetBpmWrite(int bpm) {
  if (bpm < 40 || bpm > 260) throw RangeError::range("bpm", bpm, 40, 260);
  return {0x11, 0x2C, static_cast<std::uint8_t>(bpm), static_cast<std::uint8_t>(bpm >> 8)};
}

}  // namespace zumbralo
