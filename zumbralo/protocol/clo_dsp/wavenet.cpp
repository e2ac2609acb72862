/*
 * Evaluates dilated convolution layers over time-major signals and chains them into a whole model
 * run. A FastLayer keeps its weights transposed, so one input value multiplies a contiguous run of
 * outputs. layerRange then splits a range into samples near the start, groups of four and
 * leftovers, and picks AVX2 or baseline code; the order of each sum is kept, so the split does not
 * change the bits. The reference runner feeds each layer's output to the next while the
 * activations gather in an accumulator, which the head convolution turns into the array's result.
 * Layers add into that accumulator, so a sample must be run once per layer.
 */
#include "zumbralo/protocol/clo_dsp/wavenet.h"

#include <algorithm>
#include <cmath>
#include <string>

#if defined(__GNUC__)
// Forced inlining compiles the helpers afresh inside each caller, so the same loops become AVX2
// code within layerRangeAvx2 and baseline code within layerRangeBaseline.
#define CLO_INLINE [[gnu::always_inline]] inline
#else
#define CLO_INLINE inline
#endif
#if defined(__GNUC__) && !defined(__clang__)
// The vectors of 4 doubles pass only between always-inlined functions: no call's ABI depends on
// whether the unit has AVX.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CLO_DISPATCH_AVX2 1
#else
#define CLO_DISPATCH_AVX2 0
#endif

namespace zumbralo::clo_dsp {

// Tap j starts at j * out * in, which holds only if all the matrices have the same shape.
std::vector<double> flatConv(const std::vector<Matrix>& weights) {
  std::vector<double> flat;
  for (const Matrix& m : weights) flat.insert(flat.end(), m.values.begin(), m.values.end());
  return flat;
}

std::vector<double> flatMat(const Matrix& matrix) { return matrix.values; }

namespace {

// Per tap [out][in] to [in][out].
std::vector<double> byInput(const std::vector<double>& flat, std::size_t taps, std::size_t out, std::size_t in) {
  std::vector<double> t(flat.size());
  for (std::size_t j = 0; j < taps; ++j) {
    for (std::size_t o = 0; o < out; ++o) {
      // With out = 2 and in = 3, the weight for o = 1, i = 0 moves from index 3 to index 1, next
      // to the weight of o = 0 for the same input.
      for (std::size_t i = 0; i < in; ++i) t[j * in * out + i * out + o] = flat[j * out * in + o * in + i];
    }
  }
  return t;
}

// The terms are the dilated convolution, the condition mix, the activation, the head sum, the 1x1
// matrix, and its bias with the residual. For C = 16, K = 3, m = 1 and tanh that is 864 + 16 + 672
// + 16 + 256 + 16 = 1840 units.
double layerCostPerSample(double C, double K, double m, bool isTanh) {
  const double A = isTanh ? 42.0 : 1.5;
  return C * K * (C + 2.0) + C * m + A * C + C + C * C + C;
}

}  // namespace

// Members initialise in declaration order, so costPerSample can read channels, taps and isTanh,
// which are declared before it. The slope range matters to useMax: with slope 2 and z = 3 the
// larger value would be 6, while the leaky form gives 3.
FastLayer::FastLayer(const Layer& layer)
    : channels(layer.weights1x1.rows),
      taps(int(layer.conv.size())),
      dilation(layer.dilation),
      conv(flatConv(layer.conv)),
      convBias(layer.convBias),
      mixer(flatMat(layer.mixer)),
      w1x1(flatMat(layer.weights1x1)),
      bias1x1(layer.bias1x1),
      isTanh(layer.activation.kind == ActKind::tanh),
      useMax(layer.activation.kind == ActKind::leakyRelu && layer.activation.slope >= 0.0 &&
             layer.activation.slope <= 1.0),
      slope(layer.activation.slope),
      costPerSample(layerCostPerSample(channels, taps, layer.mixer.cols, isTanh)) {
  const auto C = std::size_t(channels);
  convByIn = byInput(conv, std::size_t(taps), C, C);
  w1x1ByIn = byInput(w1x1, 1, C, C);
}

double convCost(double taps, double out, double in, double n) { return taps * out * (in + 2.0) * n; }

// Mirrors, term by term, what runWavenetReference adds to its meter: rechannel, carried head
// channels, layers, head convolution and the final scaling. A change to one must be made in the
// other, or progress no longer ends at the total.
double wavenetCost(const std::vector<LayerArray>& arrays, std::int64_t n) {
  const double N = double(n);
  double total = 0.0;
  double h = 0.0;
  for (const LayerArray& a : arrays) {
    const double C = a.channels;
    double layers = 0.0;
    for (const Layer& l : a.layers) {
      layers += layerCostPerSample(C, double(l.conv.size()), l.mixer.cols, l.activation.kind == ActKind::tanh);
    }
    const double headOut = a.head.empty() ? 0.0 : a.head.front().rows;
    total +=
        C * a.rechannel.cols * N + std::min(h, C) * N + layers * N + convCost(double(a.head.size()), headOut, C, N);
    h = headOut;
  }
  return total + N;
}

namespace {

// The cut-offs keep exp(2z) from overflowing, which would give infinity over infinity, a NaN. They
// lose nothing: at z = 20 the result differs from 1 by about 8.5e-18, less than a double can show
// there. A NaN input fails both comparisons and comes out as NaN.
CLO_INLINE double tanhOf(double z) {
  if (z > 20.0) return 1.0;
  if (z < -20.0) return -1.0;
  const double e = std::exp(2.0 * z);
  return (e - 1.0) / (e + 1.0);
}

}  // namespace

// The one-value form of activate, with the same branches and comparisons. For slope 0.1 and z = -2
// the useMax branch compares -2 with -0.2 and returns -0.2, as the last line would.
double act1(bool isTanh, bool useMax, double slope, double z) {
  if (isTanh) return tanhOf(z);
  if (useMax) {
    const double s = slope * z;
    return z > s ? z : s;  // a NaN gives NaN
  }
  return z >= 0.0 ? z : slope * z;
}

namespace {

// The activations of c values of z into a; the loops are split by kind so that the leaky ones
// vectorise.
CLO_INLINE void activate(const FastLayer& L, std::size_t c, const double* __restrict z, double* __restrict a) {
  if (L.isTanh) {
    for (std::size_t i = 0; i < c; ++i) a[i] = tanhOf(z[i]);
  } else if (L.useMax) {
    const double slope = L.slope;
    for (std::size_t i = 0; i < c; ++i) {
      const double s = slope * z[i];
      a[i] = z[i] > s ? z[i] : s;
    }
  } else {
    const double slope = L.slope;
    for (std::size_t i = 0; i < c; ++i) a[i] = z[i] >= 0.0 ? z[i] : slope * z[i];
  }
}

// One sample; with `edge`, taps that reach before sample 0 are left out. Every sum runs in the
// order of the four-sample pass: taps, then inputs, then bias and condition. kC is the channel
// count when the compiler may know it (0: the layer's), which changes no operation.
template <std::size_t kC>
CLO_INLINE void oneSample(const FastLayer& L, std::size_t t, bool edge, const double* condition, const double* in,
                          double* out, double* acc, double* scratch) {
  const std::size_t C = kC != 0 ? kC : std::size_t(L.channels);
  const auto K = std::size_t(L.taps), d = std::size_t(L.dilation);
  // The three work areas, 3 x C values of scratch in all, must not overlap, as __restrict promises
  // the compiler.
  double* __restrict z = scratch;
  double* __restrict a = scratch + C;
  double* __restrict r = scratch + 2 * C;
  for (std::size_t i = 0; i < C; ++i) z[i] = 0.0;
  for (std::size_t j = 0; j < K; ++j) {
    // The last tap reads the current sample and tap 0 the oldest: with K = 3 and d = 4 the offsets
    // are 8, 4 and 0.
    const std::size_t off = d * (K - 1 - j);
    // Leaving a tap out equals reading zeros before the signal. The test also keeps the unsigned t
    // - off from wrapping: at t = 5, offset 8 is skipped while 4 and 0 are used.
    if (edge && off > t) continue;
    const double* src = in + (t - off) * C;
    const double* w = L.convByIn.data() + j * C * C;
    for (std::size_t k = 0; k < C; ++k) {
      const double v = src[k];
      const double* __restrict wk = w + k * C;
      for (std::size_t i = 0; i < C; ++i) z[i] += wk[i] * v;
    }
  }
  const double x = condition[t];
  // The brackets fix the rounding order; fourSamples has the same ones, and the two must change
  // together to keep equal bits. The mixer is indexed as a single column, one condition value per
  // sample.
  for (std::size_t i = 0; i < C; ++i) z[i] = (z[i] + L.convBias[i]) + L.mixer[i] * x;
  activate(L, C, z, a);
  double* accT = acc + t * C;
  for (std::size_t i = 0; i < C; ++i) accT[i] += a[i];
  for (std::size_t i = 0; i < C; ++i) r[i] = 0.0;
  for (std::size_t j = 0; j < C; ++j) {
    const double* __restrict wj = L.w1x1ByIn.data() + j * C;
    const double v = a[j];
    for (std::size_t i = 0; i < C; ++i) r[i] += wj[i] * v;
  }
  // `in` and `out` must be separate buffers, because later samples still read this sample's input
  // through their dilated taps.
  const double* inT = in + t * C;
  double* outT = out + t * C;
  for (std::size_t i = 0; i < C; ++i) outT[i] = inT[i] + (r[i] + L.bias1x1[i]);
}

// For a known width, the sums of four samples in groups of 8 outputs, as vectors of 4 doubles
// whose lanes are computed apart (a product, then a sum, in IEEE doubles): 8 vectors of sums
// that stay in registers over every tap and input, each value summed in the same order as the
// plain loops. Without AVX the compiler splits each vector in two.
constexpr std::size_t kGroup = 8;
typedef double V4 __attribute__((vector_size(32)));

// memcpy allows any alignment; a vector's doubles need not lie on the 32-byte boundary that a
// plain V4 access assumes.
CLO_INLINE V4 load4(const double* p) {
  V4 v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
CLO_INLINE void store4(double* p, V4 v) { __builtin_memcpy(p, &v, sizeof v); }
CLO_INLINE V4 splat(double x) { return V4{x, x, x, x}; }

// Sums over the rows of `rows` (each kC wide from column g) times four samples' values
// (v[s * stride + k]) into out[s * kC + g ..].
template <std::size_t kC>
CLO_INLINE void sumsOfFour(std::size_t g, std::size_t count, const double* const* rows, const double* const* values,
                           double* out) {
  // The first digit is the sample, the second the lower or upper half of the 8 outputs.
  V4 s00{}, s01{}, s10{}, s11{}, s20{}, s21{}, s30{}, s31{};
  for (std::size_t r = 0; r < count; ++r) {
    const double* w = rows[r] + g;
    const double* v = values[r];
    for (std::size_t k = 0; k < kC; ++k) {
      const V4 w0 = load4(w + k * kC), w1 = load4(w + k * kC + 4);
      const V4 v0 = splat(v[k]), v1 = splat(v[kC + k]), v2 = splat(v[2 * kC + k]), v3 = splat(v[3 * kC + k]);
      s00 += w0 * v0;
      s01 += w1 * v0;
      s10 += w0 * v1;
      s11 += w1 * v1;
      s20 += w0 * v2;
      s21 += w1 * v2;
      s30 += w0 * v3;
      s31 += w1 * v3;
    }
  }
  // Stored only after all the rows are summed, so the former contents of `out` are overwritten and
  // need no clearing, unlike in the plain loops.
  store4(out + g, s00);
  store4(out + g + 4, s01);
  store4(out + kC + g, s10);
  store4(out + kC + g + 4, s11);
  store4(out + 2 * kC + g, s20);
  store4(out + 2 * kC + g + 4, s21);
  store4(out + 3 * kC + g, s30);
  store4(out + 3 * kC + g + 4, s31);
}

template <std::size_t kC>
CLO_INLINE void convFourGrouped(const FastLayer& L, std::size_t t, const double* in, double* z) {
  const auto K = std::size_t(L.taps), d = std::size_t(L.dilation);
  // These fixed arrays are why layerRangeOf sends layers with more than kMaxKernelSize taps to the
  // width-0 form, which does not use them.
  const double* rows[kMaxKernelSize];
  const double* values[kMaxKernelSize];
  for (std::size_t j = 0; j < K; ++j) {
    rows[j] = L.convByIn.data() + j * kC * kC;
    // Needs t at or past the layer's reach. With K = 3, d = 2 and t = 10 the taps start at samples
    // 6, 8 and 10, and each covers four samples, so the input must be ready up to t + 3.
    values[j] = in + (t - d * (K - 1 - j)) * kC;
  }
  for (std::size_t g = 0; g < kC; g += kGroup) sumsOfFour<kC>(g, K, rows, values, z);
}

// Treats the 1x1 matrix as a convolution of one tap over the activations. `a` must not overlap
// `r`: the first group's results are stored before the next group reads `a` again.
template <std::size_t kC>
CLO_INLINE void mixFourGrouped(const FastLayer& L, const double* a, double* r) {
  const double* rows[1] = {L.w1x1ByIn.data()};
  const double* values[1] = {a};
  for (std::size_t g = 0; g < kC; g += kGroup) sumsOfFour<kC>(g, 1, rows, values, r);
}

// Samples t .. t + 3, every tap inside the signal: each weight is read once for the four.
template <std::size_t kC>
CLO_INLINE void fourSamples(const FastLayer& L, std::size_t t, const double* condition, const double* in, double* out,
                            double* acc, double* scratch) {
  const std::size_t C = kC != 0 ? kC : std::size_t(L.channels);
  const auto K = std::size_t(L.taps), d = std::size_t(L.dilation);
  // The four samples' sums lie back to back, so scratch[0 .. 4C) can be cleared, activated and
  // accumulated as one run. With the activations behind them, this takes the full 8 x C values.
  double* __restrict z0 = scratch;
  double* __restrict z1 = scratch + C;
  double* __restrict z2 = scratch + 2 * C;
  double* __restrict z3 = scratch + 3 * C;
  double* __restrict a = scratch + 4 * C;  // 4 x C
  if constexpr (kC != 0 && kC % kGroup == 0) {
    convFourGrouped<kC>(L, t, in, scratch);
  } else {
    for (std::size_t i = 0; i < 4 * C; ++i) scratch[i] = 0.0;
    for (std::size_t j = 0; j < K; ++j) {
      const double* src = in + (t - d * (K - 1 - j)) * C;
      const double* w = L.convByIn.data() + j * C * C;
      for (std::size_t k = 0; k < C; ++k) {
        const double v0 = src[k], v1 = src[C + k], v2 = src[2 * C + k], v3 = src[3 * C + k];
        const double* __restrict wk = w + k * C;
        for (std::size_t i = 0; i < C; ++i) {
          const double wi = wk[i];
          z0[i] += wi * v0;
          z1[i] += wi * v1;
          z2[i] += wi * v2;
          z3[i] += wi * v3;
        }
      }
    }
  }
  double* const zs[4] = {z0, z1, z2, z3};
  // Done per sample, since each has its own condition value.
  for (std::size_t s = 0; s < 4; ++s) {
    const double x = condition[t + s];
    double* __restrict z = zs[s];
    for (std::size_t i = 0; i < C; ++i) z[i] = (z[i] + L.convBias[i]) + L.mixer[i] * x;
  }
  activate(L, 4 * C, scratch, a);
  double* accT = acc + t * C;
  // One loop serves all four samples because rows t to t + 3 of the accumulator are adjacent.
  for (std::size_t i = 0; i < 4 * C; ++i) accT[i] += a[i];
  // The 1x1 sums, in z's place.
  if constexpr (kC != 0 && kC % kGroup == 0) {
    mixFourGrouped<kC>(L, a, scratch);
  } else {
    // The convolution sums are spent once activated, so their space is cleared and reused.
    for (std::size_t i = 0; i < 4 * C; ++i) scratch[i] = 0.0;
    for (std::size_t j = 0; j < C; ++j) {
      const double* __restrict wj = L.w1x1ByIn.data() + j * C;
      const double a0 = a[j], a1 = a[C + j], a2 = a[2 * C + j], a3 = a[3 * C + j];
      for (std::size_t i = 0; i < C; ++i) {
        const double wi = wj[i];
        z0[i] += wi * a0;
        z1[i] += wi * a1;
        z2[i] += wi * a2;
        z3[i] += wi * a3;
      }
    }
  }
  const double* inT = in + t * C;
  double* outT = out + t * C;
  for (std::size_t s = 0; s < 4; ++s) {
    const double* __restrict r = zs[s];
    for (std::size_t i = 0; i < C; ++i) outT[s * C + i] = inT[s * C + i] + (r[i] + L.bias1x1[i]);
  }
}

template <std::size_t kC>
CLO_INLINE void layerRangeFor(const FastLayer& L, std::size_t start, std::size_t end, const double* condition,
                              const double* in, double* out, double* acc, double* scratch, bool four) {
  // How far back the oldest tap looks: 8 samples for 3 taps at dilation 4. From there on no tap
  // can fall before sample 0.
  const std::size_t reach = std::size_t(L.dilation) * std::size_t(L.taps - 1);
  std::size_t t = start;
  // For start 0, end 15 and reach 8, samples 0 to 7 run here, 8 to 11 as a group of four, and 12
  // to 14 singly. A range starting past the reach skips this loop.
  for (; t < std::min(reach, end); ++t) oneSample<kC>(L, t, true, condition, in, out, acc, scratch);
  if (four) {
    // Written as t + 3 < end because end - 3 would wrap for ranges shorter than three samples.
    for (; t + 3 < end; t += 4) fourSamples<kC>(L, t, condition, in, out, acc, scratch);
  }
  for (; t < end; ++t) oneSample<kC>(L, t, false, condition, in, out, acc, scratch);
}

// The usual widths get loops of a known length.
CLO_INLINE void layerRangeOf(const FastLayer& L, std::size_t start, std::size_t end, const double* condition,
                             const double* in, double* out, double* acc, double* scratch, bool four) {
  if (L.taps > kMaxKernelSize) return layerRangeFor<0>(L, start, end, condition, in, out, acc, scratch, four);
  switch (L.channels) {
    case 8:
      return layerRangeFor<8>(L, start, end, condition, in, out, acc, scratch, four);
    case 16:
      return layerRangeFor<16>(L, start, end, condition, in, out, acc, scratch, four);
    default:
      return layerRangeFor<0>(L, start, end, condition, in, out, acc, scratch, four);
  }
}

void layerRangeBaseline(const FastLayer& L, std::size_t start, std::size_t end, const double* condition,
                        const double* in, double* out, double* acc, double* scratch, bool four) {
  layerRangeOf(L, start, end, condition, in, out, acc, scratch, four);
}

// The same operations with the wider vectors where the processor has them: each value keeps its
// own order of operations (no fused multiply-adds), so both give the same bits.
#if CLO_DISPATCH_AVX2
__attribute__((target("avx2"))) void layerRangeAvx2(const FastLayer& L, std::size_t start, std::size_t end,
                                                    const double* condition, const double* in, double* out, double* acc,
                                                    double* scratch, bool four) {
  layerRangeOf(L, start, end, condition, in, out, acc, scratch, four);
}
#endif

}  // namespace

void layerRange(const FastLayer& layer, std::size_t start, std::size_t end, const double* condition, const double* in,
                double* out, double* headAcc, double* scratch) {
#if CLO_DISPATCH_AVX2
  // Asked once, on the first call. The check must come before the call below, as AVX2 instructions
  // fault on a processor without them.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    layerRangeAvx2(layer, start, end, condition, in, out, headAcc, scratch, true);
    return;
  }
#endif
  layerRangeBaseline(layer, start, end, condition, in, out, headAcc, scratch, true);
}

void layerSample(const FastLayer& layer, std::size_t t, const double* condition, const double* in, double* out,
                 double* headAcc, double* scratch) {
  // The edge test stays on for any t; past the reach it simply leaves nothing out.
  oneSample<0>(layer, t, true, condition, in, out, headAcc, scratch);
}

namespace detail {

void layerRangeOneByOne(const FastLayer& layer, std::size_t start, std::size_t end, const double* condition,
                        const double* in, double* out, double* headAcc, double* scratch) {
  // With `four` false, the last loop of layerRangeFor takes all the samples past the reach.
  layerRangeBaseline(layer, start, end, condition, in, out, headAcc, scratch, false);
}

void layerRangeBaselineOnly(const FastLayer& layer, std::size_t start, std::size_t end, const double* condition,
                            const double* in, double* out, double* headAcc, double* scratch) {
  layerRangeBaseline(layer, start, end, condition, in, out, headAcc, scratch, true);
}

}  // namespace detail

void convTimeMajor(const double* in, int inChannels, const std::vector<double>& weights, int taps, int outChannels,
                   const std::vector<double>& bias, std::size_t n, double* out) {
  const auto I = std::size_t(inChannels), O = std::size_t(outChannels), K = std::size_t(taps);
  for (std::size_t t = 0; t < n; ++t) {
    for (std::size_t o = 0; o < O; ++o) {
      double s = 0.0;
      for (std::size_t k = 0; k < K; ++k) {
        // The taps run from oldest to newest, so no output depends on a later sample; those
        // reaching before sample 0 are skipped.
        const std::size_t back = K - 1 - k;
        if (back > t) continue;
        const double* src = in + (t - back) * I;
        const double* w = weights.data() + k * O * I + o * I;
        for (std::size_t l = 0; l < I; ++l) s += w[l] * src[l];
      }
      out[t * O + o] = bias[o] + s;
    }
  }
}

std::vector<double> detail::runWavenetReference(std::span<const double> x, const std::vector<LayerArray>& arrays,
                                                Work& work, double headScale) {
  // The final loop reads the last array's head signal, which would not exist without an array.
  if (arrays.empty()) throw CloStateError("WaveNet has no layer arrays");
  const std::size_t n = x.size();
  std::vector<double> u(x.begin(), x.end());
  std::size_t p = 1;
  std::vector<double> headSignal;
  std::size_t h = 0;
  for (const LayerArray& array : arrays) {
    const auto C = std::size_t(array.channels);
    // The product below steps through the rechannel matrix by p values per row, so its columns
    // must equal the channels handed on by the previous array, or 1 for the first.
    if (std::size_t(array.rechannel.cols) != p) {
      throw CloStateError("WaveNet input_size " + std::to_string(array.rechannel.cols) + " does not match its input (" +
                          std::to_string(p) + " channels)");
    }
    for (const Layer& l : array.layers) {
      // The layer code reads one mixer weight per channel and one condition value per sample.
      if (l.mixer.cols != 1) throw CloStateError("WaveNet condition_size != 1 not supported");
    }
    std::vector<double> g(n * C), next(n * C);
    const double* R = array.rechannel.values.data();
    for (std::size_t t = 0; t < n; ++t) {
      for (std::size_t k = 0; k < C; ++k) {
        double s = 0.0;
        for (std::size_t l = 0; l < p; ++l) s += R[k * p + l] * u[t * p + l];
        g[t * C + k] = s;
      }
    }
    work.add(double(C) * double(p) * double(n));

    std::vector<double> acc(n * C, 0.0);
    // The previous array's head output seeds this accumulator, up to the narrower width: 8 head
    // outputs into 16 channels fill the first 8 and leave the rest at zero. For the first array h
    // is 0, so nothing is carried.
    const std::size_t carried = std::min(h, C);
    for (std::size_t t = 0; t < n; ++t) {
      for (std::size_t c = 0; c < carried; ++c) acc[t * C + c] += headSignal[t * h + c];
    }
    work.add(double(carried) * double(n));

    std::vector<double> scratch(8 * C);
    for (const Layer& layer : array.layers) {
      const FastLayer fast(layer);
      // The blocks serve the work meter; 40000 samples run as 16384, 16384 and 7232. The layer's
      // input is complete over the whole signal before it starts, so taps may reach back across a
      // block's edge.
      for (std::size_t start = 0; start < n; start += kWavenetBlock) {
        const std::size_t end = std::min(n, start + kWavenetBlock);
        // The condition is the model's original input x in each array, not the rechannelled
        // signal.
        layerRange(fast, start, end, x.data(), g.data(), next.data(), acc.data(), scratch.data());
        work.add(double(end - start) * fast.costPerSample);
      }
      // The output becomes the next layer's input, and the old input buffer is overwritten in full
      // by that layer. After the last layer g holds the array's output.
      g.swap(next);
    }

    const auto headOut = std::size_t(array.head.front().rows);
    std::vector<double> head(n * headOut);
    convTimeMajor(acc.data(), int(C), flatConv(array.head), int(array.head.size()), int(headOut), array.headBias, n,
                  head.data());
    work.add(convCost(double(array.head.size()), double(headOut), double(C), double(n)));
    // Two results go on to the next array: the head output for its accumulator and the last
    // layer's output as its input.
    headSignal = std::move(head);
    h = headOut;
    u = std::move(g);
    p = C;
  }
  std::vector<double> y(n);
  // Takes channel 0 of the last array's head. The scale is applied here alone, so head signals
  // pass between arrays unscaled.
  for (std::size_t t = 0; t < n; ++t) y[t] = headSignal[t * h] * headScale;
  work.add(double(n));
  return y;
}

}  // namespace zumbralo::clo_dsp
