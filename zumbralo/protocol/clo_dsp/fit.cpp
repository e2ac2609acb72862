/*
 * Fits a clone as pre-filter, two-sided exponential saturator and post-filter to probe responses
 * at several levels. finishFromProbeResponses checks the inputs, fitWhMultilevel does the fit at
 * 48 kHz, and the result is then resampled to 44.1 kHz and stored as floats. The pre-filter is
 * found once; saturator and post-filter are refined in turn over three passes, each reading what
 * the other last gave. Progress runs through one Work object, whose total from fitCost is made of
 * the same terms the steps add, so a changed step needs both sides changed.
 */
#include "zumbralo/protocol/clo_dsp/fit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <string>

#include "zumbralo/protocol/clo_dsp/estimators.h"
#include "zumbralo/protocol/clo_dsp/signal.h"
#include "zumbralo/protocol/clo_dsp/fourier.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// The target attribute and __builtin_cpu_supports used below need a GNU-style compiler on x86. The
// macro is defined as 0 elsewhere because the code tests it with #if, and the scalar loop then
// does all the work.
#define CLO_FIT_AVX2 1
#include <immintrin.h>
#else
#define CLO_FIT_AVX2 0
#endif

namespace zumbralo::clo_dsp {

namespace {

// Upper limit for drive times the peak at the saturator's input. With a peak of 2 the drive may
// reach 1800 / 2 = 900.
constexpr double kMaxDriveTimesPeak = 1800.0;
constexpr std::size_t kPreTaps48 = 128, kPostTaps48 = 2048, kArrayATaps = 128, kArrayBTaps = 2048;
constexpr std::size_t kGuitarEqTaps = 557;

// The level as a number is written: shortest form, "1.0" rather than "1".
std::string levelText(double level) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, level);
  std::string s(buffer, result.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Levels are compared exactly, so the responses must carry the very same double values as
// kFitLevels and kFullLevel. The result refers into `responses`, which must outlive it and the
// views seg makes of it.
const std::vector<double>& responseOf(const CloProbeResponses& responses, double level) {
  for (const auto& [l, y] : responses) {
    if (l == level) return y;
  }
  throw CloStateError("probe level missing: " + levelText(level));
}

// Samples [300000, min(length, 1500000)) of a response, as a view of it.
std::span<const double> seg(const std::vector<double>& y) {
  // A response that ends at or before the fit's start gives an empty view instead of a negative
  // length.
  const std::int64_t end = std::min<std::int64_t>(std::int64_t(y.size()), kFitEndLimit);
  if (end <= kFitStart) return {};
  return std::span<const double>(y).subspan(std::size_t(kFitStart), std::size_t(end - kFitStart));
}

std::vector<double> scaled(std::span<const double> x, double g) {
  std::vector<double> out(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) out[i] = x[i] * g;
  return out;
}

// The fit's progress: stage s is worth weight[s] * di48Length units; a sub-task's fraction only
// adds what it raises the stage's fraction by.
class Stages {
 public:
  Stages(Work& work, std::int64_t di48Length) : work_(work), unit_(double(di48Length)) {}

  // Only a rise counts, so repeated or late reports add nothing twice. Part 4 of 5 at f = 0.5 puts
  // the stage at (4 + 0.5) / 5 = 0.9; if it stood at 0.8, a tenth of the stage's units is added.
  void part(int i, int n, double f) {
    const double at = (double(i) + f) / double(n);
    if (at > fraction_) {
      work_.add(cloFitStageWeights[std::size_t(stage_)] * unit_ * (std::min(at, 1.0) - fraction_));
      fraction_ = std::min(at, 1.0);
    }
  }
  // The function keeps a pointer to this object and adds to whatever stage is current when it is
  // called, so it must be used before the matching end().
  std::function<void(double)> nth(int i, int n) {
    return [this, i, n](double f) { part(i, n, f); };
  }
  // Adds what the stage still lacks, so each one contributes its full weight even if its step
  // reported nothing. Weights are taken in the order of the calls: an end() added or dropped in
  // fitWhMultilevel shifts all later steps to another weight.
  void end() {
    if (stage_ < int(cloFitStageWeights.size())) {
      if (fraction_ < 1.0) work_.add(cloFitStageWeights[std::size_t(stage_)] * unit_ * (1.0 - fraction_));
      ++stage_;
    }
    fraction_ = 0.0;
  }

 private:
  Work& work_;
  double unit_;
  int stage_ = 0;
  double fraction_ = 0.0;
};

// e^a for a in [-60, 0] (NaN stays NaN), to an ulp or two: a = n ln 2 + r with |r| <= ln 2 / 2,
// e^r by its Taylor series to the 13th power, times 2^n from its exponent bits. The drive search
// takes some 20 million of them per pass; the same products and sums in every lane of the
// vector form and in the scalar one, so both give the same bits.
constexpr double kLog2e = 1.4426950408889634;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2 in 32 bits: n ln2Hi is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kRoundShift = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
constexpr std::array<double, 14> kExpTaylor = {
    1.0,
    1.0,
    1.0 / 2.0,
    1.0 / 6.0,
    1.0 / 24.0,
    1.0 / 120.0,
    1.0 / 720.0,
    1.0 / 5040.0,
    1.0 / 40320.0,
    1.0 / 362880.0,
    1.0 / 3628800.0,
    1.0 / 39916800.0,
    1.0 / 479001600.0,
    1.0 / 6227020800.0,
};

// After the shift is added, the low bits of t hold n, so the difference of the bit patterns plus
// 1023 is the exponent field of 2^n. For a = -1: n = -1, r = -0.307, e^r = 0.736, and half of that
// is 0.368. The two lines for t and n must not be simplified algebraically, or the rounding is
// lost.
inline double expNonPositive(double a) {
  const double t = a * kLog2e + kRoundShift;
  const double n = t - kRoundShift;
  const double r = (a - n * kLn2Hi) - n * kLn2Lo;
  double p = kExpTaylor[13];
  for (int i = 12; i >= 0; --i) p = p * r + kExpTaylor[std::size_t(i)];
  const std::uint64_t e = std::bit_cast<std::uint64_t>(t) - std::bit_cast<std::uint64_t>(kRoundShift) + 1023u;
  return p * std::bit_cast<double>(e << 52);
}

// out[j] = 1 - e^max(-k x[j], -60).
void saturatedInto(const double* x, std::size_t n, double k, double* out, std::size_t from) {
  // At -60 the exponential is about 9e-27 and 1 minus it is already 1 in a double, so the limit
  // costs no accuracy and keeps the exponent field in its normal range. `from` lets the vector
  // form hand over its last few elements.
  const double nk = -k;
  for (std::size_t j = from; j < n; ++j) out[j] = 1.0 - expNonPositive(std::max(nk * x[j], -60.0));
}

#if CLO_FIT_AVX2
// May run only on a processor with AVX2, which saturated() checks. Multiply and add stay separate
// instructions: a fused one would round once instead of twice, and the result would differ in its
// last bits from the scalar form.
__attribute__((target("avx2"))) void saturatedIntoAvx2(const double* x, std::size_t n, double k, double* out) {
  const __m256d nk = _mm256_set1_pd(-k), floor = _mm256_set1_pd(-60.0), one = _mm256_set1_pd(1.0);
  const __m256d log2e = _mm256_set1_pd(kLog2e), shift = _mm256_set1_pd(kRoundShift);
  const __m256d ln2Hi = _mm256_set1_pd(kLn2Hi), ln2Lo = _mm256_set1_pd(kLn2Lo);
  // With 1023 already taken off here, one subtraction per vector gives the biased exponent.
  const __m256i shiftBits = _mm256_set1_epi64x(std::int64_t(std::bit_cast<std::uint64_t>(kRoundShift) - 1023u));
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    // max(-60, v) keeps a NaN v, as std::max(v, -60) does.
    const __m256d a = _mm256_max_pd(floor, _mm256_mul_pd(nk, _mm256_loadu_pd(x + j)));
    const __m256d t = _mm256_add_pd(_mm256_mul_pd(a, log2e), shift);
    const __m256d m = _mm256_sub_pd(t, shift);
    const __m256d r = _mm256_sub_pd(_mm256_sub_pd(a, _mm256_mul_pd(m, ln2Hi)), _mm256_mul_pd(m, ln2Lo));
    __m256d p = _mm256_set1_pd(kExpTaylor[13]);
    for (int i = 12; i >= 0; --i) p = _mm256_add_pd(_mm256_mul_pd(p, r), _mm256_set1_pd(kExpTaylor[std::size_t(i)]));
    const __m256i e = _mm256_slli_epi64(_mm256_sub_epi64(_mm256_castpd_si256(t), shiftBits), 52);
    _mm256_storeu_pd(out + j, _mm256_sub_pd(one, _mm256_mul_pd(p, _mm256_castsi256_pd(e))));
  }
  // Up to three elements are left over when n is not a multiple of 4; for n = 10 the scalar form
  // does 8 and 9.
  saturatedInto(x, n, k, out, j);
}
#endif

void saturated(const std::vector<double>& x, double k, std::vector<double>& out, bool vectors = true) {
  out.resize(x.size());
#if CLO_FIT_AVX2
  // The processor is asked once, on the first call. Passing `vectors` as false forces the scalar
  // loop, through which saturatedCurve can show either form.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2 && vectors) return saturatedIntoAvx2(x.data(), x.size(), k, out.data());
#endif
  saturatedInto(x.data(), x.size(), k, out.data(), 0);
}

// Fits y = ceiling * (1 - e^(-drive x)) to one polarity over all levels at once. The drive comes
// from a grid search, and for each drive the best ceiling follows directly by least squares. If no
// drive is usable the result is {1, 1}.
std::pair<double, double> fitSide(const std::vector<std::vector<double>>& u, const std::vector<std::vector<double>>& v,
                                  double sign, double highDrive, double maxDrive) {
  struct Level {
    std::vector<double> x, y;
    double weight = 1.0;
  };
  std::vector<Level> levels(u.size());
  for (std::size_t i = 0; i < u.size(); ++i) {
    const std::size_t n = std::min(u[i].size(), v[i].size());
    Level& l = levels[i];
    for (std::size_t j = 0; j < n; j += 16) {
      // Multiplying by the sign turns the negative half into a positive one, so one curve serves
      // both. Every 16th sample is enough for the fit and keeps the grid search affordable;
      // samples at or near zero say nothing about the curve.
      if (sign * u[i][j] > 1e-8) {
        l.x.push_back(sign * u[i][j]);
        l.y.push_back(sign * v[i][j]);
      }
    }
    double sy = 0.0;
    for (double y : l.y) sy += y * y;
    // Weighting by 1 / RMS keeps loud levels from drowning quiet ones without making them equal:
    // at the same relative error, a level ten times louder counts ten times as much, not a hundred
    // times.
    l.weight = 1.0 / std::max(std::sqrt(sy / double(std::max<std::size_t>(l.y.size(), 1))), 1e-9);
  }
  double bestError = std::numeric_limits<double>::infinity();
  std::pair<double, double> best{1.0, 1.0};
  double previous = std::numeric_limits<double>::quiet_NaN();
  std::vector<std::vector<double>> vs(levels.size());
  for (int g = 0; g < 80; ++g) {
    // The 80 drives are spaced by a constant ratio from 0.5 to highDrive. For highDrive = 50 the
    // ratio is 100^(1/79), about 1.06. Once maxDrive cuts in, the remaining steps repeat the same
    // drive and are skipped; the first comparison is with NaN and so never skips.
    const double k = std::min(0.5 * std::pow(highDrive / 0.5, double(g) / 79.0), maxDrive);
    if (k == previous) continue;
    previous = k;
    double p = 0.0, q = 0.0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const Level& l = levels[i];
      saturated(l.x, k, vs[i]);
      for (std::size_t j = 0; j < l.x.size(); ++j) {
        const double s = vs[i][j];
        p += l.weight * s * s;
        q += l.weight * l.y[j] * s;
      }
    }
    // Written as a negation so that NaN is skipped too, as is a drive for which the samples give
    // no curve to divide by.
    if (!(p >= 1e-12)) continue;
    // With the drive fixed, the weighted squared error is smallest at q / p. A ceiling of 0 or
    // less would turn the curve over and is passed by.
    const double ceiling = q / p;
    if (!(ceiling > 0.0)) continue;
    double error = 0.0;
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const Level& l = levels[i];
      double e = 0.0;
      for (std::size_t j = 0; j < l.x.size(); ++j) {
        const double d = l.y[j] - ceiling * vs[i][j];
        e += d * d;
      }
      error += l.weight * e / double(std::max<std::size_t>(l.x.size(), 1));
    }
    if (error < bestError) {
      bestError = error;
      best = {ceiling, k};
    }
  }
  return best;
}

std::vector<double> firstTaps(const HalfSpectrum& half) {
  const std::vector<double> x = irfft(half.re, half.im);
  std::vector<double> h(kPostTaps48);
  for (std::size_t i = 0; i < kPostTaps48; ++i) h[i] = x[i] / double(kFftSize);
  return h;
}

// Adds the smoothed power summed over frames, not a mean. The ratio guitarEq forms is therefore
// only fair between signals of the same length.
void addPower(std::span<const double> signal, std::vector<double>& acc) {
  const Frames frames(signal, std::int64_t(signal.size()));
  std::vector<double> sum(kHalfBins, 0.0), re(kFftSize), im(kFftSize);
  for (std::int64_t k = 0; k < frames.count(); ++k) {
    frames.spectrum(k, re.data(), im.data());
    for (std::size_t b = 0; b < kHalfBins; ++b) sum[b] += re[b] * re[b] + im[b] * im[b];
  }
  const std::vector<double> smooth = logsmoothBy(sum);
  for (std::size_t b = 0; b < kHalfBins; ++b) acc[b] += smooth[b];
}

// Pads with zeros or cuts, so the result has `count` elements whatever the length of x.
std::vector<float> toFloats(std::span<const double> x, std::size_t count) {
  std::vector<float> out(count, 0.0f);
  for (std::size_t i = 0; i < std::min(count, x.size()); ++i) out[i] = float(x[i]);
  return out;
}

std::vector<double> toDoubles(std::span<const float> x) { return std::vector<double>(x.begin(), x.end()); }

}  // namespace

std::vector<double> detail::saturatedCurve(const std::vector<double>& x, double k, bool vectors) {
  std::vector<double> out;
  saturated(x, k, out, vectors);
  return out;
}

// Multiplies before dividing, which keeps whole-second lengths exact: 441000 samples become
// 480000.
std::int64_t di48LengthOf(std::int64_t len44) {
  return std::min<std::int64_t>(std::int64_t(std::floor(double(len44) * 48000.0 / 44100.0)), kDi48LengthLimit);
}

// Must match what the fit adds: Stages contributes the weights, and guitarEq one DI length for
// each response, which together make guitarSamples.
double fitCost(std::int64_t di48Length, std::int64_t guitarSamples) {
  const double weights = std::accumulate(cloFitStageWeights.begin(), cloFitStageWeights.end(), 0.0);
  return weights * double(di48Length) + kGuitarCostPerSample * double(guitarSamples);
}

// Near zero each side has the slope ceiling * drive. With ceiling 0.5 and drive 4, an input of
// 0.25 gives 0.5 * (1 - e^-1) = 0.316. NaN fails v > 0, takes the negative branch and stays NaN.
std::vector<double> nlFwd(std::span<const double> x, const Gains& gains) {
  std::vector<double> y(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double v = x[i];
    y[i] = v > 0.0 ? gains.posCeiling * (1.0 - std::exp(std::max(-gains.posDrive * v, -60.0)))
                   : -gains.negCeiling * (1.0 - std::exp(std::min(gains.negDrive * v, 60.0)));
  }
  return y;
}

// The filter's peak gain on the guitar segment, scaled to a segment peaking at kMinus3Dbfs.
// Returns 0 for an empty or silent segment, which fitWhMultilevel reads as no limit on the drive.
double cloDrivePeak(std::span<const double> pre44, std::span<const float> di44) {
  const std::int64_t n = std::int64_t(di44.size());
  const std::int64_t from = std::min(kGuitarSegment44From, n), to = std::min(kGuitarSegment44To, n);
  const std::vector<double> segment(di44.begin() + from, di44.begin() + to);
  const double pk = maxAbs(segment);
  if (!(pk > 0.0)) return 0.0;
  return maxAbs(convFft(segment, pre44)) / pk * kMinus3Dbfs;
}

// Resamples and cuts the filter just as finishFromProbeResponses does for arrayA, so the limit
// refers to the taps that are handed out, not to the 48 kHz filter.
double drivePeak(std::span<const double> pre48, std::span<const float> di44) {
  std::vector<double> pre44 = resample(pre48, 44100.0, 48000.0);
  pre44.resize(std::min<std::size_t>(pre44.size(), kArrayATaps));
  return cloDrivePeak(pre44, di44);
}

// Expects the smallest level last in u. The grid's upper end is 1 / the 90th percentile of that
// level's magnitudes: 0.02 gives 50, a drive at which even the smallest probe visibly bends. Both
// polarities share this range.
Gains fitNl(const std::vector<std::vector<double>>& u, const std::vector<std::vector<double>>& v, double maxDrive) {
  std::vector<double> mags;
  if (!u.empty()) {
    const std::vector<double>& smallest = u.back();
    for (std::size_t j = 0; j < smallest.size(); j += 16) {
      if (std::abs(smallest[j]) > 1e-8) mags.push_back(std::abs(smallest[j]));
    }
  }
  std::sort(mags.begin(), mags.end());
  const double p90 = mags.empty() ? 0.001 : mags[mags.size() * 9 / 10];
  const double highDrive = std::max(1.0 / std::max(p90, 1e-9), 1.0);
  const auto [posCeiling, posDrive] = fitSide(u, v, 1.0, highDrive, maxDrive);
  const auto [negCeiling, negDrive] = fitSide(u, v, -1.0, highDrive, maxDrive);
  return {posCeiling, negCeiling, posDrive, negDrive};
}

std::vector<double> guitarEq(std::span<const double> post, std::span<const double> pre, const Gains& gains,
                             const CloGuitarProbe& guitar, const std::function<void()>& step) {
  // The equalised filter is built from these first 557 taps alone; later taps of `post` do not
  // enter the result.
  const std::vector<double> shortPost(post.begin(), post.begin() + std::ptrdiff_t(std::min(post.size(), kGuitarEqTaps)));
  std::vector<double> target(kHalfBins, 0.0), model(kHalfBins, 0.0);
  for (auto it = guitar.responses.rbegin(); it != guitar.responses.rend(); ++it) {
    const std::vector<double> x = scaled(guitar.di, it->first);
    const std::vector<double> out = convFft(nlFwd(convFft(x, pre), gains), shortPost);
    addPower(it->second, target);
    addPower(out, model);
    if (step) step();
  }
  std::vector<double> c(kHalfBins);
  for (std::size_t k = 0; k < kHalfBins; ++k) {
    const double r = std::sqrt(target[k] / std::max(model[k], 1e-300));
    // The limits are -12 dB and +12 dB. NaN would slip through std::clamp, so it is set to the
    // upper limit by hand.
    c[k] = std::isnan(r) ? 3.981071705534973 : std::clamp(r, 0.25118864315095796, 3.981071705534973);
  }
  // Bin 3072 lies at 18 kHz; above it the last correction is held.
  for (std::size_t k = 3073; k < kHalfBins; ++k) c[k] = c[3072];
  // The correction is the same on bin j and its mirror 8192 - j: the filter stays real.
  std::vector<double> re(kFftSize), im(kHalfBins);
  fft().realForward(shortPost.data(), shortPost.size(), nullptr, re.data(), im.data());
  for (std::size_t j = 0; j < kHalfBins; ++j) {
    re[j] *= c[j];
    im[j] *= c[j];
  }
  fft().realInverse(re.data(), im.data(), re.data());
  std::vector<double> h(kPostTaps48);
  for (std::size_t i = 0; i < kPostTaps48; ++i) h[i] = re[i] / double(kFftSize);
  return h;
}

CloWhFit fitWhMultilevel(std::span<const double> xFit, std::int64_t di48Length, const CloProbeResponses& responses,
                         std::span<const float> di44, const std::optional<CloGuitarProbe>& guitarIn, Work& work) {
  // A fit of the standard DI holds 1.2 million samples per signal: every signal below lives only
  // as long as a later step reads it, so that the four cached response spectra (some 150 MB)
  // are most of the peak. The responses are read in place unless their floor is removed.
  Stages stages(work, di48Length);
  // The fixed index 3 and the division of the first stage into five parts below rely on four fit
  // levels with the smallest last.
  constexpr int n = int(kFitLevels.size());
  std::vector<std::span<const double>> ys(n);
  for (int i = 0; i < n; ++i) ys[std::size_t(i)] = seg(responseOf(responses, kFitLevels[std::size_t(i)]));
  std::span<const double> y1 = seg(responseOf(responses, kFullLevel));
  std::vector<Frames> frames;
  frames.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    const std::span<const double> y = ys[std::size_t(i)];
    frames.emplace_back(y, std::int64_t(y.size()), true, stages.nth(i, 5));
  }

  std::vector<double> xSmallest = scaled(xFit, kFitLevels[std::size_t(n - 1)]);
  const CloQuietCheck q = quietCheck(xSmallest, ys[3], frames[3]);
  // With the floor removed the fit reads these copies instead of the responses.
  std::vector<std::vector<double>> cleaned;
  std::vector<double> cleaned1;
  std::optional<CloGuitarProbe> cleanedGuitar;
  // The old spectra are released before new ones are built, so both sets are never held together.
  // ys, y1 and the guitar responses then refer to cleaned copies, and all levels lose the same
  // floor, the one measured at the smallest level.
  if (q.quiet()) {
    frames.clear();
    cleaned.resize(std::size_t(n));
    for (int i = 0; i < n; ++i) {
      std::vector<double>& y = cleaned[std::size_t(i)];
      y = removeFloor(ys[std::size_t(i)], q.floor);
      ys[std::size_t(i)] = y;
      frames.emplace_back(y, std::int64_t(y.size()), true);
    }
    cleaned1 = removeFloor(y1, q.floor);
    y1 = cleaned1;
    if (guitarIn) {
      cleanedGuitar = guitarIn;
      for (auto& [level, r] : cleanedGuitar->responses) r = removeFloor(r, q.floor);
    }
  }
  const CloGuitarProbe* guitar = cleanedGuitar ? &*cleanedGuitar : guitarIn ? &*guitarIn : nullptr;

  std::span<const double> xSmall = xSmallest;
  // Otherwise the same 708000-sample limit applies as in quietCheck; a quiet probe keeps its whole
  // length, as more frames average out more noise.
  if (!q.quiet()) xSmall = xSmall.first(std::min<std::size_t>(xSmall.size(), 708000));
  const HalfSpectrum sSmall = welchPairs({{xSmall, &frames[3]}}, stages.nth(4, 5));
  stages.end();

  // The lambda ends the life of the full-level frames as soon as their spectrum is known, which
  // keeps them out of the memory peak.
  const HalfSpectrum sFull = [&] {
    const Frames fullFrames(y1, std::min<std::int64_t>(std::int64_t(xFit.size()), std::int64_t(y1.size())));
    return welchPairs({{xFit, &fullFrames}}, stages.nth(0, 1));
  }();
  // y1 may view this copy and must not be read from here on.
  cleaned1 = {};
  stages.end();

  CloWhFit fit;
  fit.pre48 = minphaseMag(smallSignalRatio(sSmall, sFull));
  // The first post-filter treats the full-level response as if it were linear; it only serves the
  // first deconvolution and is replaced in each pass.
  std::vector<double> post = firify(sFull);
  stages.end();

  std::vector<std::vector<double>> u(n);
  for (int i = 0; i < n; ++i) {
    // The smallest level takes over xSmallest's buffer instead of computing it again. xSmall views
    // that buffer, so it must not be read after this loop.
    const std::vector<double> x = i == n - 1 ? std::move(xSmallest) : scaled(xFit, kFitLevels[std::size_t(i)]);
    u[std::size_t(i)] = convFir(x, fit.pre48, stages.nth(i, n));
  }
  stages.end();

  Gains gains;
  const double peak = drivePeak(fit.pre48, di44);
  const double maxDrive = peak > 0.0 ? kMaxDriveTimesPeak / peak : std::numeric_limits<double>::infinity();

  // Each pass undoes the current post-filter to estimate the saturator's output, fits the
  // saturator to it, then finds a new post-filter from the new saturator's output and the
  // responses. u stays fixed because the pre-filter does.
  for (int pass = 0; pass < 3; ++pass) {
    {
      // The deconvolved outputs serve only the saturator fit.
      std::vector<std::vector<double>> v(n);
      for (int i = 0; i < n; ++i) v[std::size_t(i)] = deconv(frames[std::size_t(i)], post, stages.nth(i, n));
      stages.end();

      const Gains raw = fitNl(u, v, maxDrive);
      // Gives both sides the same slope at zero, the geometric mean of the two fitted ones, so the
      // curve has no kink there. Ceilings 0.5 and 0.25 with drives 8 and 4 have slopes 4 and 1; s
      // is 2 and the drives become 4 and 8.
      const double s = std::sqrt(raw.posDrive * raw.posCeiling * raw.negCeiling * raw.negDrive);
      gains = {raw.posCeiling, raw.negCeiling, s / raw.posCeiling, s / raw.negCeiling};
      if (peak > 0.0) {
        // Matching the slopes can push one drive past the limit fitSide kept. Both are scaled by
        // one factor so the slopes stay equal: with peak 2, drives 1200 and 600 give c = 2400 and
        // become 900 and 450.
        const double c = std::max(gains.posDrive, gains.negDrive) * peak;
        if (c > kMaxDriveTimesPeak || std::isnan(c)) {
          gains.posDrive *= kMaxDriveTimesPeak / c;
          gains.negDrive *= kMaxDriveTimesPeak / c;
        }
      }
      stages.end();
    }

    std::vector<std::vector<double>> w(n);
    std::vector<WelchPair> pairs;
    for (int i = 0; i < n; ++i) {
      w[std::size_t(i)] = nlFwd(u[std::size_t(i)], gains);
      // The pairs refer to w and frames without owning them, so both must stay in place until
      // welchPairs has returned.
      pairs.emplace_back(w[std::size_t(i)], &frames[std::size_t(i)]);
    }
    stages.end();

    post = firstTaps(welchPairs(pairs, stages.nth(0, 1), pass == 2 ? 1.0 : 0.0));
    stages.end();
  }
  // Nothing below reads these, and guitarEq needs room for its own signals. The frames go before
  // the cleaned samples they were built from.
  frames.clear();
  cleaned.clear();
  u.clear();

  if (guitar) {
    const double stepUnits = kGuitarCostPerSample * double(guitar->di.size());
    post = guitarEq(post, fit.pre48, gains, *guitar, [&work, stepUnits] { work.add(stepUnits); });
  }
  fit.post48 = std::move(post);
  fit.gains = gains;
  return fit;
}

CloArrays finishFromProbeResponses(std::span<const float> di44, const CloProbeResponses& responses,
                                   std::span<const double> di48, std::int64_t di48Start,
                                   const std::optional<CloGuitarProbe>& guitar,
                                   const std::function<void(double)>& onProgress, const std::atomic<bool>* stop) {
  const std::int64_t di48Length = di48LengthOf(std::int64_t(di44.size()));
  const std::int64_t fitEnd = std::min(di48Length, kFitEndLimit);
  // Ensures that the fit range is not empty before any length is derived from it.
  if (fitEnd <= kFitStart) throw CloStateError("reference DI too short for the fit");
  const std::int64_t guitarSamples =
      guitar ? std::int64_t(guitar->responses.size()) * std::int64_t(guitar->di.size()) : 0;
  Work work{fitCost(di48Length, guitarSamples), onProgress, 0.0, stop};
  if (guitar) {
    // guitarEq compares summed power, so a response of another length would skew its correction.
    for (const auto& [level, r] : guitar->responses) {
      if (r.size() != guitar->di.size()) throw std::invalid_argument("guitar probe: response and DI lengths differ");
    }
  }
  // di48 may be just a part of the whole signal, starting at di48Start, but it must cover the fit
  // range. With di48Start = 290000 the fit begins at element 10000.
  const std::int64_t di48End = di48Start + std::int64_t(di48.size());
  if (di48Start > kFitStart || di48End < fitEnd) {
    throw std::invalid_argument("di48 [" + std::to_string(di48Start) + ", " + std::to_string(di48End) +
                                ") does not cover the fit [" + std::to_string(kFitStart) + ", " +
                                std::to_string(fitEnd) + ")");
  }
  const std::span<const double> xFit = di48.subspan(std::size_t(kFitStart - di48Start), std::size_t(fitEnd - kFitStart));
  const CloWhFit fit = fitWhMultilevel(xFit, di48Length, responses, di44, guitar, work);

  CloArrays out;
  out.arrayA = toFloats(resample(fit.pre48, 44100.0, 48000.0), kArrayATaps);
  out.arrayB = toFloats(resample(fit.post48, 44100.0, 48000.0), kArrayBTaps);
  // The order is positive ceiling, negative ceiling, positive drive, negative drive. The trip
  // through float leaves doubles that a 32-bit float holds exactly.
  for (double g : {fit.gains.posCeiling, fit.gains.negCeiling, fit.gains.posDrive, fit.gains.negDrive}) {
    out.gains.push_back(double(float(g)));
  }
  // The checks look at the rounded values that are returned, and come before work.finish().
  checkFinite(toDoubles(out.arrayA), "pre-filter (arrayA)");
  checkFinite(toDoubles(out.arrayB), "post-filter (arrayB)");
  checkFinite(out.gains, "saturator gains");
  work.finish();
  return out;
}

}  // namespace zumbralo::clo_dsp
