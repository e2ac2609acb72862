// Impulse responses for the pedals' User IR slots: 512 taps at 44.1 kHz, read from a WAV file,
// and the three stock messages of an IR slot (upload 11 21, rename 11 22, clear 11 23).
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo {

struct WavAudio {
  int sampleRate = 44100;
  std::vector<double> samples;  // mono, nominally -1..1; a NaN or infinite float sample reads as 0
};

struct WavIr {
  static constexpr int kTaps = 512;
  static constexpr int kRate = 44100;
  static constexpr std::int32_t kTapMax = 8388607;

  // Throws `FormatError`: "not a WAV file", "WAV has no data chunk", "unsupported WAV sample
  // rate: <rate> Hz", "unsupported WAV bit depth: <bits>". Reads at most `maxFrames` frames.
  static WavAudio parse(std::span<const std::uint8_t> bytes,
                        std::size_t maxFrames = std::numeric_limits<std::size_t>::max());
  // Exactly 512 taps in -8388607..8388607: mixed to mono, resampled to 44.1 kHz, cut or padded.
  static std::vector<std::int32_t> toDeviceSamples(std::span<const std::uint8_t> bytes);
};

struct IrUploadFrame {
  // 2122 bytes; `samples` must hold exactly 512 taps, else `ArgumentError` naming "samples".
  static Bytes buildBlob(const std::string& name, const std::vector<std::int32_t>& samples, int slotIndex);
  static Bytes buildRenameBlob(const std::string& name, int slotIndex);  // 22 bytes
  static Bytes buildClearBlob(int slotIndex);                             // 6 bytes
};

}  // namespace zumbralo
