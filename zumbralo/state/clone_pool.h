// The pool that runs a clone conversion on up to 8 background workers: it plans the resampling
// slices and the probe chunks, hands them out one per worker, gathers the results by index, gives
// the fit to the worker that returned the last chunk and reports one progress fraction. It lives
// on the event loop and reads time only from its clock, so every rule runs in virtual time; the
// workers are reached through `CloWorkerChannel` (clone_worker.h has the one over a thread).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <QCoroTask>

#include "zumbralo/protocol/clo_dsp/clone_model.h"
#include "zumbralo/protocol/clone_conversion.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/completer.h"

namespace zumbralo {

// One model run: the outputs for the 48 kHz samples [start, end) of the DI times level.
struct CloProbeChunk {
  double level = 0;
  std::int64_t start = 0;
  std::int64_t end = 0;

  bool operator==(const CloProbeChunk&) const = default;
  // "level 0.1 [300000, 540000)".
  std::string toString() const;
};

struct CloPoolPlan {
  std::vector<double> levels{0.1, 0.03, 0.01, 0.003, 1.0};
  std::int64_t di48Length = 0;
  std::int64_t probeStart = 0;
  std::int64_t probeEnd = 0;
  std::int64_t receptiveField = 0;
  double resampleCostPerSample = 0;
  double inferenceCostPerSample = 0;
  double fitCost = 0;
  double inferenceWeight = 2.0;
  // The resampling's and the fit's weights beside it: what a work unit of each phase costs in
  // time relative to the others (`cloPhaseWeights` gives the measured ones).
  double resampleWeight = 1.0;
  double fitWeight = 1.0;
  std::int64_t chunkSamples = 150000;
  int chunksPerWorker = 3;
  std::int64_t guitarStart = 0;
  std::int64_t guitarEnd = 0;
  std::vector<double> guitarLevels{};

  bool hasGuitar() const { return !guitarLevels.empty() && guitarStart < guitarEnd; }
  int chunksPerLevel(int workers) const;
  int guitarChunksPerLevel(int workers) const;
  // Every main level's chunks over the fit range in level order, then every guitar level's.
  std::vector<CloProbeChunk> chunks(int workers) const;
  bool isGuitarChunk(const CloProbeChunk& chunk) const { return hasGuitar() && chunk.start >= guitarStart; }
};

// The model's responses to the guitar passage: `di` covers exactly [guitarStart, guitarEnd).
struct CloGuitarInput {
  std::vector<double> di;
  std::map<double, std::vector<double>> responses;
};

// A fitted clone with its measured level: what the fit job and the whole pool return.
struct CloArraysData {
  std::vector<float> arrayA;
  std::vector<float> arrayB;
  std::vector<double> gains;
  CloLevelProbe levelProbe{};
};

struct CloWorkerProgress {
  double fraction = 0;
};
struct CloWorkerResampleDone {
  std::int64_t start = 0;
  std::vector<double> samples;
};
struct CloWorkerChunkDone {
  double level = 0;
  std::int64_t start = 0;
  std::vector<double> samples;
};
struct CloWorkerFitDone {
  CloArraysData data;
};
struct CloWorkerFailed {
  std::string message;
};
using CloWorkerEvent =
    std::variant<CloWorkerProgress, CloWorkerResampleDone, CloWorkerChunkDone, CloWorkerFitDone, CloWorkerFailed>;

using CloProbeResponseList = std::vector<std::pair<double, std::vector<double>>>;

// One worker as the pool sees it. Each job's result comes back as an event through the callback
// the channel was made with, on the event loop; after `terminate` nothing more arrives.
class CloWorkerChannel {
 public:
  virtual ~CloWorkerChannel() = default;
  virtual void runResample(std::int64_t start, std::int64_t end) = 0;
  virtual void runChunk(const CloProbeChunk& chunk, std::vector<double> di, std::int64_t diStart) = 0;
  virtual void runFit(CloProbeResponseList responses, std::vector<double> di48, std::int64_t di48Start,
                      std::optional<CloGuitarInput> guitar) = 0;
  // Idempotent.
  virtual void terminate() = 0;
  // Completes once the worker no longer runs (after `terminate`); the pool waits for it before it
  // returns, so that no worker outlives it. A channel without a thread of its own is done at once.
  virtual Completer<void> stopped() {
    Completer<void> done;
    done.complete();
    return done;
  }
};

using CloWorkerEventCallback = std::function<void(CloWorkerEvent)>;
// Starts one worker that delivers its events to the callback.
using CloWorkerSpawn = std::function<std::shared_ptr<CloWorkerChannel>(CloWorkerEventCallback)>;

inline constexpr Millis kCloConversionTimeout = std::chrono::minutes(30);
inline constexpr Millis kCloStallMarker = std::chrono::seconds(60);
inline constexpr Micros kCloProgressInterval = std::chrono::milliseconds(250);

// Runs one conversion on `workers` workers (at most one per chunk). Fails with
// `CloConversionCancelled` (a token cancelled before or during the run), `CloConversionTimeout`
// once `timeout` passes, or `CloStateError` for a worker's failure or an unexpected result.
QCoro::Task<CloArraysData> runCloWorkerPool(std::shared_ptr<Clock> clock, std::shared_ptr<CloCancelToken> cancelToken,
                                            std::function<void(CloConversionProgress)> onProgress, CloPoolPlan plan,
                                            int workers, CloWorkerSpawn spawn, Millis timeout = kCloConversionTimeout);

}  // namespace zumbralo
