// The clone conversion as the application runs it: the reference DI from the data assets, the
// probe plan and costs from the model (parsed once on the event loop), and the worker pool over
// as many "clo-dsp" threads as the computer has processors (1 to 8).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>

#include "zumbralo/platform/asset_bundle.h"
#include "zumbralo/protocol/clone_conversion.h"
#include "zumbralo/protocol/clone_profile.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/state/clone_pool.h"

namespace zumbralo {

namespace clo_dsp {
struct CloCostModel;
}

// Raw little-endian 32-bit floats at 44.1 kHz, one channel: at least 70 s, with a guitar-like
// passage from 48 s to 70 s. The build writes it (tools/reference_di/).
inline constexpr const char* kCloReferenceDiAsset = "assets/data/nam_reference_di_44100.f32";

// The number of processors, clamped to 1..8.
int cloWorkerCount();

// The samples of the asset's bytes: byte length / 4 little-endian floats.
std::vector<float> cloReferenceDiOf(const std::string& bytes);

// The pool's plan for a model's probe plan and costs.
CloPoolPlan cloPoolPlanOf(const clo_dsp::CloCostModel& cost);

// The workers' runners together stay within this many bytes: fewer workers for a model whose
// streamed runner is large (many wide layers, a long reach), at least one.
inline constexpr std::size_t kCloRunnerBudget = std::size_t(256) << 20;
int cloWorkersWithinBudget(int wanted, std::size_t runnerBytes);

// What a work unit of each phase costs in time on this many workers, relative to each other, as
// measured on whole conversions (bench/clone_conversion_bench.cpp): the resampling and the
// probing spread over the workers but gain less than the count, the fit runs on one. With them
// the bar moves at one pace through the phases, so the time left it gives holds.
struct CloPhaseWeights {
  double resample = 1.0;
  double inference = 2.0;
  double fit = 1.0;
};
CloPhaseWeights cloPhaseWeights(int workers);
// The plan with the phase weights of that many workers.
CloPoolPlan withPhaseWeights(CloPoolPlan plan, int workers);

// Plans and prices the model (throws the model reader's refusals) and runs the pool on
// `workers` threads (cloWorkerCount() when not given).
QCoro::Task<CloArraysData> convertNamInWorker(std::shared_ptr<Clock> clock, std::string namJson,
                                              std::vector<float> referenceDi,
                                              std::shared_ptr<CloCancelToken> cancelToken,
                                              std::function<void(CloConversionProgress)> onProgress,
                                              Millis timeout = kCloConversionTimeout,
                                              std::optional<int> workers = std::nullopt);

class CloGenerator {
 public:
  CloGenerator(std::shared_ptr<Clock> clock, std::shared_ptr<AssetBundle> assets)
      : clock_(std::move(clock)), assets_(std::move(assets)) {}

  // Read again on every call.
  QCoro::Task<std::vector<float>> loadReferenceDi() const;
  // The clone of a model: no level note, the fixed biquad, the fitted gains and filters and
  // their measured level.
  QCoro::Task<CloProfile> fromNam(std::string namJson, std::shared_ptr<CloCancelToken> cancelToken,
                                  std::function<void(CloConversionProgress)> onProgress,
                                  Millis timeout = kCloConversionTimeout) const;

 private:
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<AssetBundle> assets_;
};

}  // namespace zumbralo
