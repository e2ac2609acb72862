// The clone pool's worker over a thread of its own ("clo-dsp"): jobs go to the thread through a
// queue, events come back to the event loop in the order the thread sent them. Everything
// crosses by copy. `terminate` sets the stop flag that the DSP checks per block and per frame,
// drops every later event, and the thread ends on its own at the next check: none is killed, and
// `stopped` completes on the event loop once it has ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "zumbralo/state/clone_pool.h"

namespace zumbralo {

struct CloResampleJob {
  std::int64_t start = 0;
  std::int64_t end = 0;
};
struct CloChunkJob {
  CloProbeChunk chunk;
  std::vector<double> di;
  std::int64_t diStart = 0;
};
struct CloFitJob {
  CloProbeResponseList responses;
  std::vector<double> di48;
  std::int64_t di48Start = 0;
  std::optional<CloGuitarInput> guitar;
};
using CloWorkerJob = std::variant<CloResampleJob, CloChunkJob, CloFitJob>;

// Runs one job on the worker thread and gives its result event; throws what the DSP throws.
// `progress` is the job's thinned progress, `stop` the worker's stop flag.
using CloJobRunner = std::function<CloWorkerEvent(const CloWorkerJob& job, const std::function<void(double)>& progress,
                                                  const std::atomic<bool>& stop)>;

// The clone DSP's entry points for a model and the 44.1 kHz reference DI. The workers of one
// conversion only read both, so they may share one copy (the DI is 12 MB).
CloJobRunner cloDspJobs(std::shared_ptr<const std::string> namJson,
                        std::shared_ptr<const std::vector<float>> referenceDi);
CloJobRunner cloDspJobs(std::string namJson, std::vector<float> referenceDi);

// A progress function for one job: the first call is sent, later ones only once 250 ms have
// passed since the last one sent (`now` reads a monotonic stopwatch).
std::function<void(double)> throttledProgress(std::function<void(CloWorkerEvent)> send,
                                              std::function<Micros()> now);

// Starts a worker's thread running `body` and gives it back; throws, as `std::thread` does, when
// no thread can start. Empty means `std::thread`.
using CloThreadStarter = std::function<std::thread(std::function<void()> body)>;

class CloBackgroundChannel final : public CloWorkerChannel {
 public:
  // Starts the thread. The callback runs on the event loop of the thread that made the channel.
  // A thread that cannot start sends `CloWorkerFailed` ("the DSP background worker failed to
  // start: ...") through the event loop, and the channel is stopped at once.
  CloBackgroundChannel(CloJobRunner runner, CloWorkerEventCallback onEvent, CloThreadStarter startThread = {});
  // Terminates, and waits for the thread should it still run.
  ~CloBackgroundChannel() override;

  void runResample(std::int64_t start, std::int64_t end) override;
  void runChunk(const CloProbeChunk& chunk, std::vector<double> di, std::int64_t diStart) override;
  void runFit(CloProbeResponseList responses, std::vector<double> di48, std::int64_t di48Start,
              std::optional<CloGuitarInput> guitar) override;
  void terminate() override;
  Completer<void> stopped() override;

  // The worker threads running now, in the whole program: what the tests hold to 0 after a pool.
  static int runningThreads();

 private:
  struct Shared;
  void send(CloWorkerJob job);
  std::shared_ptr<Shared> shared_;
};

}  // namespace zumbralo
