// The WaveNet runner of the clone DSP: a parsed model (model_reader.h) over a one-channel
// signal. It is the bulk of a conversion's time. `runWavenet` streams the whole model over short
// blocks (wavenet_stream.cpp): each layer's sums are tiles of samples times outputs held in
// registers, its dilated taps read the input kept over the layer's reach in place, the
// activation runs four values at a time, and where the processor has AVX2 and fused
// multiply-adds it uses them; its memory is the model's reach times its widths, whatever the
// signal's length. It reports progress every 16384 samples.
//
// The plain form below it (`detail::runWavenetReference`, layer by layer over the whole signal,
// one product and one sum at a time) is the reference the tests hold the streamed one to: equal
// to rounding, as the exponential and the fused products round differently.
//
// Signals of C channels are time-major: channel c of sample t at t * C + c. The output at a
// sample depends only on the input from the receptive field before it up to it, so a run cut
// into chunks, each with that much warm-up, gives one run's bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zumbralo/protocol/clo_dsp/model_reader.h"
#include "zumbralo/protocol/clo_dsp/work.h"

namespace zumbralo::clo_dsp {

inline constexpr std::size_t kWavenetBlock = 16384;

// A layer prepared for the runner.
struct FastLayer {
  int channels = 0;
  int taps = 0;
  int dilation = 1;
  std::vector<double> conv;      // [tap][out][in]
  std::vector<double> convByIn;  // [tap][in][out]: the same weights, read once for four samples
  std::vector<double> convBias;
  std::vector<double> mixer;     // [out][in]
  std::vector<double> w1x1;      // [out][in]
  std::vector<double> w1x1ByIn;  // [in][out]
  std::vector<double> bias1x1;
  bool isTanh = true;
  bool useMax = false;  // leaky with 0 <= slope <= 1: the larger of z and slope z
  double slope = 0.0;
  double costPerSample = 0.0;

  explicit FastLayer(const Layer& layer);
};

std::vector<double> flatConv(const std::vector<Matrix>& weights);  // [tap][out][in]
std::vector<double> flatMat(const Matrix& matrix);                 // [out][in]

// taps * out * (in + 2) * n
double convCost(double taps, double out, double in, double n);
// Work units of running the model over n samples: what `runWavenet` adds to its meter.
double wavenetCost(const std::vector<LayerArray>& arrays, std::int64_t n);

double act1(bool isTanh, bool useMax, double slope, double z);

// One layer over samples [start, end): reads `in` and the condition (the model input), writes
// `out` and adds the activations into the head accumulator. scratch holds 8 x channels values.
void layerRange(const FastLayer& layer, std::size_t start, std::size_t end, const double* condition, const double* in,
                double* out, double* headAcc, double* scratch);
// The same at one sample, taps before sample 0 left out.
void layerSample(const FastLayer& layer, std::size_t t, const double* condition, const double* in, double* out,
                 double* headAcc, double* scratch);

// The causal head convolution (dilation 1) of an n x inChannels signal; weights per tap
// [out][in].
void convTimeMajor(const double* in, int inChannels, const std::vector<double>& weights, int taps, int outChannels,
                   const std::vector<double>& bias, std::size_t n, double* out);

// The model's output for x (its length). work.total should be wavenetCost(arrays, length).
std::vector<double> runWavenet(std::span<const double> x, const std::vector<LayerArray>& arrays, Work& work,
                               double headScale);

// The streamed runner's block: 1024 samples, halved (down to 64) while the blocks of every
// layer would take more than 16 MB, so that a model of many wide layers stays small too.
inline constexpr std::size_t kStreamBlockMost = 1024;
inline constexpr std::size_t kStreamBlockLeast = 64;
inline constexpr std::size_t kStreamBlockBytes = std::size_t(16) << 20;
std::size_t streamBlockSamples(const std::vector<LayerArray>& arrays);
// The bytes of the streamed runner's buffers for the model: each layer's reach and block, the
// head sums, the array's output, whatever the signal's length.
std::size_t streamedRunnerBytes(const std::vector<LayerArray>& arrays);

// Which kernels the streamed runner uses: the processor's best, or one of the two by name.
enum class WavenetKernel { automatic, separate, fused };

namespace detail {
// The streamed runner with the given kernels; `fused` needs `fusedKernelAvailable()`.
std::vector<double> runWavenetWith(WavenetKernel kernel, std::span<const double> x,
                                   const std::vector<LayerArray>& arrays, Work& work, double headScale);
bool fusedKernelAvailable();
// The plain form, layer by layer over the whole signal.
std::vector<double> runWavenetReference(std::span<const double> x, const std::vector<LayerArray>& arrays, Work& work,
                                        double headScale);

// `layerRange` one sample per pass, and `layerRange` in the baseline code whatever the
// processor: the benchmarks weigh the four-sample pass, the tests hold all three to one result.
void layerRangeOneByOne(const FastLayer& layer, std::size_t start, std::size_t end, const double* condition,
                        const double* in, double* out, double* headAcc, double* scratch);
void layerRangeBaselineOnly(const FastLayer& layer, std::size_t start, std::size_t end, const double* condition,
                            const double* in, double* out, double* headAcc, double* scratch);
}  // namespace detail

}  // namespace zumbralo::clo_dsp
