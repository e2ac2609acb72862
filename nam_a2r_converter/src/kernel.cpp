/*
 * Computes a quantised model's output with the engine's fixed-point steps. The input is spread
 * over three channels, and the layers run in order: each reads the stream the previous one left,
 * adds its activations to a running accumulator and, except the last, updates the stream. A filter
 * over the accumulator, in float32 steps, then gives the Q31 output. A long input can be cut into
 * segments, each run on its own window that starts early enough to fill the network's memory.
 */
#include "nam_a2r_converter/src/kernel.h"

#include <algorithm>
#include <cmath>

#include "nam_a2r_converter/src/numbers.h"

namespace nam_a2r {
namespace {

inline std::int32_t sat(std::int64_t v) {
  return std::int32_t(v < -2147483648LL ? -2147483648LL : v > 2147483647LL ? 2147483647LL : v);
}
// Two's complement: the low 32 bits as a signed number.
inline std::int32_t wrap(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }

inline double f32(double v) { return toFloat32(v); }

}  // namespace

std::int32_t kmm(std::int32_t a, std::int32_t b, std::int32_t c) {
  // The product of two int32 values plus 2^31 fits in int64, so only the final sum needs
  // saturating.
  return sat(std::int64_t(a) + ((std::int64_t(b) * c + 2147483648LL) >> 32));
}

std::vector<std::int32_t> q31In(const std::vector<double>& samples) {
  std::vector<std::int32_t> out;
  out.reserve(samples.size());
  for (double x : samples) {
    const double t = std::trunc(f32(x) * 2147483648.0);
    // The range is tested before the cast, as converting an out-of-range double to int32 is
    // undefined. An input of 1.0 gives 2147483648 and ends at 2147483647.
    if (t >= 2147483647.0) {
      out.push_back(2147483647);
    } else if (t > -2147483648.0) {
      out.push_back(std::int32_t(t));
    } else {
      out.push_back(-2147483648);  // also a NaN
    }
  }
  return out;
}

namespace {

// The engine over a window of N input samples, as if the signal began at its first.
std::vector<std::int32_t> runWindow(const KModel& model, const std::int32_t* input, std::size_t N) {
  // Three channels interleaved: channel c of sample j at 3j + c.
  std::vector<std::int32_t> S(3 * N), next(3 * N), Z(3 * N), A(3 * N, 0);
  for (std::size_t j = 0; j < N; ++j) {
    for (std::size_t c = 0; c < 3; ++c) S[3 * j + c] = kmm(0, model.rech[c], input[j]);
  }
  // Only the low 16 bits of the slope count, read as signed.
  const std::int64_t slope16 = std::int16_t(std::uint16_t(std::uint32_t(model.slope) & 0xFFFFu));

  for (std::size_t layer = 0; layer < model.layers.size(); ++layer) {
    const KLayer& l = model.layers[layer];
    const bool last = layer + 1 == model.layers.size();
    const std::size_t K = std::size_t(l.K);
    for (std::size_t j = 0; j < N; ++j) {
      std::int32_t z[3];
      for (std::size_t o = 0; o < 3; ++o) {
        z[o] = sat(std::int64_t(l.bias[o]) + ((std::int64_t(input[j]) * l.mix[o] + 2147483648LL) >> 32));
      }
      for (std::size_t k = 0; k < K; ++k) {
        // Taps run from oldest to newest: with K = 3, dilation 4 and j = 10 they read samples 2, 6
        // and 10. Samples before the window count as zero.
        const std::int64_t m = std::int64_t(j) - std::int64_t(l.dilation) * std::int64_t(K - 1 - k);
        std::int64_t s[3] = {0, 0, 0};
        if (m >= 0) {
          for (std::size_t i = 0; i < 3; ++i) s[i] = S[3 * std::size_t(m) + i];
        }
        for (std::size_t o = 0; o < 3; ++o) {
          for (std::size_t i = 0; i < 3; ++i) {
            // Saturating after each product makes the order of the loops part of the result;
            // summing first and clamping once could differ.
            z[o] = sat(z[o] + ((s[i] * l.conv[(o * 3 + i) * K + k] + 32768) >> 16));
          }
        }
      }
      for (std::size_t o = 0; o < 3; ++o) Z[3 * j + o] = z[o];
    }

    const int s1 = l.ez - model.eh;
    // Half of the divisor, so the shift rounds to nearest: with s1 = 2, 5 becomes (5 + 2) >> 2 = 1
    // and 6 becomes 2.
    const std::int64_t h1 = s1 >= 1 ? std::int64_t(1) << (s1 - 1) : 0;
    const int s2 = l.er - model.X;
    const std::int64_t h2 = s2 >= 1 ? std::int64_t(1) << (s2 - 1) : 0;
    for (std::size_t j = 0; j < N; ++j) {
      std::int32_t a[3];
      for (std::size_t o = 0; o < 3; ++o) {
        const std::int32_t zo = Z[3 * j + o];
        a[o] = zo >= 0 ? zo : wrap((std::int64_t(zo) * slope16) >> 16);
        A[3 * j + o] = wrap(std::int64_t(A[3 * j + o]) + (wrap(std::int64_t(a[o]) + h1) >> s1));
      }
      // Nothing reads the stream after the last layer; its activations are already in A.
      if (last) continue;
      for (std::size_t o = 0; o < 3; ++o) {
        std::int32_t r = sat(std::int64_t(l.bias1x1[o]) + ((std::int64_t(a[0]) * l.weights1x1[o * 3] + 32768) >> 16));
        r = sat(std::int64_t(r) + ((std::int64_t(a[1]) * l.weights1x1[o * 3 + 1] + 32768) >> 16));
        r = sat(std::int64_t(r) + ((std::int64_t(a[2]) * l.weights1x1[o * 3 + 2] + 32768) >> 16));
        const std::int64_t stream = S[3 * j + o];
        next[3 * j + o] = s2 < 0 ? wrap(stream + wrap(std::int64_t(r) * (std::int64_t(1) << -s2)))
                                 : wrap(stream + (wrap(std::int64_t(r) + h2) >> s2));
      }
    }
    if (!last) S.swap(next);
  }

  double e = 1.0;
  for (int i = 0; i < model.eh + model.ehw; ++i) e = f32(e * 0.5);
  // Each step is rounded to float32 on its own, because one rounding at the end could change the
  // last bit.
  const double G = f32(f32(e * model.hs) * 2147483648.0);
  const double H = f32(f32(model.hs * model.hb) * 2147483648.0);
  const std::size_t taps = std::size_t(model.headSize);
  std::vector<std::int32_t> out(N);
  for (std::size_t j = 0; j < N; ++j) {
    std::int64_t sum = 0;
    for (std::size_t k = 0; k < taps; ++k) {
      const std::int64_t l = std::int64_t(j) - std::int64_t(taps - 1) + std::int64_t(k);
      if (l < 0) continue;
      const std::size_t at = 3 * std::size_t(l);
      sum += std::int64_t(model.head[k]) * A[at] + std::int64_t(model.head[taps + k]) * A[at + 1] +
             std::int64_t(model.head[2 * taps + k]) * A[at + 2];
    }
    const double y = f32(f32(f32(double(sum)) * G) + H);
    // y is a float32, and 2147483520 is the largest one below 2^31.
    if (y >= 2147483520.0) {
      out[j] = 2147483647;
    } else if (y > -2147483648.0) {
      out[j] = std::int32_t(std::trunc(y));
    } else {
      out[j] = -2147483648;
    }
  }
  return out;
}

}  // namespace

std::size_t kernelWarmUp(const KModel& model) {
  // Each stage adds its own reach: a head of 16 and one layer with K = 6 and dilation 2 need 15 +
  // 10 = 25 earlier samples.
  std::size_t reach = model.headSize > 0 ? std::size_t(model.headSize - 1) : 0;
  for (const KLayer& l : model.layers) reach += std::size_t(std::max(l.K - 1, 0)) * std::size_t(l.dilation);
  return reach;
}

void runKernelSegment(const KModel& model, std::span<const std::int32_t> input, Segment segment,
                      std::span<std::int32_t> out) {
  const std::size_t from = warmUpStart(segment, kernelWarmUp(model));
  const std::vector<std::int32_t> window = runWindow(model, input.data() + from, segment.end - from);
  // Outputs before the segment come from a window with cut-off history, so they are dropped. Only
  // the segment's own places in out are written.
  std::copy(window.begin() + std::ptrdiff_t(segment.begin - from), window.end(),
            out.begin() + std::ptrdiff_t(segment.begin));
}

std::vector<std::int32_t> runKernel(const KModel& model, const std::vector<std::int32_t>& input, Split split) {
  split = resolveSplit(split, input.size(), kernelWarmUp(model));
  if (split.segments <= 1) return runWindow(model, input.data(), input.size());
  std::vector<std::int32_t> out(input.size());
  forEachSegment(input.size(), split, [&](Segment s) { runKernelSegment(model, input, s, out); });
  return out;
}

}  // namespace nam_a2r
