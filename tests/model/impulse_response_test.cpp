/*
 * Checks the path of an impulse response from a WAV file to the bytes sent to the pedal.
 * WavIr::parse walks the chunks and returns mono samples with their rate; toDeviceSamples
 * resamples them to 44100 Hz and returns 512 integer taps. IrUploadFrame then packs taps, name and
 * slot into a blob. The expected taps are computed again in the tests, with the same interpolation
 * and rounding, so a change to either must be made in both places.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

#include "tests/model/wav_fixtures.h"
#include "zumbralo/model/impulse_response.h"

using namespace zumbralo;
using fixtures::wavFile;

namespace {

// Turns the outcome into text, so refused and accepted files can be checked with the same
// comparison. Exceptions other than FormatError pass through and fail the test.
std::string errorOf(const Bytes& bytes) {
  try {
    (void)WavIr::parse(bytes);
  } catch (const FormatError& e) {
    return e.what();
  }
  return "parsed";
}

}  // namespace

TEST(WavIr, SixteenBitMonoAtTheDeviceRateIsTakenAsItIs) {
  std::vector<double> samples;
  for (int i = 0; i < 1000; ++i) samples.push_back(std::sin(i * 0.1) * 0.8);
  const Bytes file = wavFile(samples, 44100, 16, 1);
  const auto taps = WavIr::toDeviceSamples(file);
  ASSERT_EQ(taps.size(), 512u);
  for (int i = 0; i < 512; ++i) {
    // The expected value takes the same detour over 16 bits as the file. Scaling the sine directly
    // to 8388607 would differ by the rounding lost there.
    const auto s = static_cast<std::int16_t>(std::lround(samples[i] * 32767));
    EXPECT_EQ(taps[i], std::lround(s / 32768.0 * 8388607)) << i;
  }
}

TEST(WavIr, EveryBitDepthReadsTheSameSignal) {
  const std::vector<double> samples{0.5, -0.25, 0.0, 0.75};
  for (const int bits : {8, 16, 24, 32}) {
    for (const int tag : {1, 3, 0xFFFE}) {
      // Tag 3 marks float samples, which are tested at 32 bits only; the other two tags run at
      // every depth.
      if (tag == 3 && bits != 32) continue;
      const WavAudio audio = WavIr::parse(wavFile(samples, 48000, bits, 1, tag));
      EXPECT_EQ(audio.sampleRate, 48000);
      ASSERT_EQ(audio.samples.size(), 4u) << bits;
      // The tolerance is set by the 8-bit case: one step there is 1/128, just under 1/120.
      for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(audio.samples[i], samples[i], 1.0 / 120) << bits << " " << tag;
    }
  }
  // 0xFFFE at 32 bits is read as integers: a float's bit pattern would not come back.
  const Bytes floats = wavFile({0.5}, 44100, 32, 1, 3);
  // Bytes 20 and 21 hold the format tag, low byte first.
  Bytes extensible = floats;
  extensible[20] = 0xFE;
  extensible[21] = 0xFF;
  // The bits of 0.5f are 0x3F000000, which read as an integer gives 0.4921875. That is close to
  // 0.5, so only the tight tolerance tells the two readings apart.
  EXPECT_NEAR(WavIr::parse(extensible).samples[0], std::bit_cast<std::int32_t>(0.5f) / 2147483648.0, 1e-12);
}

TEST(WavIr, StereoIsMixedAndOtherRatesAreResampled) {
  // Left +1, right -1: the mix is silence.
  const auto silent = WavIr::toDeviceSamples(wavFile({1.0, -1.0, 1.0, -1.0}, 44100, 32, 2, 3));
  EXPECT_EQ(silent[0], 0);
  EXPECT_EQ(silent[1], 0);

  std::vector<double> ramp;
  for (int i = 0; i < 960; ++i) ramp.push_back(i / 1000.0);
  const WavAudio a = WavIr::parse(wavFile(ramp, 48000, 32, 1, 3));
  const auto taps = WavIr::toDeviceSamples(wavFile(ramp, 48000, 32, 1, 3));
  // Output i sits at input position i x 48000 / 44100.
  const double t = 100 * 48000.0 / 44100;
  // Position t is about 108.84, so the tap lies between samples 108 and 109, 84 percent of the
  // way. The integer division in the index cuts to the same 108 as floor(t).
  const double expected = a.samples[100 * 48000 / 44100] +
                          (a.samples[100 * 48000 / 44100 + 1] - a.samples[100 * 48000 / 44100]) * (t - std::floor(t));
  EXPECT_EQ(taps[100], std::lround(expected * 8388607));

  // 100 samples at 22.05 kHz become 200; the rest of the 512 are zeros.
  const auto upsampled = WavIr::toDeviceSamples(wavFile(std::vector<double>(100, 0.5), 22050, 16, 1));
  // Output 198 falls exactly on input sample 99, the last one; output 200 would need sample 100,
  // which doesn't exist.
  EXPECT_EQ(upsampled[198], std::lround(0.5 * 8388607));
  EXPECT_EQ(upsampled[200], 0);
  EXPECT_EQ(upsampled[511], 0);
}

TEST(WavIr, LevelsAreClampedNotNormalised) {
  // The first sample would dominate a normalisation and shrink -1.0 to two thirds. The limits are
  // symmetric, so -1.0 gives -8388607 and not -8388608.
  const auto taps = WavIr::toDeviceSamples(wavFile({1.5, -1.0, -1.5}, 44100, 32, 1, 3));
  EXPECT_EQ(taps[0], 8388607);
  EXPECT_EQ(taps[1], -8388607);
  EXPECT_EQ(taps[2], -8388607);
}

// A float sample that is no number is silence, also mixed with another channel or resampled;
// before, converting it to a tap was undefined and came out as a full-scale tap.
TEST(WavIr, NaNAndInfiniteFloatSamplesAreSilence) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const auto mono = WavIr::toDeviceSamples(wavFile({nan, inf, -inf, 0.5, -nan}, 44100, 32, 1, 3));
  EXPECT_EQ(std::vector<std::int32_t>(mono.begin(), mono.begin() + 5),
            (std::vector<std::int32_t>{0, 0, 0, 4194304, 0}));
  // The frames are (nan, 0.5) and (inf, -0.5). The bad sample counts as 0 and the sum is still
  // halved, which gives 0.25 and -0.25.
  const WavAudio parsed = WavIr::parse(wavFile({nan, 0.5, inf, -0.5}, 44100, 32, 2, 3));
  EXPECT_EQ(parsed.samples, (std::vector<double>{0.25, -0.25})) << "the other channel still counts";
  const auto resampled = WavIr::toDeviceSamples(wavFile({nan, nan, inf, nan}, 22050, 32, 1, 3));
  EXPECT_EQ(resampled, std::vector<std::int32_t>(512, 0));
}

TEST(WavIr, ChunkWalkAndRefusals) {
  EXPECT_EQ(errorOf(Bytes{'R', 'I', 'F', 'F'}), "not a WAV file");
  Bytes noData = wavFile({0.5}, 44100, 16, 1);
  // Byte 36 starts the "data" id, so the chunk becomes an unknown one and is skipped.
  noData[36] = 'x';
  EXPECT_EQ(errorOf(noData), "WAV has no data chunk");
  EXPECT_EQ(errorOf(wavFile({0.5}, 7999, 16, 1)), "unsupported WAV sample rate: 7999 Hz");
  EXPECT_EQ(errorOf(wavFile({0.5}, 192001, 16, 1)), "unsupported WAV sample rate: 192001 Hz");
  EXPECT_EQ(errorOf(wavFile({0.5}, 8000, 16, 1)), "parsed");
  EXPECT_EQ(errorOf(wavFile({0.5}, 192000, 16, 1)), "parsed");
  Bytes twelveBits = wavFile({0.5}, 44100, 16, 1);
  twelveBits[34] = 12;
  EXPECT_EQ(errorOf(twelveBits), "unsupported WAV bit depth: 12");

  // An odd-sized chunk before "fmt " is skipped with its pad byte.
  const Bytes plain = wavFile({0.25, 0.5}, 44100, 16, 1);
  Bytes withJunk(plain.begin(), plain.begin() + 12);
  // The chunk states size 3 but takes four bytes after its header. Without the pad byte, the walk
  // would look for the next id one byte too early.
  withJunk.insert(withJunk.end(), {'j', 'u', 'n', 'k', 3, 0, 0, 0, 1, 2, 3, 0});
  withJunk.insert(withJunk.end(), plain.begin() + 12, plain.end());
  EXPECT_EQ(WavIr::parse(withJunk).samples, WavIr::parse(plain).samples);

  // A data chunk that claims more than the file holds is cut; a partial frame is ignored.
  Bytes cut = wavFile({0.25, 0.5, 0.75}, 44100, 16, 1);
  // Three 16-bit samples take six bytes; the five left hold two whole ones.
  cut.pop_back();
  EXPECT_EQ(WavIr::parse(cut).samples.size(), 2u);
}

TEST(WavIr, AbsurdChunkSizesEndTheWalkCleanly) {
  // A chunk of 0xFFFFFFFF bytes before the data, and a data chunk of 0xFFFFFFFF bytes: the walk
  // must neither wrap round nor read past the file.
  const Bytes plain = wavFile({0.25, 0.5}, 44100, 16, 1);
  Bytes huge(plain.begin(), plain.begin() + 12);
  // Only one byte follows the claimed 4294967295, so the walk ends there and never gets to the
  // data chunk behind it.
  huge.insert(huge.end(), {'j', 'u', 'n', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0});
  huge.insert(huge.end(), plain.begin() + 12, plain.end());
  EXPECT_EQ(errorOf(huge), "WAV has no data chunk");

  Bytes bigData = plain;
  // Bytes 40 to 43 are the size of the data chunk. The four bytes really present still give both
  // samples.
  for (int i = 40; i < 44; ++i) bigData[i] = 0xFF;
  EXPECT_EQ(WavIr::parse(bigData).samples.size(), 2u);
  EXPECT_EQ(WavIr::toDeviceSamples(bigData).size(), 512u);
}

TEST(WavIr, ALongFileIsReadOnlyAsFarAsTheTapsNeed) {
  std::vector<double> samples(200000);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 7) / 10.0;
  for (const int rate : {8000, 44100, 96000, 192000}) {
    const Bytes file = wavFile(samples, rate, 16, 1);
    const auto taps = WavIr::toDeviceSamples(file);
    // The same taps as from the whole file, resampled in full.
    const WavAudio whole = WavIr::parse(file);
    // Even at 192000 Hz the last tap, 511, needs only samples 2224 and 2225 of the 200000.
    for (const int i : {0, 255, 511}) {
      const double t = i * static_cast<double>(rate) / 44100;
      const auto j = static_cast<std::size_t>(t);
      const double v = whole.samples[j] + (whole.samples[j + 1] - whole.samples[j]) * (t - static_cast<double>(j));
      EXPECT_EQ(taps[i], rate == 44100 ? std::lround(whole.samples[i] * 8388607) : std::lround(v * 8388607))
          << rate << " " << i;
    }
  }
}

TEST(IrUploadFrame, BlobsCarryTheSlotAndTheName) {
  std::vector<std::int32_t> taps(512, 0);
  // Beyond the largest tap value, so it is clamped to 8388607, seen below as FF FF 7F 00. Taps are
  // sent as four bytes, lowest first.
  taps[0] = 9000000;
  taps[1] = -2;
  const Bytes blob = IrUploadFrame::buildBlob("Room\x01 Nineteen Chars", taps, 3);
  // 74 bytes come before the taps, and 512 taps of four bytes add 2048.
  ASSERT_EQ(blob.size(), 2122u);
  EXPECT_EQ(Bytes(blob.begin(), blob.begin() + 10), (Bytes{0x11, 0x21, 0, 0, 0, 0, 0x03, 0x00, 0x10, 0x0A}));
  // The control character is dropped before the name is cut to ten characters.
  EXPECT_EQ(std::string(blob.begin() + 10, blob.begin() + 20), "Room Ninet");
  EXPECT_EQ(blob[20], 0);
  EXPECT_EQ(Bytes(blob.begin() + 74, blob.begin() + 82), (Bytes{0xFF, 0xFF, 0x7F, 0x00, 0xFE, 0xFF, 0xFF, 0xFF}));
  try {
    (void)IrUploadFrame::buildBlob("x", std::vector<std::int32_t>(511), 0);
    // Reached only if 511 taps are accepted.
    ADD_FAILURE();
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "samples");
  }

  const Bytes rename = IrUploadFrame::buildRenameBlob("Hall", 9);
  // Six bytes of header and 16 for the name; the clear blob below is such a header alone.
  ASSERT_EQ(rename.size(), 22u);
  EXPECT_EQ(Bytes(rename.begin(), rename.begin() + 10), (Bytes{0x11, 0x22, 0x09, 0x00, 0x10, 0x0A, 'H', 'a', 'l', 'l'}));
  EXPECT_EQ(IrUploadFrame::buildClearBlob(0), (Bytes{0x11, 0x23, 0x00, 0x00, 0x10, 0x0A}));
}
