// Stand-in for the custom firmware's readout codecs (battery 12 2D, DSP load 12 2B, stomp 12 2E,
// tap tempo 12 2C): the requests, the values as far as the operations batch and its tests use
// them, their parsers' checks of opcode, length and version, the tap-info reply builder, and the
// tap, tempo and footswitch-group writes. The full codec replaces this file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

enum class QorCharge { none, charging, full, unknown };

struct QorBattery {
  static constexpr int kNoLevel = 255;

  int version = 1;
  int flags = 0;
  int millivolts = 0;
  QorCharge charge = QorCharge::none;
  int level = kNoLevel;
  int levelMax = 0;
  int bars = 0;
  int emptyMillivolts = 0;

  bool operator==(const QorBattery&) const = default;
};

Bytes qorBatteryRequest();
// Throws FormatError "not a 12 2D reply" or "12 2D protocol version 0 not supported".
QorBattery parseQorBattery(std::span<const std::uint8_t> reply);

struct QorDspLoad {
  int version = 1;
  int flags = 0;
  std::optional<int> percent;
  std::uint32_t counter = 0;
  double m4 = 0;
  double cop = 0;
  double m4Max = 0;
  double copMax = 0;

  bool operator==(const QorDspLoad&) const = default;
};

Bytes qorDspLoadRequest();
// Throws FormatError "not a 12 2B reply" or "12 2B protocol version <n> not supported (this
// app knows 1)".
QorDspLoad parseQorDspLoad(std::span<const std::uint8_t> reply);

struct QorStompInfo {
  int version = 1;
  int mode = 0;
  int status = 0;
  int byte5 = 0;
  int byte6 = 0;
  int capacity = 0;
  int fs1Mask = 0;
  int fs2Mask = 0;

  bool operator==(const QorStompInfo&) const = default;
};

Bytes qorStompInfoRequest();
// Throws FormatError "not a 12 2E reply" or "12 2E protocol version <n> not supported (this
// app knows 1)".
QorStompInfo parseQorStompInfo(std::span<const std::uint8_t> reply);

// [11 4D fs module on]. Throws RangeError for `fs` outside 0..1 or `module` outside 0..8.
Bytes qorStompFsWrite(int fs, int module, bool on);

struct QorTapInfo {
  int version = 1;
  int flags = 0;
  int bpm = 0;
  int delayMs = 0;
  int byte8 = 0;
  int lastTapIntervals = 0;
  std::uint32_t changeCount = 0;
  std::optional<int> scope;
  std::optional<int> division;
  std::optional<int> byte16;
  std::optional<int> presetBpm;
  std::optional<int> syncNote;
  std::optional<int> syncFlags;

  bool operator==(const QorTapInfo&) const = default;
};

Bytes qorTapInfoRequest();
// Throws FormatError "not a 12 2C reply" or "12 2C protocol version <n> not supported (this
// app knows 1)". Reads the 14-byte form.
QorTapInfo parseQorTapInfo(std::span<const std::uint8_t> reply);
// The 14-byte form.
Bytes buildQorTapInfoReply(const QorTapInfo& info);

// [11 2D]: one tap on the pedal.
Bytes qorTapWrite();
// [11 2C lo hi]. Throws RangeError "bpm: <n> is outside 40..260".
Bytes qorTapSetBpmWrite(int bpm);

}  // namespace zumbralo
