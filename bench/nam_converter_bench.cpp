// The model converter's stages on the full-shape test model (or the one ZUMB_BENCH_MODEL
// names), one by one, and the whole conversion: a whole conversion with its quality check must
// stay under 800 ms on one core of a busy machine. scripts/bench_nam_reference.sh runs the float
// forward pass in turn with the reference engine, which does not load the A2-Lite network: it
// then runs a standard WaveNet of its shape, not the same model.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "nam_a2r_converter/src/a2r_blob.h"
#include "nam_a2r_converter/src/calibration.h"
#include "nam_a2r_converter/src/convert.h"
#include "nam_a2r_converter/src/kernel.h"
#include "nam_a2r_converter/src/nam3_file.h"
#include "nam_a2r_converter/src/quality_check.h"
#include "bench/bench_model.h"

namespace nam_a2r {
namespace {

const std::string& fullModelText() {
  static const std::string text = zumbralo::bench::benchModelText("a2lite.nam");
  return text;
}

const A2Model& fullModel() {
  static const A2Model model = [] {
    const Json json = parseNamJson(fullModelText());
    zumbralo::bench::writeRunSubmodel(pickWavenet(json), json);
    return checkA2(pickWavenet(json), json);
  }();
  return model;
}

void BM_NamFileCheck(benchmark::State& state) {
  for (auto _ : state) {
    const Json json = parseNamJson(fullModelText());
    benchmark::DoNotOptimize(checkA2(pickWavenet(json), json));
  }
}
BENCHMARK(BM_NamFileCheck)->Unit(benchmark::kMillisecond);

void BM_NamCalibrationForwardPass(benchmark::State& state) {
  const std::vector<double>& signal = calibSignal();
  for (auto _ : state) benchmark::DoNotOptimize(calibrationRanges(fullModel(), signal));
  // The padded pass: the signal plus the receptive field less one.
  state.SetItemsProcessed(state.iterations() * std::int64_t(signal.size() + fullModel().receptiveField() - 1));
}
// The passes run in segments on a few threads: wall-clock time, not the main thread's.
BENCHMARK(BM_NamCalibrationForwardPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NamQuantisation(benchmark::State& state) {
  const Ranges ranges = calibrationRanges(fullModel(), calibSignal());
  for (auto _ : state) benchmark::DoNotOptimize(quantize(fullModel(), ranges));
}
BENCHMARK(BM_NamQuantisation)->Unit(benchmark::kMicrosecond);

void BM_NamA2rBlobAndReadBack(benchmark::State& state) {
  const QModel q = quantize(fullModel(), calibrationRanges(fullModel(), calibSignal()));
  for (auto _ : state) benchmark::DoNotOptimize(parseA2r(makeBlob(q, "Full shape")));
}
BENCHMARK(BM_NamA2rBlobAndReadBack)->Unit(benchmark::kMicrosecond);

void BM_NamNam3PackAndReadBack(benchmark::State& state) {
  const QModel q = quantize(fullModel(), calibrationRanges(fullModel(), calibSignal()));
  for (auto _ : state) benchmark::DoNotOptimize(parseNam3(packNam3(q, "Full shape", 9.75, kConversionSplit)));
}
BENCHMARK(BM_NamNam3PackAndReadBack)->Unit(benchmark::kMicrosecond);

void BM_NamKernelOnDiClip(benchmark::State& state) {
  const KModel k = parseA2r(convertModel(fullModel(), "").blob);
  const std::vector<std::int32_t> input = q31In(diExcerpt());
  for (auto _ : state) benchmark::DoNotOptimize(runKernel(k, input));
  state.SetItemsProcessed(state.iterations() * std::int64_t(input.size()));
}
BENCHMARK(BM_NamKernelOnDiClip)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NamFloatPassOnDiClip(benchmark::State& state) {
  const std::vector<double>& clip = diExcerpt();
  // On one thread, as the reference engine runs: the comparison is of the two engines.
  for (auto _ : state) benchmark::DoNotOptimize(floatLite(fullModel(), clip, {1, 1}));
  state.SetItemsProcessed(state.iterations() * std::int64_t(clip.size()));
}
BENCHMARK(BM_NamFloatPassOnDiClip)->Unit(benchmark::kMillisecond);

void BM_NamWholeConversion(benchmark::State& state) {
  calibSignal();  // built once per process, before the first conversion
  for (auto _ : state) benchmark::DoNotOptimize(convertNamToNam3(fullModelText(), "Full shape"));
}
BENCHMARK(BM_NamWholeConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NamQualityCheck(benchmark::State& state) {
  const A2rResult result = convertModel(fullModel(), "Full shape");
  diExcerpt();
  for (auto _ : state) benchmark::DoNotOptimize(qualityCheck(result));
}
BENCHMARK(BM_NamQualityCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the model store's conversion job runs: the conversion, then the quality check.
void BM_NamConversionWithQualityCheck(benchmark::State& state) {
  calibSignal();
  diExcerpt();
  for (auto _ : state) benchmark::DoNotOptimize(qualityCheck(convertNamToNam3(fullModelText(), "Full shape").a2r));
}
BENCHMARK(BM_NamConversionWithQualityCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace nam_a2r
