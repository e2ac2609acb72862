// A whole clone conversion of the standard-shape WaveNet on the reference DI that the build
// writes, on 1, 4 and 8 worker threads (the pool's event loop is the benchmark's own).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <fstream>
#include <optional>
#include <iterator>

#include "tests/support/task_outcome.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/state/clone_generator.h"

namespace zumbralo {
namespace {

std::string standardModel() {
  std::string path = ZUMB_SOURCE_DIR;
  path += "/tests/fixtures/nam/clone_standard.nam";
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<float> referenceDi() {
  std::ifstream in((QCoreApplication::applicationDirPath() + "/" + kCloReferenceDiAsset).toStdString(),
                   std::ios::binary);
  return cloReferenceDiOf(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

void BM_CloConversionStandard(benchmark::State& state) {
  static const std::string model = standardModel();
  static const std::vector<float> di = referenceDi();
  if (di.empty()) {
    state.SkipWithError("no reference DI beside the program");
    return;
  }
  auto clock = std::make_shared<VirtualClock>();
  // The phases as the progress shows them: resampling and probing until the fit's first report.
  double inference = 0, fit = 0;
  for (auto _ : state) {
    const auto begun = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> fitFrom;
    const auto onProgress = [&fitFrom](CloConversionProgress p) {
      if (p.stage == CloConversionStage::fit && !fitFrom) fitFrom = std::chrono::steady_clock::now();
    };
    const auto out = test_support::start(
        clock, convertNamInWorker(clock, model, di, nullptr, onProgress, kCloConversionTimeout, int(state.range(0))));
    // The workers' events wake the loop; it sleeps between them.
    while (!out->done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!out->value) state.SkipWithError(out->error.c_str());
    benchmark::DoNotOptimize(out->value);
    const auto ended = std::chrono::steady_clock::now();
    if (fitFrom) {
      inference += std::chrono::duration<double>(*fitFrom - begun).count();
      fit += std::chrono::duration<double>(ended - *fitFrom).count();
    }
  }
  state.counters["inference_s"] = benchmark::Counter(inference, benchmark::Counter::kAvgIterations);
  state.counters["fit_s"] = benchmark::Counter(fit, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CloConversionStandard)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace zumbralo
