#include "zumbralo/protocol/clo_dsp/signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace zumbralo::clo_dsp {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr std::int64_t kProgressStep = 65536;

// The sines and cosines the taps share: a tap at distance f = phi + d from the output's position
// p (phi = p - floor(p), d = -16..16) takes sin(pi fc f) and the window's cosines of pi (f + 16)
// / 16 and pi (f + 16) / 8 from those of phi and of d by the sum formulas, so that an output
// sample costs six calls rather than three per tap.
struct TapAngles {
  explicit TapAngles(double fc) : fc(fc) {
    for (int k = 0; k <= 32; ++k) {
      sinFc[std::size_t(k)] = std::sin(kPi * fc * double(k - 16));
      cosFc[std::size_t(k)] = std::cos(kPi * fc * double(k - 16));
      sin16[std::size_t(k)] = std::sin(kPi * double(k) / 16.0);
      cos16[std::size_t(k)] = std::cos(kPi * double(k) / 16.0);
      sin8[std::size_t(k)] = std::sin(kPi * double(k) / 8.0);
      cos8[std::size_t(k)] = std::cos(kPi * double(k) / 8.0);
    }
  }
  double fc;
  std::array<double, 33> sinFc{}, cosFc{}, sin16{}, cos16{}, sin8{}, cos8{};
};

// One output sample: the taps m - 16 .. m + 16 around its position p in the input.
template <class T>
double resampledAt(const T* x, std::int64_t n, double p, const TapAngles& a) {
  const double fc = a.fc;
  const auto m = std::int64_t(std::floor(p));
  const double phi = p - double(m);
  const double sPhi = std::sin(kPi * fc * phi), cPhi = std::cos(kPi * fc * phi);
  const double s16 = std::sin(kPi * phi / 16.0), c16 = std::cos(kPi * phi / 16.0);
  const double s8 = std::sin(kPi * phi / 8.0), c8 = std::cos(kPi * phi / 8.0);
  double sum = 0.0;
  for (std::int64_t j = std::max<std::int64_t>(m - 16, 0); j <= m + 16 && j < n; ++j) {
    const double f = p - double(j);
    const double g = fc * f;
    const auto k = std::size_t(m - j + 16);  // d + 16
    const double s = std::fabs(g) < 1e-9 ? 1.0 : (sPhi * a.cosFc[k] + cPhi * a.sinFc[k]) / (kPi * g);
    double w = 0.0;
    if (std::fabs(f) <= 16.0) {
      const double cos2 = c16 * a.cos16[k] - s16 * a.sin16[k];  // cos(2 pi u), u = (f + 16) / 32
      const double cos4 = c8 * a.cos8[k] - s8 * a.sin8[k];      // cos(4 pi u)
      w = 0.42 - 0.5 * cos2 + 0.08 * cos4;
    }
    sum += double(x[j]) * s * fc * w;
  }
  return sum;
}

template <class T>
std::vector<double> resampleOf(const T* x, std::int64_t n, double toRate, double fromRate, const ResampleOptions& o) {
  const double r = toRate / fromRate;
  std::int64_t end = std::int64_t(std::floor(double(n) * r));
  if (o.maxOut) end = std::min(end, *o.maxOut);
  const std::int64_t count = std::max<std::int64_t>(end - o.from, 0);
  std::vector<double> out(std::size_t(count), 0.0);
  const TapAngles angles(std::min(toRate, fromRate) / std::max(toRate, fromRate));
  for (std::int64_t k = 0; k < count; ++k) {
    out[std::size_t(k)] = resampledAt(x, n, double(o.from + k) / r, angles);
    if (o.work != nullptr && (k + 1) % kProgressStep == 0) o.work->add(resampleCost(kProgressStep));
  }
  if (o.work != nullptr) o.work->add(resampleCost(count % kProgressStep));
  return out;
}

}  // namespace

double resampleCost(std::int64_t n) { return double(n) * kResampleCostPerSample; }

std::vector<double> resample(std::span<const double> x, double toRate, double fromRate,
                             const ResampleOptions& options) {
  return resampleOf(x.data(), std::int64_t(x.size()), toRate, fromRate, options);
}

std::vector<double> resampleDi(std::span<const float> di, std::int64_t from, std::int64_t to, Work* work) {
  // A float widens to a double exactly, so the DI is read in place rather than copied.
  return resampleOf(di.data(), std::int64_t(di.size()), 48000.0, 44100.0, {.from = from, .maxOut = to, .work = work});
}

std::vector<double> cloResampleDi48(std::span<const float> di, std::int64_t from, std::int64_t to,
                                    const std::function<void(double)>& onProgress, const std::atomic<bool>* stop) {
  Work work{.total = resampleCost(to - from), .onProgress = onProgress, .stop = stop};
  std::vector<double> out = resampleDi(di, from, to, &work);
  work.finish();
  return out;
}

namespace {

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CLO_FIR_AVX2 1
#else
#define CLO_FIR_AVX2 0
#endif

// Outputs [from, to) of the filter whose nonzero taps are hv at the delays `at`, where every
// delay lies inside x. Sixteen outputs at a time, each summed over the taps in their order
// from 0.0, as one output alone would be: the same bits whatever the vector width.
[[gnu::always_inline]] inline void firInside(const double* __restrict x, const std::size_t* __restrict at,
                                             const double* __restrict hv, std::size_t taps, double* __restrict y,
                                             std::size_t from, std::size_t to) {
  constexpr std::size_t kLanes = 16;
  std::size_t i = from;
  for (; i + kLanes <= to; i += kLanes) {
    double acc[kLanes] = {};
    for (std::size_t t = 0; t < taps; ++t) {
      const double h = hv[t];
      const double* src = x + (i - at[t]);
      for (std::size_t l = 0; l < kLanes; ++l) acc[l] += h * src[l];
    }
    for (std::size_t l = 0; l < kLanes; ++l) y[i + l] = acc[l];
  }
  for (; i < to; ++i) {
    double sum = 0.0;
    for (std::size_t t = 0; t < taps; ++t) sum += hv[t] * x[i - at[t]];
    y[i] = sum;
  }
}

void firInsideBaseline(const double* x, const std::size_t* at, const double* hv, std::size_t taps, double* y,
                       std::size_t from, std::size_t to) {
  firInside(x, at, hv, taps, y, from, to);
}

#if CLO_FIR_AVX2
// The same sums in four registers of four outputs each.
__attribute__((target("avx2"))) void firInsideAvx2(const double* x, const std::size_t* at, const double* hv,
                                                   std::size_t taps, double* y, std::size_t from, std::size_t to) {
  std::size_t i = from;
  for (; i + 16 <= to; i += 16) {
    __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd(), a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
    for (std::size_t t = 0; t < taps; ++t) {
      const __m256d h = _mm256_broadcast_sd(hv + t);
      const double* src = x + (i - at[t]);
      a0 = _mm256_add_pd(a0, _mm256_mul_pd(h, _mm256_loadu_pd(src)));
      a1 = _mm256_add_pd(a1, _mm256_mul_pd(h, _mm256_loadu_pd(src + 4)));
      a2 = _mm256_add_pd(a2, _mm256_mul_pd(h, _mm256_loadu_pd(src + 8)));
      a3 = _mm256_add_pd(a3, _mm256_mul_pd(h, _mm256_loadu_pd(src + 12)));
    }
    _mm256_storeu_pd(y + i, a0);
    _mm256_storeu_pd(y + i + 4, a1);
    _mm256_storeu_pd(y + i + 8, a2);
    _mm256_storeu_pd(y + i + 12, a3);
  }
  firInside(x, at, hv, taps, y, i, to);
}
#endif

}  // namespace

std::vector<double> convFir(std::span<const double> x, std::span<const double> h,
                            const std::function<void(double)>& onProgress) {
  const std::size_t n = x.size();
  std::vector<double> y(n, 0.0);
  // Taps equal to 0 add nothing and are skipped.
  std::vector<std::size_t> at;
  std::vector<double> hv;
  for (std::size_t j = 0; j < h.size(); ++j) {
    if (h[j] != 0.0) {
      at.push_back(j);
      hv.push_back(h[j]);
    }
  }
  // Before the filter's length some taps reach before the start.
  const std::size_t inside = std::min(n, h.empty() ? 0 : h.size() - 1);
  for (std::size_t i = 0; i < inside; ++i) {
    double sum = 0.0;
    for (std::size_t t = 0; t < at.size() && at[t] <= i; ++t) sum += hv[t] * x[i - at[t]];
    y[i] = sum;
  }
#if CLO_FIR_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  const auto run = avx2 ? firInsideAvx2 : firInsideBaseline;
#else
  const auto run = firInsideBaseline;
#endif
  // In steps of 65536 outputs, each reported as it ends.
  for (std::size_t from = 0; from < n; from += std::size_t(kProgressStep)) {
    const std::size_t to = std::min(n, from + std::size_t(kProgressStep));
    if (to > inside) run(x.data(), at.data(), hv.data(), at.size(), y.data(), std::max(from, inside), to);
    if (onProgress && to - from == std::size_t(kProgressStep)) onProgress(double(to) / double(n));
  }
  if (onProgress) onProgress(1.0);
  return y;
}

std::vector<double> biquadApply(std::span<const double> x, const Biquad& c) {
  const auto [b0, b1, b2, d1, d2] = c;
  std::vector<double> y(x.size());
  double s1 = 0.0, s2 = 0.0;
  for (std::size_t t = 0; t < x.size(); ++t) {
    const double v = x[t];
    const double out = b0 * v + s1;
    s1 = b1 * v - d1 * out + s2;
    s2 = b2 * v - d2 * out;
    y[t] = out;
  }
  return y;
}

std::array<Biquad, 2> kWeightingAt(double rate) {
  // The standard's filter is the bilinear transform, pre-warped, of an analogue shelf whose
  // mid-band gain is not the cookbook's square root of the shelf gain: with the same corner,
  // Q and gain the cookbook's shelf is 0.25 dB low at 1 kHz and misses the calibration. This
  // form gives the standard's published 48 kHz coefficients.
  std::array<Biquad, 2> stages{};
  {
    const double K = std::tan(kPi * 1681.974450955533 / rate);
    const double Q = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + K / Q + K * K;
    stages[0] = {(vh + vb * K / Q + K * K) / a0, 2.0 * (K * K - vh) / a0, (vh - vb * K / Q + K * K) / a0,
                 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
  }
  {
    const double K = std::tan(kPi * 38.13547087602444 / rate);
    const double Q = 0.5003270373238773;
    const double a0 = 1.0 + K / Q + K * K;
    stages[1] = {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0};
  }
  return stages;
}

std::array<Biquad, 2> kWeighting() { return kWeightingAt(44100.0); }

namespace {

double lufs(double z) { return 10.0 * std::log10(std::max(z, 1e-30)) - 0.691; }

}  // namespace

double integratedLoudness(std::span<const double> x) {
  constexpr std::size_t kBlock = 17640;  // 400 ms
  constexpr std::size_t kHop = 4410;     // 100 ms
  const std::array<Biquad, 2> k = kWeighting();
  const std::vector<double> weighted = biquadApply(biquadApply(x, k[0]), k[1]);
  std::vector<double> powers;
  for (std::size_t start = 0; start + kBlock <= weighted.size(); start += kHop) {
    double sum = 0.0;
    for (std::size_t i = start; i < start + kBlock; ++i) sum += weighted[i] * weighted[i];
    powers.push_back(sum / double(kBlock));
  }
  const auto gatedMean = [&](double threshold, std::size_t& kept) {
    double sum = 0.0;
    kept = 0;
    for (double z : powers) {
      if (lufs(z) > threshold) {
        sum += z;
        ++kept;
      }
    }
    return kept == 0 ? 0.0 : sum / double(kept);
  };
  std::size_t kept = 0;
  const double absolute = gatedMean(-70.0, kept);
  if (kept == 0) return -200.0;
  const double relative = gatedMean(lufs(absolute) - 10.0, kept);
  if (kept == 0) return -200.0;
  return lufs(relative);
}

double maxAbs(std::span<const double> values) {
  double best = 0.0;
  for (double v : values) {
    const double m = std::fabs(v);
    if (m > best) best = m;
  }
  return best;
}

void checkFinite(std::span<const double> values, const std::string& what) {
  for (double v : values) {
    if (!std::isfinite(v)) {
      throw CloStateError("NAM conversion failed: the " + what +
                          " has non-finite values (NaN/Inf); the .nam is damaged or not supported");
    }
  }
}

}  // namespace zumbralo::clo_dsp
