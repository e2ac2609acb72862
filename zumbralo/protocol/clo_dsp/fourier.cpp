/*
 * Moves real signals between time and frequency with an 8192-point radix-2 transform, and builds
 * filtering, framing, transfer-function estimation and band smoothing on it. Real signals are
 * packed into 4096 complex points, so the real transforms share their twiddle tables and stage
 * loop with the full one. The transforms never scale: forward then inverse returns 8192 times the
 * signal, which convFft divides out itself and users of irfft must allow for. Frames and
 * welchPairs cut frames at the same offsets, so frame k of an input meets frame k of its output,
 * and the ratio is formed once all frames are summed. Tables and window belong to the calling
 * thread and stay constant once built.
 */
#include "zumbralo/protocol/clo_dsp/fourier.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace zumbralo::clo_dsp {
namespace {

// 2^13 = 8192, so this must change together with kFftSize; the half-size reversal uses one bit
// less.
constexpr std::size_t kBits = 13;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Guards both the AVX2 function and its dispatch, since the target attribute and the processor
// query are compiler extensions that exist for x86 alone.
#define CLO_FFT_AVX2 1
#else
#define CLO_FFT_AVX2 0
#endif

constexpr std::size_t kHalf = kFftSize / 2;  // 4096: the complex transform behind the real ones

// The first two stages after the bit reversal as one pass over groups of four: their twiddles
// are 1 and -i (forward) or +i (inverse), so the products are exact.
[[gnu::always_inline]] inline void firstTwoStages(double* __restrict re, double* __restrict im, std::size_t n,
                                                  double sign) {
  for (std::size_t b = 0; b < n; b += 4) {
    const double r0 = re[b] + re[b + 1], i0 = im[b] + im[b + 1];
    const double r1 = re[b] - re[b + 1], i1 = im[b] - im[b + 1];
    const double r2 = re[b + 2] + re[b + 3], i2 = im[b + 2] + im[b + 3];
    const double r3 = re[b + 2] - re[b + 3], i3 = im[b + 2] - im[b + 3];
    // The product of (r3, i3) with the twiddle sign * i: forward, with sign -1, (r3, i3) becomes
    // (i3, -r3).
    const double tr = -sign * i3, ti = sign * r3;
    re[b] = r0 + r2;
    im[b] = i0 + i2;
    re[b + 2] = r0 - r2;
    im[b + 2] = i0 - i2;
    re[b + 1] = r1 + tr;
    im[b + 1] = i1 + ti;
    re[b + 3] = r1 - tr;
    im[b + 3] = i1 - ti;
  }
}

// The butterflies of a transform of n points after the bit reversal. Each value is one product
// and sum in a fixed order whatever the vector width, so both compilations give the same bits.
[[gnu::always_inline]] inline void stages(double* __restrict re, double* __restrict im, std::size_t n,
                                          const double* stageCos, const double* stageSin, double sign) {
  firstTwoStages(re, im, n, sign);
  for (std::size_t half = 4; half < n; half *= 2) {
    // The stages before this one take 1 + 2 + ... + half / 2 = half - 1 entries, so half = 4
    // starts at entry 3. A twiddle depends on half alone and not on n, which lets the 4096-point
    // transform use the same tables and simply stop a stage earlier.
    const double* __restrict cw = stageCos + (half - 1);
    const double* __restrict sw = stageSin + (half - 1);
    for (std::size_t b = 0; b < n; b += 2 * half) {
      double* __restrict topRe = re + b;
      double* __restrict topIm = im + b;
      double* __restrict bottomRe = re + b + half;
      double* __restrict bottomIm = im + b + half;
      for (std::size_t k = 0; k < half; ++k) {
        const double wr = cw[k];
        const double wi = sign * sw[k];
        const double tr = wr * bottomRe[k] - wi * bottomIm[k];
        const double ti = wr * bottomIm[k] + wi * bottomRe[k];
        // The bottom value is written first because it needs the top one before the sum overwrites
        // it; tr and ti already hold what is needed of the old bottom.
        bottomRe[k] = topRe[k] - tr;
        bottomIm[k] = topIm[k] - ti;
        topRe[k] += tr;
        topIm[k] += ti;
      }
    }
  }
}

void stagesBaseline(double* re, double* im, std::size_t n, const double* stageCos, const double* stageSin,
                    double sign) {
  stages(re, im, n, stageCos, stageSin, sign);
}

#if CLO_FFT_AVX2
// Names avx2 without fma: a fused multiply-add rounds once where a product and a sum round twice,
// which would break the bit equality with the baseline.
__attribute__((target("avx2"))) void stagesAvx2(double* re, double* im, std::size_t n, const double* stageCos,
                                                const double* stageSin, double sign) {
  stages(re, im, n, stageCos, stageSin, sign);
}
#endif

void runStages(double* re, double* im, std::size_t n, const double* stageCos, const double* stageSin, double sign) {
#if CLO_FFT_AVX2
  // Asked once per process; later calls read the stored answer.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return stagesAvx2(re, im, n, stageCos, stageSin, sign);
#endif
  stagesBaseline(re, im, n, stageCos, stageSin, sign);
}

// Lists the index pairs to exchange and, when `reversed` is given, also the full reversal table.
// Indices are stored in 16 bits, so bits may be at most 16.
std::vector<std::uint16_t> reversalSwaps(std::size_t bits, std::vector<std::uint16_t>* reversed) {
  const std::size_t n = std::size_t(1) << bits;
  std::vector<std::uint16_t> swaps;
  if (reversed) reversed->assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t r = 0;
    for (std::size_t b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
    if (reversed) (*reversed)[i] = std::uint16_t(r);
    // Takes each pair once, from its smaller index: with 13 bits, 1 and 4096 are listed at i = 1
    // and skipped at i = 4096, where a second swap would undo the first. An index that is its own
    // reversal needs no swap.
    if (i < r) {
      swaps.push_back(std::uint16_t(i));
      swaps.push_back(std::uint16_t(r));
    }
  }
  return swaps;
}

// No index occurs in two pairs, so the order of the swaps does not matter.
void swapPairs(const std::vector<std::uint16_t>& swaps, double* re, double* im) {
  for (std::size_t p = 0; p < swaps.size(); p += 2) {
    const std::size_t i = swaps[p], r = swaps[p + 1];
    std::swap(re[i], re[r]);
    std::swap(im[i], im[r]);
  }
}

}  // namespace

Fft::Fft() : cos_(kFftSize / 2), sin_(kFftSize / 2), stageCos_(kFftSize - 1), stageSin_(kFftSize - 1) {
  swaps_ = reversalSwaps(kBits, nullptr);
  halfSwaps_ = reversalSwaps(kBits - 1, &halfReversed_);
  for (std::size_t j = 0; j < kFftSize / 2; ++j) {
    cos_[j] = std::cos(2.0 * std::numbers::pi * double(j) / double(kFftSize));
    sin_[j] = std::sin(2.0 * std::numbers::pi * double(j) / double(kFftSize));
  }
  // Copies the twiddles from cos_ and sin_ at a stride, so those must be filled first. For half =
  // 4 the step is 1024, and entries 3 to 6 take j = 0, 1024, 2048 and 3072. The stages together
  // fill 1 + 2 + ... + 4096 = 8191 entries.
  for (std::size_t half = 1; half < kFftSize; half *= 2) {
    const std::size_t step = kFftSize / (2 * half);
    for (std::size_t k = 0; k < half; ++k) {
      stageCos_[half - 1 + k] = cos_[step * k];
      stageSin_[half - 1 + k] = sin_[step * k];
    }
  }
}

void Fft::transform(double* re, double* im, bool inverse) const {
  swapPairs(swaps_, re, im);
  runStages(re, im, kFftSize, stageCos_.data(), stageSin_.data(), inverse ? 1.0 : -1.0);
}

void Fft::realForward(const double* x, std::size_t count, const double* window, double* re, double* im) const {
  // The even samples as real parts and the odd ones as imaginary parts of 4096 points, read in
  // bit-reversed order so that no swaps follow.
  const std::uint16_t* rev = halfReversed_.data();
  // The two full-length cases are kept apart from the short one so that their loops carry no test
  // per sample.
  if (count >= kFftSize && window) {
    for (std::size_t j = 0; j < kHalf; ++j) {
      const std::size_t a = 2 * std::size_t(rev[j]);
      re[j] = x[a] * window[a];
      im[j] = x[a + 1] * window[a + 1];
    }
  } else if (count >= kFftSize) {
    for (std::size_t j = 0; j < kHalf; ++j) {
      const std::size_t a = 2 * std::size_t(rev[j]);
      re[j] = x[a];
      im[j] = x[a + 1];
    }
  } else {
    for (std::size_t j = 0; j < kHalf; ++j) {
      const std::size_t a = 2 * std::size_t(rev[j]);
      // Real and imaginary part are tested separately because an odd count ends inside a pair:
      // with count = 3, the pair at a = 2 takes x[2] and a zero.
      re[j] = a < count ? (window ? x[a] * window[a] : x[a]) : 0.0;
      im[j] = a + 1 < count ? (window ? x[a + 1] * window[a + 1] : x[a + 1]) : 0.0;
    }
  }
  runStages(re, im, kHalf, stageCos_.data(), stageSin_.data(), -1.0);
  // Z = E + i O, E and O the spectra of the even and odd samples: X[k] = E[k] + e^(-2 pi i k /
  // 8192) O[k], bins k and 4096 - k from the same pair.
  const double z0r = re[0], z0i = im[0];
  // Bins 0 and 4096 both come from Z[0], whose real part is E[0] and imaginary part O[0]: the
  // twiddle is 1 for the first and -1 for the second. Index 4096 is written here, hence 4097
  // values and not 4096.
  re[0] = z0r + z0i;
  im[0] = 0.0;
  re[kHalf] = z0r - z0i;
  im[kHalf] = 0.0;
  // Bin 2048 is its own partner and its twiddle is -i, so X = E - i O, the conjugate of Z. The
  // loop below leaves it out.
  im[kHalf / 2] = -im[kHalf / 2];
  for (std::size_t k = 1; k < kHalf / 2; ++k) {
    const double ar = re[k], ai = im[k], br = re[kHalf - k], bi = im[kHalf - k];
    // As E and O are spectra of real signals, E is half of Z[k] + conj Z[4096 - k], and O is half
    // their difference divided by i. Both bins are read before either is written, which makes the
    // work in place possible.
    const double er = 0.5 * (ar + br), ei = 0.5 * (ai - bi);
    const double orr = 0.5 * (ai + bi), oi = 0.5 * (br - ar);
    const double c = cos_[k], s = sin_[k];
    const double p = c * orr + s * oi, q = c * oi - s * orr;
    re[k] = er + p;
    im[k] = ei + q;
    re[kHalf - k] = er - p;
    im[kHalf - k] = q - ei;
  }
}

void Fft::realInverse(double* re, double* im, double* out) const {
  // The half spectrum folded into the 4096 points whose inverse holds the even samples as real
  // parts and the odd ones as imaginary parts.
  const double x0 = re[0], xm = re[kHalf];
  // Undoes the split of realForward but leaves out its factor 0.5, so the points are 2 (E + i O).
  // With the unscaled 4096-point inverse this gives 8192 times the signal, the same scale as
  // transform.
  re[0] = x0 + xm;
  im[0] = x0 - xm;
  re[kHalf / 2] = 2.0 * re[kHalf / 2];
  im[kHalf / 2] = -2.0 * im[kHalf / 2];
  for (std::size_t k = 1; k < kHalf / 2; ++k) {
    const double ar = re[k], ai = im[k], br = re[kHalf - k], bi = im[kHalf - k];
    const double sr = ar + br, si = ai - bi;
    const double dr = ar - br, di = ai + bi;
    const double c = cos_[k], s = sin_[k];
    const double p = c * di + s * dr, q = c * dr - s * di;
    re[k] = sr - p;
    im[k] = si + q;
    re[kHalf - k] = sr + p;
    im[kHalf - k] = q - si;
  }
  // Here the points are folded in natural order, so the reversal needs swaps, unlike in
  // realForward, which reads its input already reversed.
  swapPairs(halfSwaps_, re, im);
  runStages(re, im, kHalf, stageCos_.data(), stageSin_.data(), 1.0);
  // From the top down, so that out may be re.
  for (std::size_t m = kHalf; m-- > 0;) {
    const double a = re[m], b = im[m];
    out[2 * m] = a;
    out[2 * m + 1] = b;
  }
}

// One instance per thread, so the reference must not be kept beyond the end of the thread that
// asked for it.
const Fft& fft() {
  thread_local const Fft instance;
  return instance;
}

const std::vector<double>& hannWindow() {
  // Divided by 8192 and not 8191, which makes the window periodic: it is 0 at index 0, reaches 1
  // at 4096, and the zero that would close it falls on index 8192, the start of the next period.
  thread_local const std::vector<double> window = [] {
    std::vector<double> w(kFftSize);
    for (std::size_t i = 0; i < kFftSize; ++i)
      w[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(kFftSize));
    return w;
  }();
  return window;
}

void rfftForwardInto(std::span<const double> x, double* re, double* im, double* outRe, double* outIm) {
  fft().realForward(x.data(), std::min(x.size(), kFftSize), nullptr, re, im);
  std::copy(re, re + kHalfBins, outRe);
  std::copy(im, im + kHalfBins, outIm);
}

// Works on copies because realInverse overwrites its input. xr has the full 8192 values since it
// also receives the output; both spans must hold at least 4097.
std::vector<double> irfft(std::span<const double> re, std::span<const double> im) {
  std::vector<double> xr(kFftSize), xi(kHalfBins);
  std::copy_n(re.begin(), kHalfBins, xr.begin());
  std::copy_n(im.begin(), kHalfBins, xi.begin());
  fft().realInverse(xr.data(), xi.data(), xr.data());
  return xr;
}

// Counts whole frames only, and samples after the last one are left out: 8192 to 10239 samples
// give 1 frame, 10240 give 2.
std::int64_t frameCount(std::int64_t length) {
  const auto size = std::int64_t(kFftSize), hop = std::int64_t(kFrameHop);
  return length < size ? 0 : (length - size) / hop + 1;
}

// The length is clamped to the signal before the frames are counted, so no counted frame reads
// past its end. Caching computes every frame here, at two times 4097 doubles per frame, about 64
// KiB; without it each request transforms anew.
Frames::Frames(std::span<const double> signal, std::int64_t length, bool cache,
               const std::function<void(double)>& onFrame)
    : signal_(signal),
      length_(std::clamp<std::int64_t>(length, 0, std::int64_t(signal.size()))),
      count_(frameCount(length_)) {
  if (!cache) return;
  re_.resize(std::size_t(count_) * kHalfBins);
  im_.resize(std::size_t(count_) * kHalfBins);
  for (std::int64_t k = 0; k < count_; ++k) {
    const std::size_t at = std::size_t(k) * kHalfBins;
    transform(k, re_.data() + at, im_.data() + at);
    if (onFrame) onFrame(double(k + 1) / double(count_));
  }
  cached_ = true;
}

// k is not checked and must lie in 0 .. count() - 1; a larger one would read beyond the signal.
void Frames::transform(std::int64_t k, double* re, double* im) const {
  fft().realForward(signal_.data() + std::size_t(k) * kFrameHop, kFftSize, hannWindow().data(), re, im);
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

// Spares the copy that spectrum makes. The pointers lead either into the cache, valid as long as
// this object, or to the caller's scratch, valid until that is reused, so callers must read
// through them and not assume re and im were filled.
std::pair<const double*, const double*> Frames::bins(std::int64_t k, double* re, double* im) const {
  if (!cached_) {
    transform(k, re, im);
    return {re, im};
  }
  const std::size_t at = std::size_t(k) * kHalfBins;
  return {re_.data() + at, im_.data() + at};
}

std::vector<double> convFft(std::span<const double> x, std::span<const double> h) {
  // Must come before the block size is computed: 8193 taps would give a block of 0 and a loop that
  // never advances.
  if (h.size() > kFftSize) {
    throw std::out_of_range("convFft: a filter of " + std::to_string(h.size()) + " taps is longer than the FFT size " +
                            std::to_string(kFftSize));
  }
  const std::size_t n = x.size();
  std::vector<double> y(n, 0.0);
  if (h.empty() || n == 0) return y;
  const Fft& f = fft();
  std::vector<double> hr(kHalfBins), hi(kHalfBins);
  f.realForward(h.data(), h.size(), nullptr, hr.data(), hi.data());
  // The longest block whose filtered length, block + taps - 1, still fits in 8192, so that nothing
  // wraps round to the front. With 2048 taps the block is 6145 samples.
  const std::size_t block = kFftSize + 1 - h.size();
  std::vector<double> re(kFftSize), im(kHalfBins);
  for (std::size_t start = 0; start < n; start += block) {
    const std::size_t take = std::min(block, n - start);
    f.realForward(x.data() + start, take, nullptr, re.data(), im.data());
    for (std::size_t k = 0; k < kHalfBins; ++k) {
      const double r = re[k] * hr[k] - im[k] * hi[k];
      const double i = re[k] * hi[k] + im[k] * hr[k];
      re[k] = r;
      im[k] = i;
    }
    f.realInverse(re.data(), im.data(), re.data());
    // Adds the block's tail of taps - 1 samples onto the range of the following blocks, which add
    // their own part there; what would run past the end of x is dropped.
    const std::size_t keep = std::min(kFftSize, n - start);
    for (std::size_t i = 0; i < keep; ++i) y[start + i] += re[i] / double(kFftSize);
  }
  return y;
}

// Sums the spectra of all pairs before dividing, so louder frames weigh more than quiet ones. Each
// pair is cut to the shorter of its two signals, and one with fewer than 8192 samples adds
// nothing.
HalfSpectrum welchPairs(const std::vector<WelchPair>& pairs, const std::function<void(double)>& onProgress, double magMatch) {
  std::int64_t total = 0;
  for (const auto& [u, frames] : pairs) total += frameCount(std::min(std::int64_t(u.size()), frames->length()));
  std::vector<double> sxyRe(kHalfBins, 0.0), sxyIm(kHalfBins, 0.0), sxx(kHalfBins, 0.0), syy(kHalfBins, 0.0);
  std::vector<double> ur(kHalfBins), ui(kHalfBins), yrBuffer(kHalfBins), yiBuffer(kHalfBins);
  const std::vector<double>& hann = hannWindow();
  const Fft& f = fft();
  std::int64_t done = 0;
  for (const auto& [u, frames] : pairs) {
    const std::int64_t count = frameCount(std::min(std::int64_t(u.size()), frames->length()));
    for (std::int64_t k = 0; k < count; ++k) {
      f.realForward(u.data() + std::size_t(k) * kFrameHop, kFftSize, hann.data(), ur.data(), ui.data());
      const auto [yr, yi] = frames->bins(k, yrBuffer.data(), yiBuffer.data());
      for (std::size_t b = 0; b < kHalfBins; ++b) {
        // conj(U) * Y
        sxyRe[b] += ur[b] * yr[b] + ui[b] * yi[b];
        sxyIm[b] += ur[b] * yi[b] - ui[b] * yr[b];
        sxx[b] += ur[b] * ur[b] + ui[b] * ui[b];
        // The output power serves the magnitude match alone, so it is not summed without one.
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
    // The floor is relative to the strongest bin, so the estimate does not depend on the input's
    // level. At the peak it changes almost nothing, while a bin with 1e-5 of the peak power is
    // halved, which keeps bins with little input from blowing up.
    const double d = sxx[b] + 1e-5 * peak;
    h.re[b] = sxyRe[b] / d;
    h.im[b] = sxyIm[b] / d;
  }
  // Passes the plain sums, without the floor added above.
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
    // H1 has the magnitude |Sxy| / Sxx, so this ratio brings it to sqrt(Syy / Sxx). It is at least
    // 1 apart from rounding, as |Sxy|^2 cannot exceed Sxx Syy: a coherence of 0.25 gives 2. The
    // small bound prevents a division by zero.
    r[b] = std::sqrt(syy[b] * sxx[b]) / std::max(cross, 1e-300);
  }
  // Smoothed before the limits apply, so one bin with a very large ratio also lifts the bins whose
  // bands contain it.
  const std::vector<double> smooth = logsmooth(r);
  for (std::size_t b = 0; b < kHalfBins; ++b) {
    double v = smooth[b];
    // std::clamp would let a NaN through, so it is tested first and takes the full boost. The
    // lower limit of 1 means the match never attenuates.
    v = std::isnan(v) ? kMostBoost : std::clamp(v, 1.0, kMostBoost);
    // In decibels the strength is a plain factor: 0.5 turns a boost of +12 dB into +6 dB. The gain
    // is real and positive, so the phase of H stays.
    const double gain = std::pow(v, strength);
    hRe[b] *= gain;
    hIm[b] *= gain;
  }
}

namespace {

// Averages p from floor(k a) to floor(k b) around each bin k, a width that grows with frequency.
// Results go to a separate vector so that no band reads values already smoothed.
std::vector<double> smoothBy(std::span<const double> p, double a, double b) {
  constexpr std::int64_t kLast = std::int64_t(kHalfBins) - 1;
  std::vector<double> out(kHalfBins);
  out[0] = p[0];
  for (std::int64_t k = 1; k <= kLast; ++k) {
    const std::int64_t hi = std::min(kLast, std::int64_t(std::floor(double(k) * b)));
    // The lower end stays at 1 or above, which keeps bin 0 out of the other means: at k = 1,
    // floor(0.94) would be 0.
    const std::int64_t lo = std::min(std::max<std::int64_t>(1, std::int64_t(std::floor(double(k) * a))), hi);
    double sum = 0.0;
    for (std::int64_t i = lo; i <= hi; ++i) sum += p[std::size_t(i)];
    // Divides by the bins really summed, so a band cut off at bin 4096 is still a mean.
    out[std::size_t(k)] = sum / double(hi - lo + 1);
  }
  return out;
}

}  // namespace

// The factors are 2^(-1/12) and 2^(1/12): bin 100 becomes the mean of bins 94 to 105, while bin 1
// keeps its own value.
std::vector<double> logsmooth(std::span<const double> p) { return smoothBy(p, 0.9438743126816935, 1.0594630943592953); }

std::vector<double> logsmoothBy(std::span<const double> p) {
  // The factors are 2^(-1/6) and 2^(1/6), so bin 100 averages bins 89 to 112.
  return smoothBy(p, 0.8908987181403393, 1.122462048309373);
}

}  // namespace zumbralo::clo_dsp
