// The clone DSP's frequency domain: one FFT size (8192) with precomputed tables, so that every
// spectrum of a fit shares one plan; the framing of a signal into Hann-windowed frames (hop
// 2048) with an optional cache of their half spectra; overlap-add FFT convolution; the H1
// transfer-function estimate by Welch averaging with its magnitude match; logarithmic smoothing
// of a half spectrum.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace zumbralo::clo_dsp {

inline constexpr std::size_t kFftSize = 8192;
inline constexpr std::size_t kHalfBins = kFftSize / 2 + 1;  // 4097: bin k is k * fs / 8192
inline constexpr std::size_t kFrameHop = 2048;

// The radix-2 transform of size 8192: forward e^-i, neither direction scaled. The signals of a
// fit are real, so their transforms run as complex ones of half the size.
class Fft {
 public:
  Fft();
  // In place; re and im hold 8192 values each.
  void transform(double* re, double* im, bool inverse) const;
  // The forward transform of a real signal: the first `count` samples of x (zeros beyond 8192
  // or `count`), each times window[i] when a window is given; bins 0..4096 into re and im
  // (4097 values each).
  void realForward(const double* x, std::size_t count, const double* window, double* re, double* im) const;
  // The inverse of a real signal's half spectrum, bins 0..4096 in re and im (the imaginary
  // parts of bins 0 and 4096 not read): that of the whole spectrum with its mirror, not
  // divided, 8192 samples into out. Overwrites re and im; out may be re when it holds 8192.
  void realInverse(double* re, double* im, double* out) const;

 private:
  // The pairs (i, reversed i) with i < reversed i, one after another: the swaps of the
  // reversal without a test per index, for 8192 and for 4096 points.
  std::vector<std::uint16_t> swaps_, halfSwaps_;
  std::vector<std::uint16_t> halfReversed_;  // 12-bit reversal of every index below 4096
  std::vector<double> cos_, sin_;        // entry j: cos and sin of 2 pi j / 8192, j < 4096
  // The same values per stage, in the order a stage reads them: the stage of half width h at
  // h - 1, entry k being cos and sin of 2 pi k / (2 h), so that its butterflies read them one
  // after another and run several at once.
  std::vector<double> stageCos_, stageSin_;
};

// The calling thread's transform and periodic Hann window (8192 points), built on first use.
const Fft& fft();
const std::vector<double>& hannWindow();

// A half spectrum: 4097 bins.
struct HalfSpectrum {
  std::vector<double> re, im;
};

// The first 8192 samples of x (zeros beyond its end) into re (im zeroed), transformed forward;
// bins 0..4096 into outRe and outIm. re and im are scratch of 8192 values.
void rfftForwardInto(std::span<const double> x, double* re, double* im, double* outRe, double* outIm);

// The real signal of a half spectrum: bins 0..4096 and their mirror, transformed back, not
// divided by 8192.
std::vector<double> irfft(std::span<const double> re, std::span<const double> im);

// The Hann-windowed frames of one signal: frame k covers samples k * 2048 .. k * 2048 + 8191 of
// the first `length` samples. Holds a view of the signal, which must outlive it.
class Frames {
 public:
  Frames(std::span<const double> signal, std::int64_t length, bool cache = false,
         const std::function<void(double)>& onFrame = {});

  std::int64_t length() const { return length_; }
  std::int64_t count() const { return count_; }
  // Frame k windowed and transformed: bins 0..4096 into re and im (4097 values each).
  void transform(std::int64_t k, double* re, double* im) const;
  // Bins 0..4096 of frame k into re and im (4097 values each).
  void spectrum(std::int64_t k, double* re, double* im) const;
  // Bins 0..4096 of frame k: the cached ones where they lie, else transformed into re and im.
  std::pair<const double*, const double*> bins(std::int64_t k, double* re, double* im) const;

 private:
  std::span<const double> signal_;
  std::int64_t length_ = 0;
  std::int64_t count_ = 0;
  bool cached_ = false;
  std::vector<double> re_, im_;  // count x 4097 when cached
};

// The frames of a signal of length L: 0 below 8192, else (L - 8192) / 2048 + 1.
std::int64_t frameCount(std::int64_t length);

// x filtered by h (at most 8192 taps) by overlap-add, x's length. A longer filter throws
// std::out_of_range.
std::vector<double> convFft(std::span<const double> x, std::span<const double> h);

// One input signal and the frames of the output it gave.
using WelchPair = std::pair<std::span<const double>, const Frames*>;

// The H1 estimate Sxy / (Sxx + 1e-5 max Sxx) over every frame of every pair, reporting the
// frames done after each; with magMatch > 0 moved towards the output-to-input magnitude.
HalfSpectrum welchPairs(const std::vector<WelchPair>& pairs, const std::function<void(double)>& onProgress = {},
                double magMatch = 0.0);

// Multiplies H by the smoothed reciprocal square root of the coherence, limited to 0..+12 dB and
// raised to `strength`.
void magnitudeMatch(std::span<double> hRe, std::span<double> hIm, std::span<const double> sxyRe,
                    std::span<const double> sxyIm, std::span<const double> sxx, std::span<const double> syy,
                    double strength);

// Means over a band around each bin of a half spectrum: +-1/12 octave (`logsmooth`) or +-1/6
// (`logsmoothBy`); bin 0 kept.
std::vector<double> logsmooth(std::span<const double> p);
std::vector<double> logsmoothBy(std::span<const double> p);

}  // namespace zumbralo::clo_dsp
