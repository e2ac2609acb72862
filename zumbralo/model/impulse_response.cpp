/*
 * Converts WAV files to a fixed count of signed integer taps, and packs taps, names and slot
 * numbers into the binary messages that upload, rename or clear an impulse response. Parsing walks
 * the chunks and mixes the channels to mono; the result is resampled by linear interpolation where
 * the rate differs, cut or zero-filled to kTaps, and scaled by kTapMax. The upload message accepts
 * exactly that many taps, so the converter's output fits it directly. No state is kept between
 * calls.
 */
#include "zumbralo/model/impulse_response.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "zumbralo/model/utf16_units.h"

namespace zumbralo {

namespace {

// Little-endian read without a bounds check: the caller must know that both bytes lie inside the
// span.
std::uint16_t u16At(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32At(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
bool idAt(std::span<const std::uint8_t> b, std::uint64_t at, const char* id) {
  return std::memcmp(b.data() + at, id, 4) == 0;
}

// Integer formats are scaled to -1 up to just below 1. Eight-bit samples are unsigned around 128,
// so 0 becomes -1.0 and 128 becomes 0.
double sampleAt(std::span<const std::uint8_t> b, std::uint64_t at, int bits, int formatTag) {
  switch (bits) {
    case 8: return (static_cast<int>(b[at]) - 128) / 128.0;
    case 16: return static_cast<std::int16_t>(u16At(b, at)) / 32768.0;
    case 24: {
      std::int32_t v = static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16));
      // Extends the sign of the 24-bit value: 0xFFFFFF is 16777215, less 16777216 gives -1.
      if (v & 0x800000) v -= 0x1000000;
      return v / 8388608.0;
    }
    case 32:
      if (formatTag == 3) {
        // A NaN or infinite sample is silence: converting it to a tap would be undefined and
        // came out full scale.
        const float v = std::bit_cast<float>(u32At(b, at));
        return std::isfinite(v) ? v : 0.0;
      }
      return static_cast<std::int32_t>(u32At(b, at)) / 2147483648.0;
    default: throw FormatError("unsupported WAV bit depth: " + std::to_string(bits));
  }
}

std::int32_t roundHalfAway(double x) {
  const double r = std::round(x);  // std::round rounds half away from zero
  // The clamp comes before the cast because converting a double outside the 32-bit range is
  // undefined.
  return static_cast<std::int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

// Only the low byte of the slot is sent, so 300 would go out as 44.
void putEffectId(Bytes& out, int slotIndex) {
  out.push_back(static_cast<std::uint8_t>(slotIndex & 0xFF));
  out.push_back(0x00);
  out.push_back(0x10);
  out.push_back(0x0A);
}

// The name's characters in 32..126, others left out, at most 10, zero-filled to `width`.
Bytes asciiName(const std::string& name, std::size_t width) {
  Bytes out;
  for (const std::uint32_t unit : utf16Units(name)) {
    // The limit counts kept characters, not those read: skipped ones use up no room.
    if (out.size() == 10) break;
    if (unit >= 32 && unit <= 126) out.push_back(static_cast<std::uint8_t>(unit));
  }
  out.resize(width, 0);
  return out;
}

}  // namespace

WavAudio WavIr::parse(std::span<const std::uint8_t> b, std::size_t maxFrames) {
  if (b.size() < 12 || !idAt(b, 0, "RIFF") || !idAt(b, 8, "WAVE")) throw FormatError("not a WAV file");
  int formatTag = 1;
  int channels = 1;
  std::uint32_t rate = 44100;
  int bits = 16;
  bool haveData = false;
  std::uint64_t dataOffset = 0;
  std::uint64_t dataSize = 0;
  // Offsets are 64-bit: a chunk that claims 4 GiB must end the walk, not wrap it round.
  const std::uint64_t size = b.size();
  std::uint64_t at = 12;
  while (at + 8 <= size) {
    const std::uint64_t chunkSize = u32At(b, at + 4);
    const std::uint64_t body = at + 8;
    // A format chunk with fewer than 16 bytes left in the file is passed over, and the values set
    // so far stay in force.
    if (idAt(b, at, "fmt ") && body + 16 <= size) {
      formatTag = u16At(b, body);
      channels = u16At(b, body + 2);
      rate = u32At(b, body + 4);
      bits = u16At(b, body + 14);
    } else if (idAt(b, at, "data")) {
      haveData = true;
      dataOffset = body;
      dataSize = chunkSize;
    }
    // Chunks are padded to an even length: one of 5 bytes moves the walk on by 6.
    at = body + chunkSize + (chunkSize & 1);
  }
  if (!haveData) throw FormatError("WAV has no data chunk");
  if (rate < 8000 || rate > 192000) throw FormatError("unsupported WAV sample rate: " + std::to_string(rate) + " Hz");
  WavAudio audio;
  audio.sampleRate = static_cast<int>(rate);
  // A data chunk that claims more than the file holds is cut to the bytes present.
  const std::uint64_t usable = std::min<std::uint64_t>(size - std::min(dataOffset, size), dataSize);
  const std::uint64_t bytesPerSample = static_cast<std::uint64_t>(bits / 8);
  const std::uint64_t frameSize = bytesPerSample * static_cast<std::uint64_t>(channels);
  // Zero channels or fewer than 8 bits would make the division below divide by zero; the result is
  // empty audio instead.
  if (frameSize == 0) return audio;
  const std::uint64_t frames = std::min<std::uint64_t>(usable / frameSize, maxFrames);
  audio.samples.reserve(frames);
  for (std::uint64_t i = 0; i < frames; ++i) {
    double sum = 0;
    for (int c = 0; c < channels; ++c) {
      sum += sampleAt(b, dataOffset + i * frameSize + static_cast<std::uint64_t>(c) * bytesPerSample, bits, formatTag);
    }
    // Averaging keeps the mix within the range of its channels: 0.5 and -0.1 give 0.2.
    audio.samples.push_back(sum / channels);
  }
  return audio;
}

std::vector<std::int32_t> WavIr::toDeviceSamples(std::span<const std::uint8_t> bytes) {
  // Only the input that the first 512 output taps reach is read: a long file costs no more than
  // a short one. Tap 511 reads input positions floor(511 x rate / 44100) and the one after it;
  // the margin keeps the resampled length of a cut read above 512 at every accepted rate.
  constexpr std::size_t kRateMax = 192000;
  // At 192000 Hz this comes to 2235 frames, while tap 511 reads positions 2224 and 2225.
  const std::size_t need = static_cast<std::size_t>(kTaps + 1) * kRateMax / kRate + 2;
  const WavAudio audio = parse(bytes, need);
  std::vector<double> input = audio.samples;
  std::vector<double> out;
  if (audio.sampleRate == kRate || input.empty()) {
    out = input;
  } else {
    const double rate = audio.sampleRate;
    const double n = static_cast<double>(input.size());
    const auto length = static_cast<std::size_t>(std::round(n * kRate / rate));
    const std::size_t wanted = std::min<std::size_t>(length, kTaps);
    out.reserve(wanted);
    for (std::size_t i = 0; i < wanted; ++i) {
      // Position of the tap in the input: at 48000 Hz, tap 1 falls at about 1.088, so it takes 91
      // % of sample 1 and 9 % of sample 2.
      const double t = static_cast<double>(i) * rate / kRate;
      const auto j = static_cast<std::size_t>(std::floor(t));
      const double a = j < input.size() ? input[j] : 0.0;
      // Past the end the input counts as silence, so a last tap between samples fades towards 0.
      const double b2 = j + 1 < input.size() ? input[j + 1] : 0.0;
      out.push_back(a + (b2 - a) * (t - static_cast<double>(j)));
    }
  }
  // Fills short input with zeros, and also cuts the branch that copied the input whole, which can
  // hold more than kTaps.
  out.resize(kTaps, 0.0);
  std::vector<std::int32_t> taps;
  taps.reserve(kTaps);
  // Float samples may exceed 1.0; they are limited to full scale here, equally on both sides.
  for (const double x : out) taps.push_back(std::clamp(roundHalfAway(x * kTapMax), -kTapMax, kTapMax));
  return taps;
}

Bytes IrUploadFrame::buildBlob(const std::string& name, const std::vector<std::int32_t>& samples, int slotIndex) {
  if (samples.size() != static_cast<std::size_t>(WavIr::kTaps)) {
    throw ArgumentError("samples", "must be exactly 512 (" + std::to_string(samples.size()) + ")");
  }
  // The finished message has 2122 bytes: 6 here, 4 for the id, 64 for the name and 2048 for the
  // taps.
  Bytes out{0x11, 0x21, 0x00, 0x00, 0x00, 0x00};
  putEffectId(out, slotIndex);
  const Bytes nameBytes = asciiName(name, 64);
  out.insert(out.end(), nameBytes.begin(), nameBytes.end());
  for (const std::int32_t tap : samples) {
    // The unsigned cast keeps the two's complement bits for the shifts: -2 is sent as FE FF FF FF.
    const auto v = static_cast<std::uint32_t>(std::clamp(tap, -WavIr::kTapMax, WavIr::kTapMax));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
  }
  return out;
}

Bytes IrUploadFrame::buildRenameBlob(const std::string& name, int slotIndex) {
  Bytes out{0x11, 0x22};
  putEffectId(out, slotIndex);
  // The name field is 16 bytes here, not 64, which makes the message 22 bytes long.
  const Bytes nameBytes = asciiName(name, 16);
  out.insert(out.end(), nameBytes.begin(), nameBytes.end());
  return out;
}

Bytes IrUploadFrame::buildClearBlob(int slotIndex) {
  Bytes out{0x11, 0x23};
  putEffectId(out, slotIndex);
  return out;
}

}  // namespace zumbralo
