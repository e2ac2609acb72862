// Small WAV files made by the tests: samples in -1..1 written at any bit depth and format tag.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "zumbralo/protocol/bytes.h"

namespace zumbralo::fixtures {

// Writes the lowest `size` bytes of v, lowest first, and ignores the rest; the sign-extended
// 24-bit samples below rely on that.
inline void putLe(Bytes& out, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// `samples` holds frames x channels values, interleaved.
inline Bytes wavFile(const std::vector<double>& samples, std::uint32_t rate, int bits, int channels, int tag = 1) {
  Bytes data;
  for (const double s : samples) {
    switch (bits) {
      // 8-bit WAV samples are unsigned around 128: -1 becomes 1, 0 becomes 128 and 1 becomes 255.
      case 8: data.push_back(static_cast<std::uint8_t>(std::lround(s * 127) + 128)); break;
      case 16: putLe(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(s * 32767))), 2); break;
      case 24: putLe(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(s * 8388607))), 3); break;
      // Any other depth is written as four bytes per sample, which matches the header only for 32
      // bits. Tag 3 (IEEE float) changes the samples only here; at the depths above they stay
      // integers.
      default:
        if (tag == 3) {
          putLe(data, std::bit_cast<std::uint32_t>(static_cast<float>(s)), 4);
        } else {
          putLe(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::llround(s * 2147483647.0))), 4);
        }
    }
  }
  Bytes out{'R', 'I', 'F', 'F'};
  // The RIFF size counts what follows this field: 4 for WAVE, 24 for the fmt chunk and 8 for the
  // data head, then the samples.
  putLe(out, 36 + data.size(), 4);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLe(out, 16, 4);
  putLe(out, static_cast<std::uint16_t>(tag), 2);
  putLe(out, static_cast<std::uint16_t>(channels), 2);
  putLe(out, rate, 4);
  // Bytes per second: 48000 Hz, stereo, 24 bits gives 48000 x 2 x 3 = 288000.
  putLe(out, static_cast<std::uint64_t>(rate) * channels * (bits / 8), 4);
  putLe(out, static_cast<std::uint16_t>(channels * (bits / 8)), 2);
  putLe(out, static_cast<std::uint16_t>(bits), 2);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  putLe(out, data.size(), 4);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace zumbralo::fixtures
