// A converted amp clone as the pedal plays it: a fixed high-pass biquad, a 128-tap filter A, a
// four-gain saturator and filter B, with the clone's measured level; and the clone file ".clo"
// that holds it. The same file, with filter B cut to 512 taps, is the payload of a clone slot
// upload. The application writes clone files and never reads them back.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"
#include "zumbralo/protocol/clo_dsp/clone_model.h"

namespace zumbralo {

// A 40 Hz high-pass at 48 kHz, Q about 0.708, as b0, b1, b2, a1, a2 (a0 = 1); each is exactly a
// 32-bit float value. Every clone carries it and the level measurement runs through it.
inline constexpr std::array<double, 5> kCloBiquad = clo_dsp::cloHighPass;

struct CloProfile {
  static constexpr int kArrayATaps = 128;
  static constexpr int kArrayBTaps = 2048;

  CloLevelProbe levelProbe{};
  // What the level step did; none straight from the conversion.
  std::optional<std::string> levelNote{};
  std::array<double, 5> biquad = kCloBiquad;
  // The saturator's four gains.
  std::vector<double> gains{};
  std::vector<float> arrayA{};
  std::vector<float> arrayB{};

  bool operator==(const CloProfile&) const = default;
};

struct CloCodec {
  // The file's fixed part before filter B; filter B's taps follow, 4 bytes each.
  static constexpr int kHeaderBytes = 648;
  // The taps of filter B in a slot upload.
  static constexpr int kSlotArrayBTaps = 512;

  // The clone file with the first `arrayBTaps` taps of filter B (a shorter list is padded with
  // zeros), 648 + 4 * arrayBTaps bytes. Fields are little-endian but the CRC-16/MODBUS of bytes
  // 12 to the end, which is stored at 8 high byte first. `arrayBTaps` below zero counts as none.
  static Bytes encode(const CloProfile& profile, int arrayBTaps = CloProfile::kArrayBTaps);
};

}  // namespace zumbralo
