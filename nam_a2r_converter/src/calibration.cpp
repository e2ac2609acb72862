#include "nam_a2r_converter/src/calibration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "nam_a2r_converter/src/numbers.h"

#if defined(__GNUC__)
#define NAM_INLINE [[gnu::always_inline]] inline
#else
#define NAM_INLINE inline
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define NAM_DISPATCH_AVX2 1
#else
#define NAM_DISPATCH_AVX2 0
#endif

namespace nam_a2r {
namespace {

class Draws {
 public:
  double next() {
    state_ = state_ * 1664525u + 1013904223u;  // modulo 2^32 by the unsigned wrap
    return double(state_) / 4294967296.0 - 0.5;
  }

 private:
  std::uint32_t state_ = 12345;
};

// One plucked string (Karplus-Strong), added into the buffer.
void pluck(std::vector<double>& buffer, int start, int period, Draws& draws) {
  std::vector<double> line(std::size_t(period), 0.0);
  for (double& v : line) v = draws.next();
  int j = 0;
  for (int i = 0; i < 48000 && start + i < 288000; ++i) {
    const double a = line[std::size_t(j)];
    const int j2 = (j + 1) % period;
    const double c = line[std::size_t(j2)];
    buffer[std::size_t(start + i)] = buffer[std::size_t(start + i)] + a;
    line[std::size_t(j)] = (a + c) * 0.4985;
    j = j2;
  }
}

constexpr std::array<std::array<int, 3>, 12> kChordPeriods{{
    {218, 163, 109}, {146, 98, 73},  {436, 327, 245}, {97, 65, 49},
    {290, 218, 184}, {122, 91, 61},  {183, 137, 92},  {82, 61, 41},
    {326, 244, 163}, {109, 82, 55},  {245, 184, 123}, {73, 55, 41},
}};

std::vector<double> buildCalibSignal() {
  std::vector<double> out(kCalibrationLength, 0.0);
  Draws draws;
  std::vector<double> plucked(288000, 0.0);
  for (int chord = 0; chord < 12; ++chord) {
    for (int string = 0; string < 3; ++string) {
      pluck(plucked, chord * 24000 + string * 720, kChordPeriods[std::size_t(chord)][std::size_t(string)], draws);
    }
  }
  double peak = 0.0;
  for (double v : plucked) peak = std::max(peak, std::fabs(v));
  for (std::size_t k = 0; k < plucked.size(); ++k) out[k] = (plucked[k] / peak) * 0.99;

  // A coupled-form oscillator whose step grows exponentially: a sweep from about 20 Hz to 8 kHz.
  double d = 1.0, s = 0.0, c = 0.0026;
  const double g = fromBits(0x58041B9B);
  for (std::size_t k = 288000; k < 432000; ++k) {
    d = d + c * s;
    out[k] = d * 0.85;
    s = s - c * d;
    c = c * g;
  }
  for (std::size_t k = 432000; k < std::size_t(kCalibrationLength); ++k) {
    const double level = k < 480000 ? 0.45 : 0.045;
    const double u1 = draws.next(), u2 = draws.next(), u3 = draws.next(), u4 = draws.next();
    out[k] = (((u1 + u2) + u3) + u4) * level;
  }
  return out;
}

NAM_INLINE double toOddInline(double x, double err) {
  // The low word is even when the step is taken, so one step up never carries; one step down
  // from a low word of 0 borrows from the high word, as the two-word form writes it.
  const std::uint64_t bits = bitsOf(x);
  const std::uint64_t step = std::uint64_t(0) - std::uint64_t((err > 0) != (x > 0));  // 0 or all ones
  const std::uint64_t even = std::uint64_t(0) - std::uint64_t((bits & 1u) == 0);
  return fromBits64(bits + ((step | 1u) & even));
}

// Written without branches, so that the loops over samples vectorise.
NAM_INLINE double fmaInline(double w, double a, double c) {
  constexpr double split = 134217729.0;  // 2^27 + 1
  const double p = w * a;
  const double ws = w * split;
  const double wHi = ws - (ws - w);
  const double wLo = w - wHi;
  const double as = a * split;
  const double aHi = as - (as - a);
  const double aLo = a - aHi;
  const double ep = (((wHi * aHi - p) + wHi * aLo) + wLo * aHi) + wLo * aLo;
  const double s = c + p;
  const double bs = s - c;
  const double as2 = s - bs;
  const double es = (c - as2) + (p - bs);
  const double u = es + ep;
  const double bu = u - es;
  const double au = u - bu;
  const double eu = (es - au) + (ep - bu);
  const std::uint64_t round = std::uint64_t(0) - std::uint64_t((eu != 0.0) & (u != 0.0));
  const std::uint64_t ub = bitsOf(u);
  const std::uint64_t ob = bitsOf(toOddInline(u, eu));
  return s + fromBits64((ob & round) | (ub & ~round));
}

NAM_INLINE double leaky(double z, double slope) {
  const double leak = z * slope;
  return z > 0 ? z : leak;
}

// Where the processor fuses multiply-adds itself, its result is the one the exact steps above
// build, as long as no step leaves the normal doubles: so with every weight and activation of
// magnitude within 2^-400..2^400 (products within 2^-800..2^800, every error term and any
// cancelled sum either 0 or far above 2^-1022). A sample outside that is computed again with the
// exact steps.
constexpr double kFusedLow = 0x1p-400;
constexpr double kFusedHigh = 0x1p+400;

NAM_INLINE bool fusedSafe(double v) {
  const double m = std::fabs(v);
  return (m >= kFusedLow) & (m <= kFusedHigh);  // false for 0, infinities and NaN
}

enum class Fma { exact, processor };

// The activation, the skip sums and the 1x1 mix of one layer, sample by sample: the stream `x`
// entering the layer becomes `next`. With the processor's multiply-adds, returns whether a
// sample's operands left the range where they equal the exact steps.
template <Fma kFma>
NAM_INLINE bool mixLayer(std::size_t n, double slope, const double* w, const double* b1, const double* __restrict z0,
                         const double* __restrict z1, const double* __restrict z2, double* __restrict h0,
                         double* __restrict h1, double* __restrict h2, const double* __restrict x0,
                         const double* __restrict x1, const double* __restrict x2, double* __restrict next0,
                         double* __restrict next1, double* __restrict next2) {
  const double w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], w5 = w[5], w6 = w[6], w7 = w[7], w8 = w[8];
  const double c0 = b1[0], c1 = b1[1], c2 = b1[2];
  int outside = 0;
  for (std::size_t t = 0; t < n; ++t) {
    const double a0 = leaky(z0[t], slope);
    const double a1 = leaky(z1[t], slope);
    const double a2 = leaky(z2[t], slope);
    h0[t] = h0[t] + a0;
    h1[t] = h1[t] + a1;
    h2[t] = h2[t] + a2;
    if constexpr (kFma == Fma::processor) {
      next0[t] = (x0[t] + __builtin_fma(w2, a2, __builtin_fma(w1, a1, w0 * a0))) + c0;
      next1[t] = (x1[t] + __builtin_fma(w5, a2, __builtin_fma(w4, a1, w3 * a0))) + c1;
      next2[t] = (x2[t] + __builtin_fma(w8, a2, __builtin_fma(w7, a1, w6 * a0))) + c2;
      outside |= int(!(fusedSafe(a0) & fusedSafe(a1) & fusedSafe(a2)));
    } else {
      next0[t] = (x0[t] + fmaInline(w2, a2, fmaInline(w1, a1, w0 * a0))) + c0;
      next1[t] = (x1[t] + fmaInline(w5, a2, fmaInline(w4, a1, w3 * a0))) + c1;
      next2[t] = (x2[t] + fmaInline(w8, a2, fmaInline(w7, a1, w6 * a0))) + c2;
    }
  }
  return outside != 0;
}

// The stream leaving the layer again, with the exact steps, where the processor's could differ.
NAM_INLINE void exactStream(std::size_t n, double slope, const double* w, const double* b1, const double* __restrict z0,
                            const double* __restrict z1, const double* __restrict z2, const double* __restrict x0,
                            const double* __restrict x1, const double* __restrict x2, double* __restrict next0,
                            double* __restrict next1, double* __restrict next2) {
  for (std::size_t t = 0; t < n; ++t) {
    const double a0 = leaky(z0[t], slope), a1 = leaky(z1[t], slope), a2 = leaky(z2[t], slope);
    if (fusedSafe(a0) && fusedSafe(a1) && fusedSafe(a2)) continue;
    next0[t] = (x0[t] + fmaInline(w[2], a2, fmaInline(w[1], a1, w[0] * a0))) + b1[0];
    next1[t] = (x1[t] + fmaInline(w[5], a2, fmaInline(w[4], a1, w[3] * a0))) + b1[1];
    next2[t] = (x2[t] + fmaInline(w[8], a2, fmaInline(w[7], a1, w[6] * a0))) + b1[2];
  }
}

// One tap of the dilated convolution over n samples, `x` already moved back by the tap's lag.
NAM_INLINE void convTap(std::size_t n, const double (&w)[3][3], const double* __restrict x0,
                        const double* __restrict x1, const double* __restrict x2, double* __restrict z0,
                        double* __restrict z1, double* __restrict z2) {
  for (std::size_t t = 0; t < n; ++t) {
    const double v0 = x0[t], v1 = x1[t], v2 = x2[t];
    z0[t] = z0[t] + (((0.0 + w[0][0] * v0) + w[0][1] * v1) + w[0][2] * v2);
    z1[t] = z1[t] + (((0.0 + w[1][0] * v0) + w[1][1] * v1) + w[1][2] * v2);
    z2[t] = z2[t] + (((0.0 + w[2][0] * v0) + w[2][1] * v1) + w[2][2] * v2);
  }
}

// The largest magnitude of three channels over n samples. It is the same whichever order the
// samples are visited in (NaNs never win, every zero counts as +0), so four running maxima
// break the chain of compares, and maxima of blocks combine into the maximum of the whole.
NAM_INLINE double maxAbs3(std::size_t n, const double* a, const double* b, const double* c, double best) {
  double m[4] = {best, 0.0, 0.0, 0.0};
  for (const double* d : {a, b, c}) {
    std::size_t t = 0;
    for (; t + 4 <= n; t += 4) {
      for (std::size_t k = 0; k < 4; ++k) {
        const double magnitude = std::fabs(d[t + k]);
        m[k] = magnitude > m[k] ? magnitude : m[k];
      }
    }
    for (; t < n; ++t) {
      const double magnitude = std::fabs(d[t]);
      m[0] = magnitude > m[0] ? magnitude : m[0];
    }
  }
  double most = 0.0;
  for (double v : m) most = v > most ? v : most;
  return most;
}

// Samples per block of the streamed pass: a layer's block with its history stays in the caches.
constexpr std::size_t kBlock = 2048;

// Three channels of one signal: `reach` samples of history, then the current block. Pointers
// given out point at the block, so the history is at negative offsets.
class History {
 public:
  explicit History(std::size_t reach) : reach_(reach) {
    for (std::vector<double>& c : channels_) c.assign(reach + kBlock, 0.0);
  }
  double* block(int c) { return channels_[std::size_t(c)].data() + reach_; }
  // Keeps the last `reach` samples up to the end of a block of n for the next block.
  void advance(std::size_t n) {
    for (std::vector<double>& c : channels_) std::copy(c.begin() + std::ptrdiff_t(n), c.begin() + std::ptrdiff_t(n + reach_), c.begin());
  }

 private:
  std::size_t reach_;
  std::array<std::vector<double>, 3> channels_;
};

// One layer over one block of n samples: the pre-activation from the input mix, the bias and
// the dilated convolution of the stream `x` as it entered the layer (with its history), then
// the activation, the skip sums and the stream leaving the layer. Returns the largest
// magnitude of the pre-activation over the last `counted` samples, at least `zBest`.
template <Fma kFma>
NAM_INLINE double layerBlock(const A2Layer& l, double slope, std::size_t n, std::size_t counted, const double* in,
                             double* const x[3], double* const h[3], double* const z[3], double* const next[3],
                             double zBest) {
  for (int o = 0; o < 3; ++o) {
    const double m = l.mix[std::size_t(o)], b = l.bias[std::size_t(o)];
    double* zo = z[o];
    for (std::size_t t = 0; t < n; ++t) zo[t] = m * in[t] + b;
  }
  const std::size_t K = std::size_t(l.K);
  for (std::size_t tap = 0; tap < K; ++tap) {
    const std::ptrdiff_t lag = std::ptrdiff_t(l.dilation) * std::ptrdiff_t(K - 1 - tap);
    double w[3][3];
    for (std::size_t o = 0; o < 3; ++o) {
      for (std::size_t i = 0; i < 3; ++i) w[o][i] = l.conv[(o * 3 + i) * K + tap];
    }
    // Before the start the history holds +0.0, so a tap that reaches back before the first
    // sample forms its products with 0.0, as any other sample forms its own.
    convTap(n, w, x[0] - lag, x[1] - lag, x[2] - lag, z[0], z[1], z[2]);
  }
  const std::size_t skip = n - counted;
  const double zMax = maxAbs3(counted, z[0] + skip, z[1] + skip, z[2] + skip, zBest);
  const double* w = l.weights1x1.data();
  const double* b1 = l.bias1x1.data();
  const bool outside = mixLayer<kFma>(n, slope, w, b1, z[0], z[1], z[2], h[0], h[1], h[2], x[0], x[1], x[2], next[0],
                                      next[1], next[2]);
  if (outside) exactStream(n, slope, w, b1, z[0], z[1], z[2], x[0], x[1], x[2], next[0], next[1], next[2]);
  return zMax;
}

// The same operations compiled twice: with the wider vectors and the processor's fused
// multiply-adds where it has them, for layers whose 1x1 weights keep them exact. Both give the
// same bits, as every sample keeps its own order of operations.
#if NAM_DISPATCH_AVX2
__attribute__((target("avx2,fma"))) double layerBlockAvx2(const A2Layer& l, double slope, std::size_t n,
                                                           std::size_t counted, const double* in, double* const x[3],
                                                           double* const h[3], double* const z[3],
                                                           double* const next[3], double zBest, bool fused) {
  return fused ? layerBlock<Fma::processor>(l, slope, n, counted, in, x, h, z, next, zBest)
               : layerBlock<Fma::exact>(l, slope, n, counted, in, x, h, z, next, zBest);
}
#endif

double runLayer(const A2Layer& l, double slope, std::size_t n, std::size_t counted, const double* in,
                double* const x[3], double* const h[3], double* const z[3], double* const next[3], double zBest) {
#if NAM_DISPATCH_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  if (avx2) {
    bool fused = true;
    for (double w : l.weights1x1) fused = fused && fusedSafe(w);
    return layerBlockAvx2(l, slope, n, counted, in, x, h, z, next, zBest, fused);
  }
#endif
  return layerBlock<Fma::exact>(l, slope, n, counted, in, x, h, z, next, zBest);
}

// The values of a pass at a sample depend on the P padded samples before it at most: the
// layers' reaches and the head's taps.
std::size_t forwardWarmUp(const A2Model& model) {
  return std::size_t(std::max<std::int64_t>(model.receptiveField() - 1, 0));
}

// The forward pass over the input behind P samples of silence (P = the receptive field less
// one when padded), streamed block by block: each layer keeps the stream that entered it over
// its receptive field, the head the skip sums over its taps. Every sample sees the same
// operations in the same order as over whole arrays, and maxima of blocks combine exactly.
// Runs the padded samples of `segment` after its warm-up, whose values count nowhere: the
// maxima go into `ranges` (sized), the head's outputs (when `output` is given) into their places.
void forwardSegment(const A2Model& model, std::span<const double> input, std::size_t P, Segment segment,
                    Ranges& ranges, double* output) {
  const bool head = output != nullptr;
  const std::size_t L = model.layers.size();
  const std::size_t taps = std::size_t(model.headSize);

  std::vector<History> streams;  // the stream entering each layer, then the one leaving the last
  streams.reserve(L + 1);
  for (const A2Layer& l : model.layers) streams.emplace_back(std::size_t(l.dilation) * std::size_t(l.K - 1));
  streams.emplace_back(0);
  History skips(head && taps > 0 ? taps - 1 : 0);
  std::array<std::vector<double>, 3> zBuffers;
  for (std::vector<double>& b : zBuffers) b.resize(kBlock);
  double* const z[3] = {zBuffers[0].data(), zBuffers[1].data(), zBuffers[2].data()};
  double* const h[3] = {skips.block(0), skips.block(1), skips.block(2)};
  std::vector<double> in(kBlock);

  for (std::size_t start = warmUpStart(segment, forwardWarmUp(model)); start < segment.end; start += kBlock) {
    const std::size_t len = std::min(kBlock, segment.end - start);
    const std::size_t skip = start < segment.begin ? std::min(segment.begin - start, len) : 0;
    const std::size_t counted = len - skip;
    for (std::size_t t = 0; t < len; ++t) in[t] = start + t < P ? 0.0 : input[start + t - P];
    for (int c = 0; c < 3; ++c) {
      const double r = model.rech[std::size_t(c)];
      double* xc = streams[0].block(c);
      for (std::size_t t = 0; t < len; ++t) xc[t] = r * in[t];
      std::fill(h[c], h[c] + len, 0.0);
    }
    for (std::size_t j = 0; j < L; ++j) {
      double* const x[3] = {streams[j].block(0), streams[j].block(1), streams[j].block(2)};
      double* const next[3] = {streams[j + 1].block(0), streams[j + 1].block(1), streams[j + 1].block(2)};
      ranges.stream[j] = maxAbs3(counted, x[0] + skip, x[1] + skip, x[2] + skip, ranges.stream[j]);
      ranges.z[j] = runLayer(model.layers[j], model.slope, len, counted, in.data(), x, h, z, next, ranges.z[j]);
    }
    History& last = streams[L];
    ranges.stream[L] =
        maxAbs3(counted, last.block(0) + skip, last.block(1) + skip, last.block(2) + skip, ranges.stream[L]);
    ranges.skip = maxAbs3(counted, h[0] + skip, h[1] + skip, h[2] + skip, ranges.skip);

    if (head) {
      // Output sample j is padded sample P + j; its tap k reads the skip sums `behind` samples
      // earlier, and a tap that would read before the first sample is left out.
      const std::size_t from = std::max(P, segment.begin);
      const std::size_t first = start < from ? std::min(from - start, len) : 0;
      double* o = output + (start + first - P);
      const std::size_t count = len - first;
      std::fill(o, o + count, model.hb);
      for (std::size_t k = 0; k < taps; ++k) {
        const double w0 = model.head[k], w1 = model.head[taps + k], w2 = model.head[2 * taps + k];
        const std::size_t behind = taps - 1 - k;
        const std::size_t skipFirst = start + first < behind ? behind - (start + first) : 0;
        const double* s0 = h[0] + std::ptrdiff_t(first) - std::ptrdiff_t(behind);
        const double* s1 = h[1] + std::ptrdiff_t(first) - std::ptrdiff_t(behind);
        const double* s2 = h[2] + std::ptrdiff_t(first) - std::ptrdiff_t(behind);
        for (std::size_t t = skipFirst; t < count; ++t) o[t] = o[t] + ((w0 * s0[t] + w1 * s1[t]) + w2 * s2[t]);
      }
      for (std::size_t t = 0; t < count; ++t) o[t] = o[t] * model.hs;
    }
    for (History& stream : streams) stream.advance(len);
    skips.advance(len);
  }
}

Ranges noRanges(const A2Model& model) {
  Ranges r;
  r.stream.assign(model.layers.size() + 1, 0.0);
  r.z.assign(model.layers.size(), 0.0);
  return r;
}

// Neither holds a NaN and every zero is +0, so the larger is the maximum of the two wholes.
double larger(double a, double b) { return b > a ? b : a; }

}  // namespace

double toOdd(double x, double err) { return toOddInline(x, err); }

double fusedMultiplyAdd(double w, double a, double c) { return fmaInline(w, a, c); }

double fromBits(std::uint32_t low) { return fromBits64((std::uint64_t(0x3FF0002Bu) << 32) | low); }

const std::vector<double>& calibSignal() {
  static const std::vector<double> signal = buildCalibSignal();
  return signal;
}

Ranges calibrationRanges(const A2Model& model, const std::vector<double>& signal, Split split) {
  const std::size_t P = forwardWarmUp(model);
  const std::size_t n = P + signal.size();
  split = resolveSplit(split, n, forwardWarmUp(model));
  const std::vector<Segment> segments = cutSegments(n, split.segments);
  std::vector<Ranges> parts(segments.size(), noRanges(model));
  std::vector<std::function<void()>> tasks;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    tasks.emplace_back([&, i] { forwardSegment(model, signal, P, segments[i], parts[i], nullptr); });
  }
  runTasks(tasks, split.threads);
  Ranges ranges = noRanges(model);
  for (const Ranges& part : parts) {
    for (std::size_t j = 0; j < ranges.stream.size(); ++j) ranges.stream[j] = larger(ranges.stream[j], part.stream[j]);
    for (std::size_t j = 0; j < ranges.z.size(); ++j) ranges.z[j] = larger(ranges.z[j], part.z[j]);
    ranges.skip = larger(ranges.skip, part.skip);
  }
  return ranges;
}

std::size_t floatLiteWarmUp(const A2Model& model) { return forwardWarmUp(model); }

void floatLiteSegment(const A2Model& model, std::span<const double> input, Segment segment,
                      std::span<double> out) {
  Ranges unused = noRanges(model);
  forwardSegment(model, input, 0, segment, unused, out.data());
}

std::vector<double> floatLite(const A2Model& model, const std::vector<double>& input, Split split) {
  std::vector<double> out(input.size(), 0.0);
  forEachSegment(input.size(), resolveSplit(split, input.size(), floatLiteWarmUp(model)),
                 [&](Segment s) { floatLiteSegment(model, input, s, out); });
  return out;
}

}  // namespace nam_a2r
