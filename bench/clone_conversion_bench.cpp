// A whole clone conversion on the reference DI that the build writes, on 1, 4 and 8 worker
// threads (the pool's event loop is the benchmark's own), with the process's peak resident
// memory during it: the standard-shape WaveNet, and a 64-channel model of one layer, whose
// cost is in its width.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <unistd.h>
#include <variant>

#include "tests/support/task_outcome.h"
#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/protocol/clo_dsp/probe.h"
#include "zumbralo/state/clone_generator.h"
#include "zumbralo/state/clone_worker.h"

namespace zumbralo {
namespace {

std::string fixtureModel(const char* name) {
  std::string path = ZUMB_SOURCE_DIR;
  path += "/tests/fixtures/nam/";
  path += name;
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<float> referenceDi() {
  std::ifstream in((QCoreApplication::applicationDirPath() + "/" + kCloReferenceDiAsset).toStdString(),
                   std::ios::binary);
  return cloReferenceDiOf(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
}

// The resident memory of the process, in bytes.
double residentBytes() {
  std::ifstream statm("/proc/self/statm");
  double pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * double(sysconf(_SC_PAGESIZE));
}

// Samples the resident memory every millisecond while it lives; `peak` is the largest seen.
class ResidentPeak {
 public:
  ResidentPeak()
      : peak_(residentBytes()), thread_([this] {
          while (!done_.load()) {
            peak_.store(std::max(peak_.load(), residentBytes()));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
        }) {}
  ~ResidentPeak() {
    done_.store(true);
    thread_.join();
  }
  double peak() const { return std::max(peak_.load(), residentBytes()); }

 private:
  std::atomic<bool> done_{false};
  std::atomic<double> peak_;
  std::thread thread_;
};

void conversionBench(benchmark::State& state, const std::string& model) {
  static const auto sharedDi = std::make_shared<const std::vector<float>>(referenceDi());
  const std::vector<float>& di = *sharedDi;
  if (di.empty()) {
    state.SkipWithError("no reference DI beside the program");
    return;
  }
  auto clock = std::make_shared<VirtualClock>();
  // The phases: resampling from the start (the model's parse for its costs included) until the
  // last slice is back, probing until the fit's first report, then the fit. The pool runs as the converter runs it, with each worker's events seen on the
  // way to the pool.
  double resample = 0, probe = 0, fit = 0, peak = 0;
  for (auto _ : state) {
    const ResidentPeak resident;
    const auto begun = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> resampled, fitFrom;
    const auto onProgress = [&fitFrom](CloConversionProgress p) {
      if (p.stage == CloConversionStage::fit && !fitFrom) fitFrom = std::chrono::steady_clock::now();
    };
    const CloPoolPlan plan = withPhaseWeights(
        cloPoolPlanOf(clo_dsp::cloConversionCostModel(model, std::int64_t(di.size()))), int(state.range(0)));
    const auto sharedModel = std::make_shared<const std::string>(model);
    CloWorkerSpawn spawn = [&resampled,
                            sharedModel](CloWorkerEventCallback onEvent) -> std::shared_ptr<CloWorkerChannel> {
      return std::make_shared<CloBackgroundChannel>(cloDspJobs(sharedModel, sharedDi),
                                                    [&resampled, onEvent](CloWorkerEvent e) {
                                                      if (std::holds_alternative<CloWorkerResampleDone>(e))
                                                        resampled = std::chrono::steady_clock::now();
                                                      onEvent(std::move(e));
                                                    });
    };
    const auto out = test_support::start(clock, runCloWorkerPool(clock, nullptr, onProgress, plan,
                                                                 int(state.range(0)), std::move(spawn)));
    // The workers' events wake the loop; it sleeps between them.
    while (!out->done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!out->value) state.SkipWithError(out->error.c_str());
    benchmark::DoNotOptimize(out->value);
    const auto ended = std::chrono::steady_clock::now();
    peak = std::max(peak, resident.peak());
    if (resampled && fitFrom) {
      resample += std::chrono::duration<double>(*resampled - begun).count();
      probe += std::chrono::duration<double>(*fitFrom - *resampled).count();
      fit += std::chrono::duration<double>(ended - *fitFrom).count();
    }
  }
  state.counters["resample_s"] = benchmark::Counter(resample, benchmark::Counter::kAvgIterations);
  state.counters["probe_s"] = benchmark::Counter(probe, benchmark::Counter::kAvgIterations);
  state.counters["fit_s"] = benchmark::Counter(fit, benchmark::Counter::kAvgIterations);
  state.counters["peak_resident_MB"] = peak / 1e6;
}

void BM_CloConversionStandard(benchmark::State& state) {
  static const std::string model = fixtureModel("clone_standard.nam");
  conversionBench(state, model);
}
void BM_CloConversionWide64(benchmark::State& state) {
  static const std::string model = fixtureModel("clone_wide64.nam");
  conversionBench(state, model);
}
BENCHMARK(BM_CloConversionStandard)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CloConversionWide64)->Arg(1)->Arg(8)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace zumbralo
