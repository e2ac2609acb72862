#include "zumbralo/protocol/clo_dsp/fourier.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace zumbralo::clo_dsp {
namespace {

constexpr std::size_t kBits = 13;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CLO_FFT_AVX2 1
#else
#define CLO_FFT_AVX2 0
#endif

// The butterflies of every stage after the bit reversal. Each value is one product and sum in
// a fixed order whatever the vector width, so both compilations give the same bits.
[[gnu::always_inline]] inline void stages(double* __restrict re, double* __restrict im, const double* stageCos,
                                          const double* stageSin, double sign) {
  for (std::size_t half = 1; half < kFftSize; half *= 2) {
    const double* __restrict cw = stageCos + (half - 1);
    const double* __restrict sw = stageSin + (half - 1);
    for (std::size_t b = 0; b < kFftSize; b += 2 * half) {
      double* __restrict topRe = re + b;
      double* __restrict topIm = im + b;
      double* __restrict bottomRe = re + b + half;
      double* __restrict bottomIm = im + b + half;
      for (std::size_t k = 0; k < half; ++k) {
        const double wr = cw[k];
        const double wi = sign * sw[k];
        const double tr = wr * bottomRe[k] - wi * bottomIm[k];
        const double ti = wr * bottomIm[k] + wi * bottomRe[k];
        bottomRe[k] = topRe[k] - tr;
        bottomIm[k] = topIm[k] - ti;
        topRe[k] += tr;
        topIm[k] += ti;
      }
    }
  }
}

void stagesBaseline(double* re, double* im, const double* stageCos, const double* stageSin, double sign) {
  stages(re, im, stageCos, stageSin, sign);
}

#if CLO_FFT_AVX2
__attribute__((target("avx2"))) void stagesAvx2(double* re, double* im, const double* stageCos, const double* stageSin,
                                                double sign) {
  stages(re, im, stageCos, stageSin, sign);
}
#endif

}  // namespace

Fft::Fft()
    : reversed_(kFftSize), cos_(kFftSize / 2), sin_(kFftSize / 2), stageCos_(kFftSize - 1), stageSin_(kFftSize - 1) {
  for (std::size_t i = 0; i < kFftSize; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < kBits; ++b) r |= ((i >> b) & 1u) << (kBits - 1 - b);
    reversed_[i] = std::uint16_t(r);
    if (i < r) {
      swaps_.push_back(std::uint16_t(i));
      swaps_.push_back(std::uint16_t(r));
    }
  }
  for (std::size_t j = 0; j < kFftSize / 2; ++j) {
    cos_[j] = std::cos(2.0 * std::numbers::pi * double(j) / double(kFftSize));
    sin_[j] = std::sin(2.0 * std::numbers::pi * double(j) / double(kFftSize));
  }
  for (std::size_t half = 1; half < kFftSize; half *= 2) {
    const std::size_t step = kFftSize / (2 * half);
    for (std::size_t k = 0; k < half; ++k) {
      stageCos_[half - 1 + k] = cos_[step * k];
      stageSin_[half - 1 + k] = sin_[step * k];
    }
  }
}

void Fft::transform(double* re, double* im, bool inverse) const {
  for (std::size_t p = 0; p < swaps_.size(); p += 2) {
    const std::size_t i = swaps_[p], r = swaps_[p + 1];
    std::swap(re[i], re[r]);
    std::swap(im[i], im[r]);
  }
  const double sign = inverse ? 1.0 : -1.0;
#if CLO_FFT_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return stagesAvx2(re, im, stageCos_.data(), stageSin_.data(), sign);
#endif
  stagesBaseline(re, im, stageCos_.data(), stageSin_.data(), sign);
}

const Fft& fft() {
  thread_local const Fft instance;
  return instance;
}

const std::vector<double>& hannWindow() {
  thread_local const std::vector<double> window = [] {
    std::vector<double> w(kFftSize);
    for (std::size_t i = 0; i < kFftSize; ++i)
      w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kFftSize));
    return w;
  }();
  return window;
}

void rfftForwardInto(std::span<const double> x, double* re, double* im, double* outRe, double* outIm) {
  const std::size_t n = std::min(x.size(), kFftSize);
  std::copy(x.begin(), x.begin() + std::ptrdiff_t(n), re);
  std::fill(re + n, re + kFftSize, 0.0);
  std::fill(im, im + kFftSize, 0.0);
  fft().transform(re, im, false);
  std::copy(re, re + kHalfBins, outRe);
  std::copy(im, im + kHalfBins, outIm);
}

std::vector<double> irfft(std::span<const double> re, std::span<const double> im) {
  std::vector<double> xr(kFftSize), xi(kFftSize);
  for (std::size_t k = 0; k < kHalfBins; ++k) {
    xr[k] = re[k];
    xi[k] = im[k];
  }
  for (std::size_t k = 1; k < kHalfBins - 1; ++k) {
    xr[kFftSize - k] = re[k];
    xi[kFftSize - k] = -im[k];
  }
  fft().transform(xr.data(), xi.data(), true);
  return xr;
}

std::int64_t frameCount(std::int64_t length) {
  const auto size = std::int64_t(kFftSize), hop = std::int64_t(kFrameHop);
  return length < size ? 0 : (length - size) / hop + 1;
}

Frames::Frames(std::span<const double> signal, std::int64_t length, bool cache,
               const std::function<void(double)>& onFrame)
    : signal_(signal),
      length_(std::clamp<std::int64_t>(length, 0, std::int64_t(signal.size()))),
      count_(frameCount(length_)) {
  if (!cache) return;
  re_.resize(std::size_t(count_) * kHalfBins);
  im_.resize(std::size_t(count_) * kHalfBins);
  std::vector<double> re(kFftSize), im(kFftSize);
  for (std::int64_t k = 0; k < count_; ++k) {
    transform(k, re.data(), im.data());
    std::copy(re.begin(), re.begin() + kHalfBins, re_.begin() + std::ptrdiff_t(std::size_t(k) * kHalfBins));
    std::copy(im.begin(), im.begin() + kHalfBins, im_.begin() + std::ptrdiff_t(std::size_t(k) * kHalfBins));
    if (onFrame) onFrame(double(k + 1) / double(count_));
  }
  cached_ = true;
}

void Frames::transform(std::int64_t k, double* re, double* im) const {
  const std::vector<double>& hann = hannWindow();
  const double* at = signal_.data() + std::size_t(k) * kFrameHop;
  for (std::size_t i = 0; i < kFftSize; ++i) re[i] = at[i] * hann[i];
  std::fill(im, im + kFftSize, 0.0);
  fft().transform(re, im, false);
}

void Frames::spectrum(std::int64_t k, double* re, double* im) const {
  if (!cached_) {
    transform(k, re, im);
    return;
  }
  const std::size_t at = std::size_t(k) * kHalfBins;
  std::copy(re_.begin() + std::ptrdiff_t(at), re_.begin() + std::ptrdiff_t(at + kHalfBins), re);
  std::copy(im_.begin() + std::ptrdiff_t(at), im_.begin() + std::ptrdiff_t(at + kHalfBins), im);
}

std::vector<double> convFft(std::span<const double> x, std::span<const double> h) {
  if (h.size() > kFftSize) {
    throw std::out_of_range("convFft: a filter of " + std::to_string(h.size()) + " taps is longer than the FFT size " +
                            std::to_string(kFftSize));
  }
  const std::size_t n = x.size();
  std::vector<double> y(n, 0.0);
  if (h.empty() || n == 0) return y;
  std::vector<double> hr(kFftSize, 0.0), hi(kFftSize, 0.0);
  std::copy(h.begin(), h.end(), hr.begin());
  const Fft& f = fft();
  f.transform(hr.data(), hi.data(), false);
  const std::size_t block = kFftSize + 1 - h.size();
  std::vector<double> re(kFftSize), im(kFftSize);
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t take = std::min(block, n - start);
    std::copy(x.begin() + std::ptrdiff_t(start), x.begin() + std::ptrdiff_t(start + take), re.begin());
    std::fill(re.begin() + std::ptrdiff_t(take), re.end(), 0.0);
    std::fill(im.begin(), im.end(), 0.0);
    f.transform(re.data(), im.data(), false);
    for (std::size_t k = 0; k < kFftSize; ++k) {
      const double r = re[k] * hr[k] - im[k] * hi[k];
      const double i = re[k] * hi[k] + im[k] * hr[k];
      re[k] = r;
      im[k] = i;
    }
    f.transform(re.data(), im.data(), true);
    const std::size_t keep = std::min(kFftSize, n - start);
    for (std::size_t i = 0; i < keep; ++i) y[start + i] += re[i] / double(kFftSize);
  }
  return y;
}

HalfSpectrum welchPairs(const std::vector<WelchPair>& pairs, const std::function<void(double)>& onProgress, double magMatch) {
  std::int64_t total = 0;
  for (const auto& [u, frames] : pairs) total += frameCount(std::min(std::int64_t(u.size()), frames->length()));
  std::vector<double> sxyRe(kHalfBins, 0.0), sxyIm(kHalfBins, 0.0), sxx(kHalfBins, 0.0), syy(kHalfBins, 0.0);
  std::vector<double> ur(kFftSize), ui(kFftSize), yr(kFftSize), yi(kFftSize);
  const std::vector<double>& hann = hannWindow();
  const Fft& f = fft();
  std::int64_t done = 0;
  for (const auto& [u, frames] : pairs) {
    const std::int64_t count = frameCount(std::min(std::int64_t(u.size()), frames->length()));
    for (std::int64_t k = 0; k < count; ++k) {
      const double* at = u.data() + std::size_t(k) * kFrameHop;
      for (std::size_t i = 0; i < kFftSize; ++i) ur[i] = at[i] * hann[i];
      std::fill(ui.begin(), ui.end(), 0.0);
      f.transform(ur.data(), ui.data(), false);
      frames->spectrum(k, yr.data(), yi.data());
      for (std::size_t b = 0; b < kHalfBins; ++b) {
        // conj(U) * Y
        sxyRe[b] += ur[b] * yr[b] + ui[b] * yi[b];
        sxyIm[b] += ur[b] * yi[b] - ui[b] * yr[b];
        sxx[b] += ur[b] * ur[b] + ui[b] * ui[b];
        if (magMatch > 0.0) syy[b] += yr[b] * yr[b] + yi[b] * yi[b];
      }
      ++done;
      if (onProgress) onProgress(double(done) / double(total));
    }
  }
  double peak = 0.0;
  for (double v : sxx) peak = std::max(peak, v);
  HalfSpectrum h{std::vector<double>(kHalfBins), std::vector<double>(kHalfBins)};
  for (std::size_t b = 0; b < kHalfBins; ++b) {
    const double d = sxx[b] + 1e-5 * peak;
    h.re[b] = sxyRe[b] / d;
    h.im[b] = sxyIm[b] / d;
  }
  if (magMatch > 0.0) magnitudeMatch(h.re, h.im, sxyRe, sxyIm, sxx, syy, magMatch);
  return h;
}

void magnitudeMatch(std::span<double> hRe, std::span<double> hIm, std::span<const double> sxyRe,
                    std::span<const double> sxyIm, std::span<const double> sxx, std::span<const double> syy,
                    double strength) {
  constexpr double kMostBoost = 3.981071705534973;  // +12 dB
  std::vector<double> r(kHalfBins);
  for (std::size_t b = 0; b < kHalfBins; ++b) {
    const double cross = std::sqrt(sxyRe[b] * sxyRe[b] + sxyIm[b] * sxyIm[b]);
    r[b] = std::sqrt(syy[b] * sxx[b]) / std::max(cross, 1e-300);
  }
  const std::vector<double> smooth = logsmooth(r);
  for (std::size_t b = 0; b < kHalfBins; ++b) {
    double v = smooth[b];
    v = std::isnan(v) ? kMostBoost : std::clamp(v, 1.0, kMostBoost);
    const double gain = std::pow(v, strength);
    hRe[b] *= gain;
    hIm[b] *= gain;
  }
}

namespace {

std::vector<double> smoothBy(std::span<const double> p, double a, double b) {
  constexpr std::int64_t kLast = std::int64_t(kHalfBins) - 1;
  std::vector<double> out(kHalfBins);
  out[0] = p[0];
  for (std::int64_t k = 1; k <= kLast; ++k) {
    const std::int64_t hi = std::min(kLast, std::int64_t(std::floor(double(k) * b)));
    const std::int64_t lo = std::min(std::max<std::int64_t>(1, std::int64_t(std::floor(double(k) * a))), hi);
    double sum = 0.0;
    for (std::int64_t i = lo; i <= hi; ++i) sum += p[std::size_t(i)];
    out[std::size_t(k)] = sum / double(hi - lo + 1);
  }
  return out;
}

}  // namespace

std::vector<double> logsmooth(std::span<const double> p) { return smoothBy(p, 0.9438743126816935, 1.0594630943592953); }

std::vector<double> logsmoothBy(std::span<const double> p) {
  return smoothBy(p, 0.8908987181403393, 1.122462048309373);
}

}  // namespace zumbralo::clo_dsp
