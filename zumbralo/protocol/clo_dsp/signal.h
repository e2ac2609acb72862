// The clone DSP's signal primitives in the time domain: the windowed-sinc resampler (the
// 44.1 kHz reference DI to 48 kHz, and fitted filters back), direct FIR filtering, biquads,
// K-weighting and integrated loudness, and the checks of a result. Every signal is an array of
// doubles; the reference DI arrives as 32-bit floats.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zumbralo/protocol/clo_dsp/work.h"

namespace zumbralo::clo_dsp {

// Work units per resampled output sample (33 taps, each weighed as 72 units).
inline constexpr double kResampleCostPerSample = 33.0 * 72.0;
double resampleCost(std::int64_t n);

struct ResampleOptions {
  std::int64_t from = 0;               // the first output sample wanted
  std::optional<std::int64_t> maxOut;  // the output ends before this sample
  Work* work = nullptr;                // given resampleCost(count) units in steps of 65536 samples
};

// x at fromRate converted to toRate: output samples [from, min(floor(n * toRate / fromRate),
// maxOut)). Each sample depends only on its index and x (33 taps of a Blackman-windowed sinc
// around it, taps outside x left out), so ranges computed apart join into one run's bits.
std::vector<double> resample(std::span<const double> x, double toRate, double fromRate,
                             const ResampleOptions& options = {});

// The 44.1 kHz DI (floats) at 48 kHz, output samples [from, to).
std::vector<double> resampleDi(std::span<const float> di, std::int64_t from, std::int64_t to, Work* work);

// The resample job of a worker: samples [from, min(to, floor(len * 48000 / 44100))) of the DI at
// 48 kHz, with progress through a meter of (to - from) * 33 * 72 units; finishes with 1.0.
std::vector<double> cloResampleDi48(std::span<const float> di, std::int64_t from, std::int64_t to,
                                    const std::function<void(double)>& onProgress,
                                    const std::atomic<bool>* stop = nullptr);

// y[i] = sum over j <= min(i, L - 1) of h[j] x[i - j], zero taps skipped; reports (i + 1) / n
// after every 65536th sample and 1.0 at the end.
std::vector<double> convFir(std::span<const double> x, std::span<const double> h,
                            const std::function<void(double)>& onProgress = {});

// [b0, b1, b2, d1, d2]: y[t] = b0 x[t] + b1 x[t-1] + b2 x[t-2] - d1 y[t-1] - d2 y[t-2].
using Biquad = std::array<double, 5>;

// Transposed direct form II from a zero state.
std::vector<double> biquadApply(std::span<const double> x, const Biquad& c);

// The two stages of the K-weighting at 44.1 kHz: the high shelf (+4 dB above some 1.7 kHz),
// then the high-pass (38 Hz).
std::array<Biquad, 2> kWeighting();
std::array<Biquad, 2> kWeightingAt(double rate);

// Integrated loudness (gated, 400 ms blocks every 100 ms) of a 44.1 kHz mono signal in LUFS;
// -200 when no block passes the gates (silence, or fewer than 17640 samples).
double integratedLoudness(std::span<const double> x);

// The largest magnitude, 0 for none; NaN never wins.
double maxAbs(std::span<const double> values);

// Throws the conversion's damaged-result state error naming `what` at the first NaN or infinity.
void checkFinite(std::span<const double> values, const std::string& what);

}  // namespace zumbralo::clo_dsp
