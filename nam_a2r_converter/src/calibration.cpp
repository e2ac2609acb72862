#include "nam_a2r_converter/src/calibration.h"

#include <algorithm>
#include <array>
#include <cmath>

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

// The activation, the skip sums and the 1x1 mix of one layer, sample by sample.
NAM_INLINE void mixLayer(std::size_t n, double slope, const double* w, const double* b1, const double* __restrict z0,
              const double* __restrict z1, const double* __restrict z2, double* __restrict h0,
              double* __restrict h1, double* __restrict h2, double* __restrict x0, double* __restrict x1,
              double* __restrict x2) {
  const double w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4], w5 = w[5], w6 = w[6], w7 = w[7], w8 = w[8];
  const double c0 = b1[0], c1 = b1[1], c2 = b1[2];
  for (std::size_t t = 0; t < n; ++t) {
    const double leak0 = z0[t] * slope;
    const double a0 = z0[t] > 0 ? z0[t] : leak0;
    const double leak1 = z1[t] * slope;
    const double a1 = z1[t] > 0 ? z1[t] : leak1;
    const double leak2 = z2[t] * slope;
    const double a2 = z2[t] > 0 ? z2[t] : leak2;
    h0[t] = h0[t] + a0;
    h1[t] = h1[t] + a1;
    h2[t] = h2[t] + a2;
    x0[t] = (x0[t] + fmaInline(w2, a2, fmaInline(w1, a1, w0 * a0))) + c0;
    x1[t] = (x1[t] + fmaInline(w5, a2, fmaInline(w4, a1, w3 * a0))) + c1;
    x2[t] = (x2[t] + fmaInline(w8, a2, fmaInline(w7, a1, w6 * a0))) + c2;
  }
}

NAM_INLINE double maxAbs3(const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c) {
  // The largest of the three is the same whichever order the samples are visited in (NaNs
  // never win, every zero counts as +0), so four running maxima break the chain of compares.
  double m[4] = {0.0, 0.0, 0.0, 0.0};
  for (const std::vector<double>* v : {&a, &b, &c}) {
    const double* d = v->data();
    const std::size_t n = v->size();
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
  double best = 0.0;
  for (double v : m) best = v > best ? v : best;
  return best;
}

using Channels = std::array<std::vector<double>, 3>;

// One layer over the whole signal: the pre-activation from the input mix, the bias and the
// dilated convolution of the stream as it entered the layer, then the activation, the skip
// sums and the new stream. Returns the largest magnitude of the pre-activation.
NAM_INLINE double layerPass(const A2Layer& l, double slope, const std::vector<double>& in, Channels& x, Channels& h,
                            Channels& z) {
  const std::size_t n = in.size();
  for (int o = 0; o < 3; ++o) {
    const double m = l.mix[std::size_t(o)], b = l.bias[std::size_t(o)];
    double* zo = z[o].data();
    for (std::size_t t = 0; t < n; ++t) zo[t] = m * in[t] + b;
  }
  const std::size_t K = std::size_t(l.K);
  for (std::size_t tap = 0; tap < K; ++tap) {
    const std::size_t lag = std::size_t(l.dilation) * (K - 1 - tap);
    double w[3][3];
    for (int o = 0; o < 3; ++o) {
      for (int i = 0; i < 3; ++i) w[o][i] = l.conv[(std::size_t(o) * 3 + std::size_t(i)) * K + tap];
    }
    double* z0 = z[0].data();
    double* z1 = z[1].data();
    double* z2 = z[2].data();
    // Before the lag the taps read silence; the products with 0.0 are still formed, so
    // each sample sees the same operations whatever its position.
    const std::size_t quiet = std::min(lag, n);
    for (std::size_t t = 0; t < quiet; ++t) {
      z0[t] = z0[t] + (((0.0 + w[0][0] * 0.0) + w[0][1] * 0.0) + w[0][2] * 0.0);
      z1[t] = z1[t] + (((0.0 + w[1][0] * 0.0) + w[1][1] * 0.0) + w[1][2] * 0.0);
      z2[t] = z2[t] + (((0.0 + w[2][0] * 0.0) + w[2][1] * 0.0) + w[2][2] * 0.0);
    }
    const double* x0 = x[0].data();
    const double* x1 = x[1].data();
    const double* x2 = x[2].data();
    for (std::size_t t = quiet; t < n; ++t) {
      const double v0 = x0[t - lag], v1 = x1[t - lag], v2 = x2[t - lag];
      z0[t] = z0[t] + (((0.0 + w[0][0] * v0) + w[0][1] * v1) + w[0][2] * v2);
      z1[t] = z1[t] + (((0.0 + w[1][0] * v0) + w[1][1] * v1) + w[1][2] * v2);
      z2[t] = z2[t] + (((0.0 + w[2][0] * v0) + w[2][1] * v1) + w[2][2] * v2);
    }
  }
  const double zMax = maxAbs3(z[0], z[1], z[2]);
  mixLayer(n, slope, l.weights1x1.data(), l.bias1x1.data(), z[0].data(), z[1].data(), z[2].data(), h[0].data(),
           h[1].data(), h[2].data(), x[0].data(), x[1].data(), x[2].data());
  return zMax;
}

// The same operations compiled twice: with the wider vectors where the processor has them.
// Both give the same bits, as every sample keeps its own order of operations.
#if NAM_DISPATCH_AVX2
__attribute__((target("avx2"))) double layerPassAvx2(const A2Layer& l, double slope, const std::vector<double>& in,
                                                      Channels& x, Channels& h, Channels& z) {
  return layerPass(l, slope, in, x, h, z);
}
#endif

double runLayer(const A2Layer& l, double slope, const std::vector<double>& in, Channels& x, Channels& h, Channels& z) {
#if NAM_DISPATCH_AVX2
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) return layerPassAvx2(l, slope, in, x, h, z);
#endif
  return layerPass(l, slope, in, x, h, z);
}

struct Out {
  Ranges ranges;
  std::vector<double> output;
};

Out forward(const A2Model& model, const std::vector<double>& input, bool pad, bool head) {
  const std::size_t N = input.size();
  const std::size_t P = pad ? std::size_t(std::max<std::int64_t>(model.receptiveField() - 1, 0)) : 0;
  const std::size_t n = P + N;
  std::vector<double> in(n, 0.0);
  std::copy(input.begin(), input.end(), in.begin() + std::ptrdiff_t(P));

  Channels x, h, z;
  for (int c = 0; c < 3; ++c) {
    x[c].resize(n);
    h[c].assign(n, 0.0);
    z[c].resize(n);
    const double r = model.rech[std::size_t(c)];
    double* xc = x[c].data();
    for (std::size_t t = 0; t < n; ++t) xc[t] = r * in[t];
  }

  Out out;
  for (const A2Layer& l : model.layers) {
    out.ranges.stream.push_back(maxAbs3(x[0], x[1], x[2]));
    out.ranges.z.push_back(runLayer(l, model.slope, in, x, h, z));
  }
  out.ranges.stream.push_back(maxAbs3(x[0], x[1], x[2]));
  out.ranges.skip = maxAbs3(h[0], h[1], h[2]);

  if (head) {
    const std::size_t taps = std::size_t(model.headSize);
    std::vector<double> o(N, model.hb);
    for (std::size_t k = 0; k < taps; ++k) {
      const double w0 = model.head[k], w1 = model.head[taps + k], w2 = model.head[2 * taps + k];
      // Sample j reads h at P + j + k - (taps - 1), which must not be before the start.
      const std::size_t behind = taps - 1 - k;
      const std::size_t first = behind > P ? behind - P : 0;
      for (std::size_t j = first; j < N; ++j) {
        const std::size_t i = P + j - behind;
        o[j] = o[j] + ((w0 * h[0][i] + w1 * h[1][i]) + w2 * h[2][i]);
      }
    }
    for (double& v : o) v = v * model.hs;
    out.output = std::move(o);
  }
  return out;
}

}  // namespace

double toOdd(double x, double err) { return toOddInline(x, err); }

double fusedMultiplyAdd(double w, double a, double c) { return fmaInline(w, a, c); }

double fromBits(std::uint32_t low) { return fromBits64((std::uint64_t(0x3FF0002Bu) << 32) | low); }

const std::vector<double>& calibSignal() {
  static const std::vector<double> signal = buildCalibSignal();
  return signal;
}

Ranges calibrationRanges(const A2Model& model, const std::vector<double>& signal) {
  return forward(model, signal, true, false).ranges;
}

std::vector<double> floatLite(const A2Model& model, const std::vector<double>& input) {
  return forward(model, input, false, true).output;
}

}  // namespace nam_a2r
