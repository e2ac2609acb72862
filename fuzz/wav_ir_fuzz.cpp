// WAV files the user picks for a User IR slot: the reader refuses them with a sentence, or the
// taps are exactly 512 values in the pedal's 24-bit range, whatever the chunk sizes claim; every
// sample read is a finite number, and at 44.1 kHz each tap is its sample scaled and rounded.
//
// An input that starts with "RIFF" is a whole file. Any other input is the samples of a file
// with a valid header, so that the fuzzing reaches every sample value (NaN and infinite floats
// included) rather than the header checks: byte 0 picks the format (& 7: 8, 16, 24 or 32-bit
// integers, 32-bit integers under format tag 0xFFFE, or floats) and with bit 3 puts an odd-sized
// chunk before "fmt "; byte 1 & 3 is the channel count less one; byte 2 & 7 picks the rate; the
// rest is the data chunk's body.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/support/fuzz_support.h"
#include "zumbralo/model/impulse_response.h"

using namespace zumbralo;
using fuzz::require;

namespace {

struct Format {
  int bits;
  int tag;
};
constexpr std::array<Format, 8> kFormats = {{{8, 1}, {16, 1}, {24, 1}, {32, 1}, {32, 0xFFFE}, {32, 3}, {32, 3}, {32, 3}}};
constexpr std::array<std::uint32_t, 8> kRates = {44100, 48000, 22050, 8000, 96000, 192000, 44100, 11025};

void putLe(Bytes& out, std::uint64_t v, int size) {
  for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// One sample as the file format defines it, written apart from the reader: a float that is no
// number is silence.
double sampleOf(const std::uint8_t* p, Format f) {
  std::uint32_t u = 0;
  for (int i = 0; i < f.bits / 8; ++i) u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  switch (f.bits) {
    case 8: return (static_cast<double>(u) - 128) / 128;
    case 16: return static_cast<std::int16_t>(u) / 32768.0;
    case 24: return (static_cast<double>(u) - (u >= 0x800000 ? 16777216.0 : 0.0)) / 8388608;
    default: {
      if (f.tag != 3) return static_cast<std::int32_t>(u) / 2147483648.0;
      const float v = std::bit_cast<float>(u);
      return std::isfinite(v) ? v : 0.0;
    }
  }
}

std::int32_t tapOf(double x) {
  return static_cast<std::int32_t>(std::clamp(std::round(x * WavIr::kTapMax), -8388607.0, 8388607.0));
}

// What holds of any file the reader takes.
void checkRead(std::span<const std::uint8_t> file, const WavAudio& audio) {
  require(audio.sampleRate >= 8000 && audio.sampleRate <= 192000, "a sample rate outside 8000..192000 was taken");
  for (const double s : audio.samples) require(std::isfinite(s), "a sample is not a finite number");
  const auto taps = WavIr::toDeviceSamples(file);
  require(taps.size() == 512, "not 512 taps");
  for (const std::int32_t tap : taps) require(tap >= -8388607 && tap <= 8388607, "a tap outside the 24-bit range");
  if (audio.sampleRate == WavIr::kRate) {
    for (std::size_t i = 0; i < taps.size(); ++i) {
      const std::int32_t expected = i < audio.samples.size() ? tapOf(audio.samples[i]) : 0;
      require(taps[i] == expected, "at 44.1 kHz a tap is not its sample scaled and rounded");
    }
  }
  require(IrUploadFrame::buildBlob("fuzz", taps, 0).size() == 2122, "the upload blob is not 2122 bytes");
}

void wholeFile(std::span<const std::uint8_t> file) {
  try {
    checkRead(file, WavIr::parse(file));
  } catch (const FormatError&) {
  }
}

void validHeader(const std::uint8_t* data, std::size_t size) {
  const Format f = kFormats[data[0] & 7];
  const bool junkFirst = (data[0] & 8) != 0;
  const int channels = 1 + (data[1] & 3);
  const std::uint32_t rate = kRates[data[2] & 7];
  const std::span<const std::uint8_t> body(data + 3, size - 3);

  Bytes file{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  if (junkFirst) {
    file.insert(file.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});
  }
  file.insert(file.end(), {'f', 'm', 't', ' '});
  putLe(file, 16, 4);
  putLe(file, static_cast<std::uint16_t>(f.tag), 2);
  putLe(file, static_cast<std::uint16_t>(channels), 2);
  putLe(file, rate, 4);
  putLe(file, rate * static_cast<std::uint32_t>(channels * f.bits / 8), 4);
  putLe(file, static_cast<std::uint16_t>(channels * f.bits / 8), 2);
  putLe(file, static_cast<std::uint16_t>(f.bits), 2);
  file.insert(file.end(), {'d', 'a', 't', 'a'});
  putLe(file, body.size(), 4);
  file.insert(file.end(), body.begin(), body.end());
  Bytes riffSize;
  putLe(riffSize, file.size() - 8, 4);
  std::copy(riffSize.begin(), riffSize.end(), file.begin() + 4);

  WavAudio audio;
  try {
    audio = WavIr::parse(file);
  } catch (const FormatError&) {
    fuzz::fail("a valid header was refused");
  }
  const std::size_t frameSize = static_cast<std::size_t>(channels * f.bits / 8);
  require(audio.sampleRate == static_cast<int>(rate), "the sample rate was not read");
  require(audio.samples.size() == body.size() / frameSize, "not one sample per whole frame");
  for (std::size_t i = 0; i < audio.samples.size(); ++i) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) sum += sampleOf(body.data() + i * frameSize + static_cast<std::size_t>(c) * (f.bits / 8), f);
    require(audio.samples[i] == sum / channels, "a sample is not the mean of its frame's channels");
  }
  checkRead(file, audio);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!data) return 0;
  if (size >= 4 && std::memcmp(data, "RIFF", 4) == 0) {
    wholeFile(std::span<const std::uint8_t>(data, size));
  } else if (size >= 3) {
    validHeader(data, size);
  }
  return 0;
}
