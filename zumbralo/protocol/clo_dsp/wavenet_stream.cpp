// The runner as conversions use it: the whole model streamed over blocks of samples. Each layer
// keeps the input that entered it over its reach before the block, so a dilated tap reads its
// samples in place, and the memory of a run is the model's reach times its widths, not the
// length of the signal times them. Signals are time-major with the channels padded to a
// multiple of 4 (the padding holds zeros, as do its weights).
#include <algorithm>
#include <cstring>
#include <string>

#include "zumbralo/protocol/clo_dsp/wavenet.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CLO_STREAM_X86 1
#include <immintrin.h>
#else
#define CLO_STREAM_X86 0
#endif

#if defined(__GNUC__) && !defined(__clang__)
// The vectors of 4 doubles pass only between always-inlined functions of one unit.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define CLO_INLINE [[gnu::always_inline]] inline

namespace zumbralo::clo_dsp {
namespace {

constexpr std::size_t kTilePad = 12;  // rows past a block that a whole tile may touch

constexpr std::size_t roundUp(std::size_t n, std::size_t m) { return (n + m - 1) / m * m; }

// A layer with its weights laid out for the kernels: per tap [in][out], `stride` wide.
struct StreamLayer {
  std::size_t stride = 0;
  std::size_t taps = 0;
  std::size_t reach = 0;
  std::vector<std::size_t> lags;  // per tap, the samples it reaches back
  std::vector<double> conv;       // [tap][in][out]
  std::vector<double> convBias;
  std::vector<double> mixer;
  std::vector<double> w1x1;  // [in][out]
  std::vector<double> bias1x1;
  bool isTanh = true;
  bool useMax = false;
  double slope = 0.0;

  StreamLayer(const Layer& layer, std::size_t C, std::size_t Cp)
      : stride(Cp),
        taps(layer.conv.size()),
        reach(std::size_t(layer.dilation) * (layer.conv.size() - 1)),
        conv(taps * Cp * Cp, 0.0),
        convBias(Cp, 0.0),
        mixer(Cp, 0.0),
        w1x1(Cp * Cp, 0.0),
        bias1x1(Cp, 0.0),
        isTanh(layer.activation.kind == ActKind::tanh),
        useMax(layer.activation.kind == ActKind::leakyRelu && layer.activation.slope >= 0.0 &&
               layer.activation.slope <= 1.0),
        slope(layer.activation.slope) {
    for (std::size_t j = 0; j < taps; ++j) {
      lags.push_back(std::size_t(layer.dilation) * (taps - 1 - j));
      for (std::size_t o = 0; o < C; ++o) {
        for (std::size_t i = 0; i < C; ++i) conv[j * Cp * Cp + i * Cp + o] = layer.conv[j].at(int(o), int(i));
      }
    }
    for (std::size_t o = 0; o < C; ++o) {
      convBias[o] = layer.convBias[o];
      mixer[o] = layer.mixer.at(int(o), 0);
      bias1x1[o] = layer.bias1x1[o];
      for (std::size_t i = 0; i < C; ++i) w1x1[i * Cp + o] = layer.weights1x1.at(int(o), int(i));
    }
  }
};

}  // namespace

namespace {
namespace separate {
typedef double V4 __attribute__((vector_size(32)));
typedef long long V4i __attribute__((vector_size(32)));
CLO_INLINE V4 madd(V4 a, V4 b, V4 c) { return a * b + c; }
#include "zumbralo/protocol/clo_dsp/wavenet_kernels.inc"
}  // namespace separate

#if CLO_STREAM_X86
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace fused {
using V4 = __m256d;
using V4i = __m256i;
CLO_INLINE V4 madd(V4 a, V4 b, V4 c) { return _mm256_fmadd_pd(a, b, c); }
#include "zumbralo/protocol/clo_dsp/wavenet_kernels.inc"
}  // namespace fused
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif

struct Kernels {
  void (*layerBlock)(const StreamLayer&, std::size_t, const double*, const double*, double*, double*, double*);
  void (*dense)(std::size_t, std::size_t, std::size_t, std::size_t, const double*, const double*, std::size_t,
                const double*, double*);
};

// Per tap [out][in] matrices (out x in) to [tap][in][outStride], zeros in the padding.
std::vector<double> byInputPadded(const std::vector<Matrix>& taps, std::size_t outStride) {
  if (taps.empty()) return {};
  const auto in = std::size_t(taps.front().cols);
  std::vector<double> w(taps.size() * in * outStride, 0.0);
  for (std::size_t k = 0; k < taps.size(); ++k) {
    for (std::size_t o = 0; o < std::size_t(taps[k].rows); ++o) {
      for (std::size_t l = 0; l < in; ++l) w[(k * in + l) * outStride + o] = taps[k].at(int(o), int(l));
    }
  }
  return w;
}

// One layer array with its buffers: per layer the input over its reach and a block, the
// array's output, the head accumulator over the head's taps and a block, the sums.
struct StreamArray {
  std::size_t C = 0, Cp = 0, inputs = 0;
  std::vector<double> rechannel;  // [in][out], Cp wide
  std::vector<StreamLayer> layers;
  std::size_t headTaps = 0, headOut = 0, headStride = 0;
  std::vector<double> head;  // [tap][in][out], headStride wide
  std::vector<double> headBias;
  std::vector<std::vector<double>> ins;
  std::vector<double> out, acc, z, headBlock;

  std::size_t block = 0;

  StreamArray(const LayerArray& a, std::size_t blockSamples)
      : block(blockSamples),
        C(std::size_t(a.channels)),
        Cp(roundUp(std::size_t(a.channels), 4)),
        inputs(std::size_t(a.rechannel.cols)),
        rechannel(byInputPadded({a.rechannel}, Cp)),
        headTaps(a.head.size()),
        headOut(std::size_t(a.head.front().rows)),
        headStride(roundUp(headOut, 4)),
        head(byInputPadded(a.head, headStride)),
        headBias(headStride, 0.0) {
    std::copy(a.headBias.begin(), a.headBias.end(), headBias.begin());
    const std::size_t rows = block + kTilePad;
    for (const Layer& l : a.layers) {
      layers.emplace_back(l, C, Cp);
      ins.emplace_back((layers.back().reach + rows) * Cp, 0.0);
    }
    out.assign(rows * Cp, 0.0);
    acc.assign((headTaps - 1 + rows) * Cp, 0.0);
    z.assign(rows * Cp, 0.0);
    headBlock.assign(rows * headStride, 0.0);
  }

  // The first sample of the block in the signal that enters layer l (the array's output after
  // the last layer).
  double* input(std::size_t l) { return l < layers.size() ? ins[l].data() + layers[l].reach * Cp : out.data(); }
  double* accBlock() { return acc.data() + (headTaps - 1) * Cp; }

  // One block of len samples; u is the array's input (`uStride` apart), carried the previous
  // array's head block (h values, `hStride` apart).
  void run(const Kernels& kernels, std::size_t len, const double* x, const double* u, std::size_t uStride,
           const double* carried, std::size_t h, std::size_t hStride) {
    // The padding of the input is zeros or values of an earlier block: the rows past the block
    // are never read back.
    kernels.dense(len, 1, inputs, uStride, u, rechannel.data(), Cp, nullptr, input(0));
    double* A = accBlock();
    std::fill(A, A + (block + kTilePad) * Cp, 0.0);
    const std::size_t kept = std::min(h, C);
    for (std::size_t t = 0; t < len; ++t) {
      for (std::size_t c = 0; c < kept; ++c) A[t * Cp + c] = carried[t * hStride + c];
    }
    for (std::size_t l = 0; l < layers.size(); ++l) {
      kernels.layerBlock(layers[l], len, x, input(l), input(l + 1), A, z.data());
    }
    kernels.dense(len, headTaps, C, Cp, A, head.data(), headStride, headBias.data(), headBlock.data());
    // What the next block reaches back to: the last samples of each input and of the sums.
    for (std::size_t l = 0; l < layers.size(); ++l) {
      std::memmove(ins[l].data(), ins[l].data() + len * Cp, layers[l].reach * Cp * sizeof(double));
    }
    std::memmove(acc.data(), acc.data() + len * Cp, (headTaps - 1) * Cp * sizeof(double));
  }
};

Kernels kernelsFor(WavenetKernel kernel) {
#if CLO_STREAM_X86
  if (kernel == WavenetKernel::fused || (kernel == WavenetKernel::automatic && detail::fusedKernelAvailable())) {
    return {fused::layerBlockOf, fused::denseOf};
  }
#else
  if (kernel == WavenetKernel::fused) throw CloStateError("no fused multiply-add kernel on this processor");
#endif
  return {separate::layerBlockOf, separate::denseOf};
}

}  // namespace

std::size_t streamBlockSamples(const std::vector<LayerArray>& arrays) {
  std::size_t widths = 0;  // every layer's padded width, summed
  for (const LayerArray& a : arrays) widths += a.layers.size() * roundUp(std::size_t(a.channels), 4);
  // A power of two that divides the report interval, so that reports fall on block ends.
  std::size_t block = kStreamBlockMost;
  while (block > kStreamBlockLeast && block * widths * sizeof(double) > kStreamBlockBytes) block /= 2;
  return block;
}

std::size_t streamedRunnerBytes(const std::vector<LayerArray>& arrays) {
  const std::size_t block = streamBlockSamples(arrays);
  std::size_t values = block + kTilePad;  // the condition
  for (const LayerArray& a : arrays) {
    const std::size_t Cp = roundUp(std::size_t(a.channels), 4), rows = block + kTilePad;
    for (const Layer& l : a.layers) values += (std::size_t(l.dilation) * (l.conv.size() - 1) + rows) * Cp;
    values += (a.head.size() - 1 + rows) * Cp + 2 * rows * Cp + rows * roundUp(std::size_t(a.head.front().rows), 4);
  }
  return values * sizeof(double);
}

namespace detail {

bool fusedKernelAvailable() {
#if CLO_STREAM_X86
  static const bool available = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return available;
#else
  return false;
#endif
}

std::vector<double> runWavenetWith(WavenetKernel kernel, std::span<const double> x,
                                   const std::vector<LayerArray>& arrays, Work& work, double headScale) {
  if (arrays.empty()) throw CloStateError("WaveNet has no layer arrays");
  std::size_t p = 1;
  for (const LayerArray& array : arrays) {
    if (std::size_t(array.rechannel.cols) != p) {
      throw CloStateError("WaveNet input_size " + std::to_string(array.rechannel.cols) + " does not match its input (" +
                          std::to_string(p) + " channels)");
    }
    for (const Layer& l : array.layers) {
      if (l.mixer.cols != 1) throw CloStateError("WaveNet condition_size != 1 not supported");
    }
    p = std::size_t(array.channels);
  }
  const Kernels kernels = kernelsFor(kernel);
  const std::size_t block = streamBlockSamples(arrays);
  std::vector<StreamArray> stream;
  for (const LayerArray& a : arrays) stream.emplace_back(a, block);
  const double perSample = wavenetCost(arrays, 1);
  const std::size_t n = x.size();
  std::vector<double> y(n);
  std::vector<double> condition(block + kTilePad, 0.0);
  std::size_t blocks = 0, unreported = 0;
  for (std::size_t b0 = 0; b0 < n; b0 += block) {
    const std::size_t len = std::min(block, n - b0);
    std::copy(x.begin() + std::ptrdiff_t(b0), x.begin() + std::ptrdiff_t(b0 + len), condition.begin());
    std::fill(condition.begin() + std::ptrdiff_t(len), condition.end(), 0.0);
    const double* u = condition.data();
    std::size_t uStride = 1;
    const double* carried = nullptr;
    std::size_t h = 0, hStride = 0;
    for (StreamArray& a : stream) {
      a.run(kernels, len, condition.data(), u, uStride, carried, h, hStride);
      u = a.out.data();
      uStride = a.Cp;
      carried = a.headBlock.data();
      h = a.headOut;
      hStride = a.headStride;
    }
    for (std::size_t t = 0; t < len; ++t) y[b0 + t] = carried[t * hStride] * headScale;
    unreported += len;
    if (++blocks % (kWavenetBlock / block) == 0 || b0 + len == n) {
      work.add(double(unreported) * perSample);
      unreported = 0;
    }
  }
  return y;
}

}  // namespace detail

std::vector<double> runWavenet(std::span<const double> x, const std::vector<LayerArray>& arrays, Work& work,
                               double headScale) {
  return detail::runWavenetWith(WavenetKernel::automatic, x, arrays, work, headScale);
}

}  // namespace zumbralo::clo_dsp
