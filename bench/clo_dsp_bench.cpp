// The clone DSP's hot paths on one core: the WaveNet runner on the standard shape (two layer
// arrays of 16 and 8 channels, 10 dilations each) over the DI clip, as the reference engine runs
// it (scripts/bench_nam_reference.sh with BENCH=BM_CloWavenetStandardOnDiClip runs it on any
// model), and the plain runner it is held to; one layer of 16 channels of the plain runner four
// samples per pass against one sample per pass; the FFT, complex and of a real frame there and
// back; the direct FIR; the DI resampler; the clone fit on a 70 s DI (the synthetic amp chain of
// the tests standing in for the model's responses, with its guitar probe).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "bench/bench_model.h"
#include "nam_a2r_converter/src/quality_check.h"
#include "tests/protocol/clo_dsp/synthetic_chain.h"
#include "zumbralo/protocol/clo_dsp/fit.h"
#include "zumbralo/protocol/clo_dsp/model_reader.h"
#include "zumbralo/protocol/clo_dsp/signal.h"
#include "zumbralo/protocol/clo_dsp/fourier.h"
#include "zumbralo/protocol/clo_dsp/wavenet.h"

namespace zumbralo::clo_dsp {
namespace {

// The standard shape, or the model scripts/bench_nam_reference.sh names.
const WavenetModel& standardModel() {
  static const std::shared_ptr<const WavenetModel> model = [] {
    const std::string text = zumbralo::bench::benchModelText("clone_standard.nam");
    const Json file = Json::parse(text);
    auto [config, weights] = effectiveModel(file);
    zumbralo::bench::writeRunSubmodel({{"architecture", "WaveNet"}, {"config", config}, {"weights", weights}}, file);
    return parseModel(text);
  }();
  return *model;
}

void BM_CloWavenetStandardOnDiClip(benchmark::State& state) {
  const std::vector<double>& clip = nam_a2r::diExcerpt();
  const WavenetModel& model = standardModel();
  for (auto _ : state) {
    Work work{.total = wavenetCost(model.arrays, std::int64_t(clip.size())), .onProgress = {}};
    benchmark::DoNotOptimize(runWavenet(clip, model.arrays, work, model.headScale));
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(clip.size()));
}
BENCHMARK(BM_CloWavenetStandardOnDiClip)->Unit(benchmark::kMillisecond);

void BM_CloWavenetReferenceStandardOnDiClip(benchmark::State& state) {
  const std::vector<double>& clip = nam_a2r::diExcerpt();
  const WavenetModel& model = standardModel();
  for (auto _ : state) {
    Work work{.total = wavenetCost(model.arrays, std::int64_t(clip.size())), .onProgress = {}};
    benchmark::DoNotOptimize(detail::runWavenetReference(clip, model.arrays, work, model.headScale));
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(clip.size()));
}
BENCHMARK(BM_CloWavenetReferenceStandardOnDiClip)->Unit(benchmark::kMillisecond);

// One 16-channel tanh layer of the standard model over 48000 samples.
template <bool kFour>
void layerBench(benchmark::State& state) {
  const Layer& layer = standardModel().arrays[0].layers[5];
  const FastLayer fast(layer);
  const std::size_t n = 48000, C = std::size_t(fast.channels);
  std::mt19937 rng(5);
  std::normal_distribution<double> d(0.0, 0.3);
  std::vector<double> x(n), in(n * C), out(n * C), acc(n * C, 0.0), scratch(8 * C);
  for (double& v : x) v = d(rng);
  for (double& v : in) v = d(rng);
  for (auto _ : state) {
    if (kFour) {
      layerRange(fast, 0, n, x.data(), in.data(), out.data(), acc.data(), scratch.data());
    } else {
      detail::layerRangeOneByOne(fast, 0, n, x.data(), in.data(), out.data(), acc.data(), scratch.data());
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t(n));
}
void BM_CloWavenetLayerFourSamplesPerPass(benchmark::State& state) { layerBench<true>(state); }
void BM_CloWavenetLayerOneSamplePerPass(benchmark::State& state) { layerBench<false>(state); }
BENCHMARK(BM_CloWavenetLayerFourSamplesPerPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloWavenetLayerOneSamplePerPass)->Unit(benchmark::kMillisecond);

void BM_CloFft8192(benchmark::State& state) {
  std::vector<double> re(kFftSize), im(kFftSize, 0.0);
  for (std::size_t i = 0; i < kFftSize; ++i) re[i] = std::sin(0.01 * double(i));
  const Fft& f = fft();
  bool inverse = false;
  for (auto _ : state) {
    f.transform(re.data(), im.data(), inverse);
    inverse = !inverse;
    benchmark::DoNotOptimize(re.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloFft8192)->Unit(benchmark::kMicrosecond);

// A windowed frame of a real signal to its half spectrum and back, as the fit's estimators run
// them.
void BM_CloRealFft8192(benchmark::State& state) {
  std::vector<double> x(kFftSize), re(kFftSize), im(kHalfBins);
  for (std::size_t i = 0; i < kFftSize; ++i) x[i] = std::sin(0.01 * double(i));
  const Fft& f = fft();
  for (auto _ : state) {
    f.realForward(x.data(), kFftSize, hannWindow().data(), re.data(), im.data());
    f.realInverse(re.data(), im.data(), re.data());
    benchmark::DoNotOptimize(re.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CloRealFft8192)->Unit(benchmark::kMicrosecond);

// The pre-filter's direct FIR of 128 taps over a level of the fit range.
void BM_CloConvFir128(benchmark::State& state) {
  std::mt19937 rng(9);
  std::normal_distribution<double> d;
  std::vector<double> x(1200000), h(128);
  for (double& v : x) v = d(rng);
  for (std::size_t j = 0; j < 117; ++j) h[j] = d(rng) / double(j + 1);
  for (auto _ : state) benchmark::DoNotOptimize(convFir(x, h));
  state.SetItemsProcessed(state.iterations() * std::int64_t(x.size()));
}
BENCHMARK(BM_CloConvFir128)->Unit(benchmark::kMillisecond);

void BM_CloResampleDi48(benchmark::State& state) {
  std::vector<float> di(44100);
  for (std::size_t i = 0; i < di.size(); ++i) di[i] = float(std::sin(0.05 * double(i)));
  for (auto _ : state) benchmark::DoNotOptimize(cloResampleDi48(di, 0, 48000, {}));
  state.SetItemsProcessed(state.iterations() * 48000);
}
BENCHMARK(BM_CloResampleDi48)->Unit(benchmark::kMillisecond);


void BM_CloFitStandardDi(benchmark::State& state) {
  static const std::vector<float> di44 = testing::syntheticDi(70.0, 7);
  static const std::vector<double> di48 = resampleDi(di44, 0, 3360000, nullptr);
  static const testing::SyntheticChain chain;
  static const CloProbeResponses responses = [] {
    CloProbeResponses r;
    const std::span<const double> fit = std::span<const double>(di48).first(1500000);
    for (double level : {0.1, 0.03, 0.01, 0.003, 1.0}) r.emplace_back(level, chain.respond(fit, level));
    return r;
  }();
  static const CloGuitarProbe guitar = [] {
    CloGuitarProbe g;
    g.di.assign(di48.begin() + 2400000, di48.end());
    for (double level : kFitLevels) g.responses[level] = chain.respond(g.di, level);
    return g;
  }();
  for (auto _ : state) {
    benchmark::DoNotOptimize(finishFromProbeResponses(di44, responses, di48, 0, guitar, {}));
  }
}
BENCHMARK(BM_CloFitStandardDi)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace zumbralo::clo_dsp
