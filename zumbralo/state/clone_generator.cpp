/*
 * Converts a model's JSON and a reference DI into the gains and filters of a clone profile, spread
 * over several threads. Control runs from fromNam, which loads the DI, to convertNamInWorker,
 * which prices the model, settles the worker count and starts the pool. That count has to be
 * settled before the plan gets its phase weights, because the weights depend on it and the pool
 * must run with the same number. The threads share one read-only copy of the model and the DI.
 */
#include "zumbralo/state/clone_generator.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include <QThread>

#include "zumbralo/protocol/clo_dsp/probe.h"
#include "zumbralo/protocol/clo_dsp/wavenet.h"
#include "zumbralo/state/clone_worker.h"

namespace zumbralo {

// Eight is also the highest count speedUp has a measurement for.
int cloWorkerCount() { return std::clamp(QThread::idealThreadCount(), 1, 8); }

std::vector<float> cloReferenceDiOf(const std::string& bytes) {
  // One to three bytes left over at the end are dropped: 10 bytes give 2 samples.
  std::vector<float> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t v = 0;
    // Going from the highest byte down gives the same value on any host byte order: 00 00 80 3F
    // becomes 0x3F800000, which is 1.0. Without the cast to uint8_t, a negative char would set all
    // the bits above it.
    for (int b = 3; b >= 0; --b) v = (v << 8) | std::uint8_t(bytes[i * 4 + std::size_t(b)]);
    out[i] = std::bit_cast<float>(v);
  }
  return out;
}

CloPoolPlan cloPoolPlanOf(const clo_dsp::CloCostModel& cost) {
  CloPoolPlan plan;
  plan.di48Length = cost.plan.di48Length;
  plan.probeStart = cost.plan.probeStart;
  plan.probeEnd = cost.plan.probeEnd;
  plan.receptiveField = cost.plan.receptiveField;
  plan.resampleCostPerSample = cost.resampleCostPerSample;
  plan.inferenceCostPerSample = cost.inferenceCostPerSample;
  plan.fitCost = cost.fitCost;
  plan.guitarStart = cost.plan.guitarStart;
  plan.guitarEnd = cost.plan.guitarEnd;
  plan.guitarLevels = cost.plan.guitarLevels;
  return plan;
}

namespace {

// The speed-up of n workers over one, measured at 1, 4 and 8 workers, in between on the line.
double speedUp(int workers, double atFour, double atEight) {
  // Both lines meet at atFour when n is 4. With 2.6 and 4.5, 2 workers give 1 + 1.6 / 3 = 1.53 and
  // 6 give 2.6 + 1.9 / 2 = 3.55.
  const double n = std::clamp(double(workers), 1.0, 8.0);
  if (n <= 4.0) return 1.0 + (atFour - 1.0) * (n - 1.0) / 3.0;
  return atFour + (atEight - atFour) * (n - 4.0) / 4.0;
}

}  // namespace

CloPhaseWeights cloPhaseWeights(int workers) {
  // Seconds per unit on one worker, in the inference's scale of 2: the resampling's units cost
  // 11 times the probing's, the fit's 5.5 times (BM_CloConversionStandard: resampling 2.8 s,
  // probing 12.0 s, the fit 4.5 s on one worker; 1.1 s and 3.6 s on 4, 0.63 s and 2.1 s on 8).
  const double n = double(std::clamp(workers, 1, 8));
  CloPhaseWeights w;
  // n / speedUp is how much longer a unit takes on one of n busy workers than on a lone one. The
  // weight is 22 for 1 worker, 33.8 for 4 and 39.1 for 8. The fit has no such factor because it
  // runs on one worker.
  w.resample = 22.0 * n / speedUp(workers, 2.6, 4.5);
  w.inference = 2.0 * n / speedUp(workers, 3.3, 5.6);
  w.fit = 11.0;
  return w;
}

int cloWorkersWithinBudget(int wanted, std::size_t runnerBytes) {
  // A size of 0 sets no limit. With runners of 60 MiB, 256 / 60 lets 4 workers fit; one of 300 MiB
  // gives 0, which the clamp raises to 1.
  const std::size_t fit = runnerBytes > 0 ? kCloRunnerBudget / runnerBytes : std::size_t(wanted);
  // The inner max keeps the upper bound from falling below 1, which std::clamp requires, when
  // wanted is 0 or negative.
  return int(std::clamp<std::size_t>(fit, 1, std::size_t(std::max(1, wanted))));
}

CloPoolPlan withPhaseWeights(CloPoolPlan plan, int workers) {
  const CloPhaseWeights w = cloPhaseWeights(workers);
  plan.resampleWeight = w.resample;
  plan.inferenceWeight = w.inference;
  plan.fitWeight = w.fit;
  return plan;
}

QCoro::Task<CloArraysData> convertNamInWorker(std::shared_ptr<Clock> clock, std::string namJson,
                                              std::vector<float> referenceDi,
                                              std::shared_ptr<CloCancelToken> cancelToken,
                                              std::function<void(CloConversionProgress)> onProgress, Millis timeout,
                                              std::optional<int> workers) {
  // This needs both the text and the DI's length, so it comes before either is moved into its
  // shared copy below.
  const clo_dsp::CloCostModel cost = clo_dsp::cloConversionCostModel(namJson, std::int64_t(referenceDi.size()));
  // The cost model has parsed the model: this is the cached one.
  const int wanted = cloWorkersWithinBudget(workers ? std::max(1, *workers) : cloWorkerCount(),
                                           clo_dsp::streamedRunnerBytes(clo_dsp::parseModel(namJson)->arrays));
  const CloPoolPlan plan = withPhaseWeights(cloPoolPlanOf(cost), wanted);
  // The workers share one copy of the model and the DI, which they only read.
  auto model = std::make_shared<const std::string>(std::move(namJson));
  auto di = std::make_shared<const std::vector<float>>(std::move(referenceDi));
  // The function holds both shared pointers, so the model and the DI last as long as it does, and
  // each call makes a new channel over the same data.
  CloWorkerSpawn spawn = [model, di](CloWorkerEventCallback onEvent) -> std::shared_ptr<CloWorkerChannel> {
    return std::make_shared<CloBackgroundChannel>(cloDspJobs(model, di), std::move(onEvent));
  };
  co_return co_await runCloWorkerPool(std::move(clock), std::move(cancelToken), std::move(onProgress), plan, wanted,
                                      std::move(spawn), timeout);
}

QCoro::Task<std::vector<float>> CloGenerator::loadReferenceDi() const {
  // The frame keeps its own reference to the bundle, so nothing is read through `this` once the
  // load has suspended.
  const std::shared_ptr<AssetBundle> assets = assets_;
  const std::string bytes = co_await assets->loadString(kCloReferenceDiAsset);
  co_return cloReferenceDiOf(bytes);
}

namespace {

// The generator is taken by value so that it lives in this coroutine's frame and outlasts the
// object fromNam was called on.
QCoro::Task<CloProfile> fromNamWith(CloGenerator generator, std::shared_ptr<Clock> clock, std::string namJson,
                                    std::shared_ptr<CloCancelToken> cancelToken,
                                    std::function<void(CloConversionProgress)> onProgress, Millis timeout) {
  std::vector<float> di = co_await generator.loadReferenceDi();
  // The load knows nothing of the token, so a cancel during it is noticed here, before the model
  // is parsed. A null token means there is nothing to check.
  if (cancelToken && cancelToken->isCancelled()) throw CloConversionCancelled();
  const CloArraysData data = co_await convertNamInWorker(std::move(clock), std::move(namJson), std::move(di),
                                                         std::move(cancelToken), std::move(onProgress), timeout);
  CloProfile profile;
  profile.levelProbe = data.levelProbe;
  profile.gains = data.gains;
  profile.arrayA = data.arrayA;
  profile.arrayB = data.arrayB;
  co_return profile;
}

}  // namespace

QCoro::Task<CloProfile> CloGenerator::fromNam(std::string namJson, std::shared_ptr<CloCancelToken> cancelToken,
                                              std::function<void(CloConversionProgress)> onProgress,
                                              Millis timeout) const {
  // As a plain function this copies the generator into the task; a member coroutine would keep
  // only a pointer to it.
  return fromNamWith(*this, clock_, std::move(namJson), std::move(cancelToken), std::move(onProgress), timeout);
}

}  // namespace zumbralo
