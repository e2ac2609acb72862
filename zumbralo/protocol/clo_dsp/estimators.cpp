/*
 * Turns probe signals into the building blocks of the clone fit: a noise check, a response without
 * its floor, a pre-filter and a post-filter. smallSignalRatio gives the magnitude that minphaseMag
 * makes into taps, while deconv undoes a post-filter to estimate the signal in front of it. Bins
 * are 48000 / 8192 = 5.86 Hz apart, and inverse transforms come back unscaled, hence the divisions
 * by kFftSize. Lower limits such as 1e-9 keep logarithms and quotients finite where a bin is
 * silent.
 */
#include "zumbralo/protocol/clo_dsp/estimators.h"

#include <algorithm>
#include <limits>

namespace zumbralo::clo_dsp {

namespace {

constexpr std::int64_t kFloorFrom = 732000, kFloorTo = 800000;
constexpr std::int64_t kQuietMaxLength = 708000;
constexpr std::size_t kQuietLowBin = 18, kQuietHighBin = 1366;  // 105 Hz .. 8.0 kHz
constexpr std::size_t kOneKhzBin = 170, kLowHoldBin = 7, kHighHoldBin = 1366;
constexpr std::size_t kPreTaps = 128, kPostTaps = 2048;

}  // namespace

// Splits the response's power in each bin into the part that follows the input, |sxy|^2 / sxx, and
// the rest, which counts as noise. The split needs several frames: with one frame the first part
// equals the whole power, up to rounding.
CloQuietCheck quietCheck(std::span<const double> xSmall, std::span<const double> ySmall, const Frames& yFrames) {
  CloQuietCheck out;
  if (std::int64_t(ySmall.size()) >= kFloorTo) {
    double sum = 0.0;
    for (std::int64_t t = kFloorFrom; t < kFloorTo; ++t) sum += ySmall[std::size_t(t)];
    out.floor = sum / double(kFloorTo - kFloorFrom);
  }
  const std::int64_t n = std::min({std::int64_t(xSmall.size()), yFrames.length(), kQuietMaxLength});
  const std::int64_t frames = frameCount(n);
  // Without a frame the ratio is infinite, so quiet() is false and the caller removes no floor.
  if (frames == 0) {
    out.snrDb = std::numeric_limits<double>::infinity();
    return out;
  }
  const std::size_t bins = kQuietHighBin - kQuietLowBin + 1;
  std::vector<double> sxyRe(bins, 0.0), sxyIm(bins, 0.0), sxx(bins, 0.0), syy(bins, 0.0);
  std::vector<double> xr(kHalfBins), xi(kHalfBins), yrBuffer(kHalfBins), yiBuffer(kHalfBins);
  const std::vector<double>& hann = hannWindow();
  for (std::int64_t k = 0; k < frames; ++k) {
    fft().realForward(xSmall.data() + std::size_t(k) * kFrameHop, kFftSize, hann.data(), xr.data(), xi.data());
    const auto [yr, yi] = yFrames.bins(k, yrBuffer.data(), yiBuffer.data());
    for (std::size_t b = 0; b < bins; ++b) {
      const std::size_t j = b + kQuietLowBin;
      sxyRe[b] += xr[j] * yr[j] + xi[j] * yi[j];
      sxyIm[b] += xr[j] * yi[j] - xi[j] * yr[j];
      sxx[b] += xr[j] * xr[j] + xi[j] * xi[j];
      syy[b] += yr[j] * yr[j] + yi[j] * yi[j];
    }
  }
  double coherent = 0.0, noise = 0.0;
  for (std::size_t b = 0; b < bins; ++b) {
    const double c = (sxyRe[b] * sxyRe[b] + sxyIm[b] * sxyIm[b]) / std::max(sxx[b], 1e-300);
    coherent += c;
    // Rounding can lift c slightly above syy; the limit at 0 keeps such a bin from lowering the
    // noise sum.
    noise += std::max(syy[b] - c, 0.0);
  }
  out.snrDb = coherent > 0.0 ? 10.0 * std::log10(coherent / std::max(noise, 1e-300))
                             : -std::numeric_limits<double>::infinity();
  return out;
}

// w0 is 2 pi 5 / 48000. The floor goes first because the filter starts at rest: a constant offset
// would otherwise enter as a step and ring at the start of the output.
std::vector<double> removeFloor(std::span<const double> y, double floor) {
  const double w0 = 0.0006544984694978735;
  const double alpha = std::sin(w0) * 0.7071067811865476;
  const double cw = std::cos(w0);
  const double b0 = (1.0 + cw) / 2.0 / (1.0 + alpha);
  const double b1 = -(1.0 + cw) / (1.0 + alpha);
  const double b2 = b0;
  const double d1 = -2.0 * cw / (1.0 + alpha);
  const double d2 = (1.0 - alpha) / (1.0 + alpha);
  std::vector<double> out(y.size());
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (std::size_t t = 0; t < y.size(); ++t) {
    const double x = y[t] - floor;
    const double v = b0 * x + b1 * x1 + b2 * x2 - d1 * y1 - d2 * y2;
    out[t] = v;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = v;
  }
  return out;
}

std::vector<double> smallSignalRatio(const HalfSpectrum& sSmall, const HalfSpectrum& sFull) {
  std::vector<double> r(kHalfBins);
  for (std::size_t k = 0; k < kHalfBins; ++k) {
    r[k] = std::hypot(sSmall.re[k], sSmall.im[k]) / std::max(std::hypot(sFull.re[k], sFull.im[k]), 1e-9);
  }
  r = logsmooth(r);
  // The level at bin 170 is divided out before the holds and the limits, so 0.01 and 100 are
  // relative to it.
  const double norm = std::max(r[kOneKhzBin], 1e-9);
  for (double& v : r) v /= norm;
  for (std::size_t k = 0; k < kLowHoldBin; ++k) r[k] = r[kLowHoldBin];
  for (std::size_t k = kHighHoldBin + 1; k < kHalfBins; ++k) r[k] = r[kHighHoldBin];
  // std::clamp would pass NaN on, so it is caught first and becomes the upper limit.
  for (double& v : r) v = std::isnan(v) ? 100.0 : std::clamp(v, 0.01, 100.0);
  return r;
}

// Doubling cepstrum points 1 to 4095 and zeroing those above 4096 makes the cepstrum one-sided;
// its transform then holds the log magnitude in re and the matching minimum phase in im.
std::vector<double> minphaseMag(std::span<const double> magnitude) {
  const Fft& f = fft();
  std::vector<double> re(kFftSize, 0.0), im(kFftSize, 0.0);
  for (std::size_t k = 0; k < kHalfBins; ++k) re[k] = std::log(std::max(magnitude[k], 1e-9));
  for (std::size_t k = 1; k < kHalfBins - 1; ++k) re[kFftSize - k] = re[k];
  f.transform(re.data(), im.data(), true);
  for (std::size_t i = 0; i < kFftSize; ++i) {
    const double c = re[i] / double(kFftSize);
    re[i] = (i == 0 || i == kFftSize / 2) ? c : (i < kFftSize / 2 ? 2.0 * c : 0.0);
    im[i] = 0.0;
  }
  f.transform(re.data(), im.data(), false);
  for (std::size_t k = 0; k < kFftSize; ++k) {
    const double m = std::exp(re[k]);
    const double p = im[k];
    re[k] = m * std::cos(p);
    im[k] = m * std::sin(p);
  }
  f.transform(re.data(), im.data(), true);
  std::vector<double> h(kPreTaps);
  for (std::size_t i = 0; i < kPreTaps; ++i) h[i] = re[i] / double(kFftSize);
  return h;
}

std::vector<double> firify(const HalfSpectrum& half) {
  const std::vector<double> x = irfft(half.re, half.im);
  std::vector<double> h(kPostTaps);
  for (std::size_t i = 0; i < kPostTaps; ++i) h[i] = x[i] / double(kFftSize);
  return h;
}

// The inverse is conj(H) / (|H|^2 + 0.003 e). At the strongest bin that is 1 / (1.003 H), while
// bins far below the peak are damped instead of raised without bound.
std::vector<double> deconv(const Frames& frames, std::span<const double> post,
                           const std::function<void(double)>& onProgress) {
  const Fft& f = fft();
  std::vector<double> hr(kHalfBins), hi(kHalfBins);
  f.realForward(post.data(), std::min(post.size(), kFftSize), nullptr, hr.data(), hi.data());
  double e = 0.0;
  for (std::size_t k = 0; k < kHalfBins; ++k) e = std::max(e, hr[k] * hr[k] + hi[k] * hi[k]);
  std::vector<double> gr(kHalfBins), gi(kHalfBins);
  for (std::size_t k = 0; k < kHalfBins; ++k) {
    const double d = hr[k] * hr[k] + hi[k] * hi[k] + 0.003 * e;
    // A post-filter of zeros leaves d = 0: the inverse is then 0, not NaN.
    gr[k] = d > 0.0 ? hr[k] / d : 0.0;
    gi[k] = d > 0.0 ? -hi[k] / d : 0.0;
  }
  const std::int64_t n = frames.length();
  std::vector<double> out(std::size_t(n), 0.0), weight(std::size_t(n), 0.0);
  const std::vector<double>& hann = hannWindow();
  std::vector<double> re(kFftSize), im(kFftSize);
  for (std::int64_t k = 0; k < frames.count(); ++k) {
    const auto [yr, yi] = frames.bins(k, re.data(), im.data());
    for (std::size_t j = 0; j < kHalfBins; ++j) {
      // yr and yi may point into re and im, so both results are computed before either is stored.
      const double r = yr[j] * gr[j] - yi[j] * gi[j];
      const double i = yr[j] * gi[j] + yi[j] * gr[j];
      re[j] = r;
      im[j] = i;
    }
    f.realInverse(re.data(), im.data(), re.data());
    const std::size_t at = std::size_t(k) * kFrameHop;
    for (std::size_t j = 0; j < kFftSize; ++j) {
      out[at + j] += re[j] / double(kFftSize) * hann[j];
      weight[at + j] += hann[j] * hann[j];
    }
    // From 8192 samples on, n - 6144 is at least 2048, so the divisor stays positive.
    if (onProgress && n >= std::int64_t(kFftSize)) {
      onProgress(std::min(double(k * std::int64_t(kFrameHop) + std::int64_t(kFrameHop)) / double(n - 6144), 1.0));
    }
  }
  // Dividing by the summed squared window undoes the overlap; near the ends that sum nears 0, and
  // the limit of 0.001 lets the output fade there.
  for (std::size_t t = 0; t < out.size(); ++t) out[t] /= std::max(weight[t], 0.001);
  return out;
}

}  // namespace zumbralo::clo_dsp
