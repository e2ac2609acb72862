// WAV files the user picks for a User IR slot: the reader refuses them with a sentence, or the
// taps are exactly 512 values in the pedal's 24-bit range, whatever the chunk sizes claim.
#include <cstdint>
#include <span>

#include "zumbralo/model/impulse_response.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zumbralo;
  const std::span<const std::uint8_t> file(data, size);
  try {
    const WavAudio audio = WavIr::parse(file);
    if (audio.sampleRate < 8000 || audio.sampleRate > 192000) __builtin_trap();
    const auto taps = WavIr::toDeviceSamples(file);
    if (taps.size() != 512) __builtin_trap();
    for (const std::int32_t tap : taps) {
      if (tap < -8388607 || tap > 8388607) __builtin_trap();
    }
    if (IrUploadFrame::buildBlob("fuzz", taps, 0).size() != 2122) __builtin_trap();
  } catch (const FormatError&) {
  }
  return 0;
}
