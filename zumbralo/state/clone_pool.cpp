/*
 * Splits a clone conversion into resample slices, model chunks and one final fit, and drives
 * workers through them by events. start plans the work, spawns the workers and gives out the first
 * jobs; from then on handle stores each result and picks the next job. No chunk goes out before
 * the last slice is in, because the chunks read the DI buffers the slices fill, and the fit starts
 * once the last chunk is back. A run settles once, by result, error, cancel or timeout, and the
 * coroutine at the end returns only after the workers have stopped.
 */
#include "zumbralo/state/clone_pool.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>

namespace zumbralo {

namespace {

// The shortest form of a double, "1.0" rather than "1".
std::string levelText(double level) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, level);
  std::string s(buffer, result.ptr);
  // A text holding 'n' is "nan" or "inf" and one holding an exponent already reads as a double, so
  // only plain integers get the suffix.
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// Chunk i of k over [a, b).
std::pair<std::int64_t, std::int64_t> part(std::int64_t a, std::int64_t b, std::int64_t i, std::int64_t k) {
  // Neighbouring parts share their boundary and the last one ends exactly at b, so nothing is lost
  // to rounding: [0, 10) in 3 parts gives [0, 3), [3, 6) and [6, 10).
  return {a + (b - a) * i / k, a + (b - a) * (i + 1) / k};
}

}  // namespace

std::string CloProbeChunk::toString() const {
  return "level " + levelText(level) + " [" + std::to_string(start) + ", " + std::to_string(end) + ")";
}

int CloPoolPlan::chunksPerLevel(int workers) const {
  const auto mainLevels = std::int64_t(levels.size());
  // Rounds up so that the levels together give at least chunksPerWorker chunks per worker: 8
  // workers * 3 over 5 levels gives (24 + 4) / 5 = 5 per level.
  const std::int64_t wanted = (std::int64_t(workers) * chunksPerWorker + mainLevels - 1) / std::max<std::int64_t>(mainLevels, 1);
  // Caps the count so that chunks do not fall below chunkSamples: a range of 600000 samples with
  // 150000 per chunk allows 4, which wins over a wanted 5. A shorter range still gets one chunk.
  const std::int64_t most = std::max<std::int64_t>(1, (probeEnd - probeStart) / std::max<std::int64_t>(chunkSamples, 1));
  return int(std::clamp<std::int64_t>(wanted, 1, most));
}

int CloPoolPlan::guitarChunksPerLevel(int workers) const {
  if (guitarLevels.empty() || guitarStart >= guitarEnd) return 0;
  // Aims at guitar chunks about as long as the main ones: with main chunks of 150000, a passage of
  // 240000 gives 1.6, rounded to 2.
  const double mainChunk = double(probeEnd - probeStart) / double(chunksPerLevel(workers));
  const double n = std::round(double(guitarEnd - guitarStart) / mainChunk);
  // An empty main range makes the division above infinite; the passage is then one chunk.
  return std::isfinite(n) ? std::max(1, int(n)) : 1;
}

std::vector<CloProbeChunk> CloPoolPlan::chunks(int workers) const {
  std::vector<CloProbeChunk> out;
  const int k = chunksPerLevel(workers);
  for (double level : levels) {
    for (int i = 0; i < k; ++i) {
      const auto [a, b] = part(probeStart, probeEnd, i, k);
      out.push_back({level, a, b});
    }
  }
  const int g = guitarChunksPerLevel(workers);
  for (double level : guitarLevels) {
    for (int i = 0; i < g; ++i) {
      const auto [a, b] = part(guitarStart, guitarEnd, i, g);
      out.push_back({level, a, b});
    }
  }
  return out;
}

namespace {

// DI samples [start, end) that one resample job produces, counted from the start of the whole DI.
struct Slice {
  std::int64_t start = 0, end = 0;
};

// What a worker is doing.
struct Task {
  enum Kind { idle, slice, chunk, fit } kind = idle;
  std::size_t index = 0;
};

// The channel is kept after termination, because the pool still waits on its stopped().
struct Worker {
  std::shared_ptr<CloWorkerChannel> channel;
  Task task;
  bool terminated = false;
};

// The state of one run of the pool, on the event loop only.
class PoolRun : public std::enable_shared_from_this<PoolRun> {
 public:
  PoolRun(std::shared_ptr<Clock> clock, std::shared_ptr<CloCancelToken> token,
          std::function<void(CloConversionProgress)> onProgress, CloPoolPlan plan, Millis timeout)
      : clock_(std::move(clock)),
        token_(std::move(token)),
        onProgress_(std::move(onProgress)),
        plan_(std::move(plan)),
        timeout_(timeout),
        overallTimer_(*clock_),
        stallTimer_(*clock_) {}

  // Covers a run dropped before it settled; after settle the terminated flags make this do
  // nothing.
  ~PoolRun() { terminateAll(); }

  Completer<CloArraysData> result;
  std::vector<Worker> workers;

  // Must run on an object already held by a shared_ptr, since the callbacks are built from
  // weak_from_this. Failures inside reach the caller through result.
  void start(int wanted, const CloWorkerSpawn& spawn) {
    if (token_ && token_->isCancelled()) {
      settled_ = true;
      result.completeError(CloConversionCancelled());
      return;
    }
    chunks_ = plan_.chunks(std::max(1, wanted));
    // At most one worker per chunk, and at least one even without chunks, because the fit needs a
    // worker.
    const int n = std::clamp(wanted, 1, std::max(1, int(chunks_.size())));

    // The model needs receptiveField samples before the first output, so the resampled range
    // begins that much earlier, but not before sample 0. e and f are the lengths of the two ranges
    // with this lead.
    mainOffset_ = std::max<std::int64_t>(0, plan_.probeStart - plan_.receptiveField);
    const std::int64_t e = plan_.probeEnd - mainOffset_;
    guitarOffset_ = std::max<std::int64_t>(0, plan_.guitarStart - plan_.receptiveField);
    const std::int64_t f = plan_.hasGuitar() ? plan_.guitarEnd - guitarOffset_ : 0;
    guitarRange_ = f > 0;

    // Shares the slices between the ranges by length: 8 workers with e = 600000 and f = 200000
    // give g = 2 and s = 6. Each range keeps at least one slice, so a single worker with a guitar
    // passage gets two in turn.
    const int g = f >= 1 ? std::max(1, int(std::llround(double(f) * double(n) / double(e + f)))) : 0;
    const int s = std::max(1, n - g);
    for (int i = 0; i < s; ++i) {
      const auto [a, b] = part(mainOffset_, mainOffset_ + e, i, s);
      if (a < b) slices_.push_back({a, b});
    }
    for (int j = 0; j < g; ++j) {
      const auto [a, b] = part(guitarOffset_, guitarOffset_ + f, j, g);
      if (a < b) slices_.push_back({a, b});
    }

    for (const Slice& slice : slices_) {
      sliceCost_.push_back(double(slice.end - slice.start) * plan_.resampleCostPerSample);
      sumSlices_ += sliceCost_.back();
    }
    for (const CloProbeChunk& chunk : chunks_) {
      // A chunk also pays for the lead-in samples it has to run through before its first output.
      chunkCost_.push_back(double(chunk.end - std::max<std::int64_t>(0, chunk.start - plan_.receptiveField)) *
                           plan_.inferenceCostPerSample);
      sumChunks_ += chunkCost_.back();
    }
    // Resampling and inference are spread over n workers, so their share of the time is divided by
    // n; the fit runs on one worker and is not.
    weightResample_ = sumSlices_ * plan_.resampleWeight / double(n);
    weightInference_ = sumChunks_ * plan_.inferenceWeight / double(n);
    weightFit_ =
        (plan_.fitCost > 0 ? plan_.fitCost : (std::isnan(plan_.fitCost) ? plan_.fitCost : 0.0)) * plan_.fitWeight;
    total_ = weightResample_ + weightInference_ + weightFit_;

    mainDi_.assign(std::size_t(std::max<std::int64_t>(e, 0)), 0.0);
    guitarDi_.assign(std::size_t(std::max<std::int64_t>(f, 0)), 0.0);
    sliceProgress_.assign(slices_.size(), 0.0);
    chunkProgress_.assign(chunks_.size(), 0.0);

    startedAt_ = clock_->nowMicros();
    // Lets a report at time 0 pass the interval check in emit.
    lastReport_ = -kCloProgressInterval;

    // The callbacks hold the run weakly: the run owns the token and the timers, and a strong
    // reference back would keep it alive in a cycle.
    const std::weak_ptr<PoolRun> weak = weak_from_this();
    if (token_) {
      removeCancelListener_ = token_->onCancel([weak] {
        if (const std::shared_ptr<PoolRun> run = weak.lock()) run->fail(std::make_exception_ptr(CloConversionCancelled()));
      });
    }
    if (settled_) return;  // cancelled while registering
    overallTimer_.start(timeout_, [weak] {
      if (const std::shared_ptr<PoolRun> run = weak.lock()) {
        // The second argument is true when some work advanced within the last 60 s before the
        // timeout.
        run->fail(std::make_exception_ptr(CloConversionTimeout(run->timeout_, !run->stalled_)));
      }
    });
    stalled_ = false;
    armStall();

    try {
      for (int i = 0; i < n && !settled_; ++i) {
        const std::size_t index = workers.size();
        // The slot exists before spawn so that an event for this index finds it; it is addressed
        // by index because push_back may move the workers.
        workers.push_back({});
        std::shared_ptr<CloWorkerChannel> channel = spawn([weak, index](CloWorkerEvent event) {
          if (const std::shared_ptr<PoolRun> run = weak.lock()) run->handle(index, std::move(event));
        });
        if (!channel) throw CloStateError("dsp_level_worker: the DSP background worker failed to start");
        workers[index].channel = std::move(channel);
      }
      emit(true);
      for (std::size_t i = 0; i < workers.size() && !settled_; ++i) dispatchNext(i);
      // With no slices and no chunks no result would ever arrive to trigger the fit, so it starts
      // here.
      if (!settled_ && slices_.empty() && chunks_.empty()) startFit(0);
    } catch (...) {
      fail(std::current_exception());
    }
  }

 private:
  // Passing the stall marker does not end the run; it only sets the flag the overall timeout
  // reports.
  void armStall() {
    const std::weak_ptr<PoolRun> weak = weak_from_this();
    stallTimer_.start(kCloStallMarker, [weak] {
      if (const std::shared_ptr<PoolRun> run = weak.lock()) run->stalled_ = true;
    });
  }

  void markAdvance() {
    stalled_ = false;
    armStall();
  }

  // Gives worker w its next job: slices first, then chunks once all slices are done. A worker that
  // finds neither goes idle, and handle wakes it when the last slice arrives. The task is set
  // before the job is sent, because results are checked against it.
  void dispatchNext(std::size_t w) {
    Worker& worker = workers[w];
    if (nextSlice_ < slices_.size()) {
      const std::size_t i = nextSlice_++;
      worker.task = {Task::slice, i};
      worker.channel->runResample(slices_[i].start, slices_[i].end);
    } else if (slicesDone_ == slices_.size() && nextChunk_ < chunks_.size()) {
      const std::size_t i = nextChunk_++;
      worker.task = {Task::chunk, i};
      auto [di, diStart] = sliceFor(chunks_[i]);
      worker.channel->runChunk(chunks_[i], std::move(di), diStart);
    } else {
      worker.task = {};
    }
  }

  // Copies the DI a chunk needs, lead-in included, and returns the absolute position of its first
  // sample. For chunk [300000, 540000) with receptiveField 4000 and mainOffset_ 296000, it takes
  // buffer samples [0, 244000) and returns 296000.
  std::pair<std::vector<double>, std::int64_t> sliceFor(const CloProbeChunk& chunk) const {
    const bool guitar = plan_.isGuitarChunk(chunk);
    const std::vector<double>& source = guitar ? guitarDi_ : mainDi_;
    const std::int64_t offset = guitar ? guitarOffset_ : mainOffset_;
    const std::int64_t from = std::max<std::int64_t>(0, chunk.start - plan_.receptiveField);
    const std::int64_t a = std::clamp<std::int64_t>(from - offset, 0, std::int64_t(source.size()));
    const std::int64_t b = std::clamp<std::int64_t>(chunk.end - offset, a, std::int64_t(source.size()));
    return {std::vector<double>(source.begin() + a, source.begin() + b), from};
  }

  static void writeAt(std::vector<double>& buffer, std::int64_t at, const std::vector<double>& samples) {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::int64_t t = at + std::int64_t(i);
      // Samples that fall outside the buffer are dropped.
      if (t >= 0 && t < std::int64_t(buffer.size())) buffer[std::size_t(t)] = samples[i];
    }
  }

  std::string label(const Task& task) const {
    switch (task.kind) {
      case Task::fit: return "fit";
      case Task::idle: return "idle";
      case Task::slice: return "resample";
      case Task::chunk: return chunks_[task.index].toString();
    }
    return "idle";
  }

  void handle(std::size_t w, CloWorkerEvent event) {
    // The result may resume the caller, which drops its share of this run.
    const std::shared_ptr<PoolRun> keep = shared_from_this();
    // Late events from workers after the run settled are ignored, so they cannot complete the
    // result twice.
    if (settled_ || w >= workers.size()) return;
    Task& task = workers[w].task;
    if (const auto* progress = std::get_if<CloWorkerProgress>(&event)) {
      const double f = std::isnan(progress->fraction) ? 0.0 : std::clamp(progress->fraction, 0.0, 1.0);
      double* item = task.kind == Task::fit     ? &fitProgress_
                     : task.kind == Task::slice ? &sliceProgress_[task.index]
                     : task.kind == Task::chunk ? &chunkProgress_[task.index]
                                                : nullptr;
      // Only a real rise counts: an item's progress never falls, and repeated or lower reports do
      // not hold off the stall marker.
      if (item && f > *item) {
        *item = f;
        markAdvance();
      }
      emit();
    } else if (auto* resampled = std::get_if<CloWorkerResampleDone>(&event)) {
      if (task.kind != Task::slice) {
        fail(std::make_exception_ptr(CloStateError("dsp_level_worker: unexpected resample result")));
        return;
      }
      sliceProgress_[task.index] = 1.0;
      // The start position alone decides the buffer, so main slices must begin before
      // guitarOffset_.
      if (guitarRange_ && resampled->start >= guitarOffset_) {
        writeAt(guitarDi_, resampled->start - guitarOffset_, resampled->samples);
      } else {
        writeAt(mainDi_, resampled->start - mainOffset_, resampled->samples);
      }
      ++slicesDone_;
      markAdvance();
      if (slicesDone_ < slices_.size()) {
        dispatchNext(w);
      } else if (chunks_.empty()) {
        startFit(w);
        return;
      } else {
        for (std::size_t i = 0; i < workers.size() && !settled_; ++i) {
          // The sender w still carries its finished slice task, so it is named beside the idle
          // workers.
          if (i == w || workers[i].task.kind == Task::idle) dispatchNext(i);
        }
      }
      emit();
    } else if (auto* chunkDone = std::get_if<CloWorkerChunkDone>(&event)) {
      if (task.kind != Task::chunk) {
        fail(std::make_exception_ptr(CloStateError("dsp_level_worker: unexpected chunk result")));
        return;
      }
      chunkProgress_[task.index] = 1.0;
      const CloProbeChunk& chunk = chunks_[task.index];
      if (plan_.isGuitarChunk(chunk)) {
        std::vector<double>& buffer = guitarResponses_[chunkDone->level];
        // Allocated at the level's first chunk. Guitar buffers count from guitarStart, while main
        // buffers below span the whole DI and stay zero outside the probe range.
        if (buffer.empty()) buffer.assign(std::size_t(plan_.guitarEnd - plan_.guitarStart), 0.0);
        writeAt(buffer, chunkDone->start - plan_.guitarStart, chunkDone->samples);
      } else {
        std::vector<double>& buffer = mainResponses_[chunkDone->level];
        if (buffer.empty()) buffer.assign(std::size_t(std::max<std::int64_t>(plan_.di48Length, 0)), 0.0);
        writeAt(buffer, chunkDone->start, chunkDone->samples);
      }
      ++chunksDone_;
      markAdvance();
      if (chunksDone_ < chunks_.size()) {
        dispatchNext(w);
        emit();
      } else {
        startFit(w);
      }
    } else if (auto* fitDone = std::get_if<CloWorkerFitDone>(&event)) {
      if (task.kind != Task::fit) {
        fail(std::make_exception_ptr(CloStateError("dsp_level_worker: unexpected fit result")));
        return;
      }
      fitProgress_ = 1.0;
      emit(true);
      // Settles before completing, since completing may resume the caller at once.
      settle();
      result.complete(std::move(fitDone->data));
    } else if (const auto* failed = std::get_if<CloWorkerFailed>(&event)) {
      fail(std::make_exception_ptr(CloStateError("dsp_level_worker (" + label(task) + "): " + failed->message)));
    }
  }

  // Runs the fit on worker w, which has just become free, and terminates the others, as no work is
  // left for them.
  void startFit(std::size_t w) {
    for (std::size_t i = 0; i < workers.size(); ++i) {
      if (i != w) terminate(i);
    }
    stage_ = CloConversionStage::fit;
    workers[w].task = {Task::fit, 0};
    emit(true);
    try {
      CloProbeResponseList responses;
      // Follows the order of plan_.levels, not the ascending order of the map: the default levels
      // begin with 0.1, the map with 0.003.
      for (double level : plan_.levels) {
        const auto it = mainResponses_.find(level);
        if (it == mainResponses_.end()) throw CloStateError("dsp_level_worker: no response for level " + levelText(level));
        responses.emplace_back(level, std::move(it->second));
      }
      mainResponses_.clear();
      std::optional<CloGuitarInput> guitar;
      if (plan_.hasGuitar()) {
        CloGuitarInput input;
        // Cuts off the lead-in so that di begins at guitarStart: with guitarStart 700000 and
        // guitarOffset_ 696000, a is 4000.
        const std::int64_t a = std::clamp<std::int64_t>(plan_.guitarStart - guitarOffset_, 0, std::int64_t(guitarDi_.size()));
        const std::int64_t b = std::clamp<std::int64_t>(plan_.guitarEnd - guitarOffset_, a, std::int64_t(guitarDi_.size()));
        input.di.assign(guitarDi_.begin() + a, guitarDi_.begin() + b);
        input.responses = std::move(guitarResponses_);
        guitar = std::move(input);
      }
      // The buffers can be moved out because no chunk will read them again.
      workers[w].channel->runFit(std::move(responses), std::move(mainDi_), mainOffset_, std::move(guitar));
    } catch (...) {
      fail(std::current_exception());
    }
  }

  // Mean of the three phases by weight, each phase by the cost of its items. With weights 1, 6 and
  // 1, resampling done and half the chunk cost done, it gives (1 + 3 + 0) / 8 = 0.5.
  double overall() const {
    if (total_ > 0 || std::isnan(total_)) {
      double r = 1.0, c = 1.0;
      if (sumSlices_ > 0) {
        r = 0.0;
        for (std::size_t i = 0; i < slices_.size(); ++i) r += sliceProgress_[i] * sliceCost_[i];
        r /= sumSlices_;
      }
      if (sumChunks_ > 0) {
        c = 0.0;
        for (std::size_t i = 0; i < chunks_.size(); ++i) c += chunkProgress_[i] * chunkCost_[i];
        c /= sumChunks_;
      }
      return (r * weightResample_ + c * weightInference_ + fitProgress_ * weightFit_) / total_;
    }
    // Without any cost to weigh by, the bar stays at 0 until the fit, which then fills 0.5 to 1.
    return stage_ == CloConversionStage::fit ? fitProgress_ / 2 + 0.5 : 0.0;
  }

  // Unforced reports come at most every 250 ms; force is for the start, the change to the fit and
  // the end.
  void emit(bool force = false) {
    if (!onProgress_) return;
    const Micros now = clock_->nowMicros() - startedAt_;
    if (!force && now - lastReport_ < kCloProgressInterval) return;
    lastReport_ = now;
    const double o = overall();
    // The reported fraction never goes back, and a NaN estimate repeats the last one.
    const double fraction = std::max(lastFraction_, std::isnan(o) ? 0.0 : std::clamp(o, 0.0, 1.0));
    lastFraction_ = fraction;
    onProgress_(CloConversionProgress{fraction, stage_});
  }

  void terminate(std::size_t i) {
    Worker& worker = workers[i];
    if (worker.terminated) return;
    worker.terminated = true;
    if (worker.channel) worker.channel->terminate();
  }

  void terminateAll() {
    for (std::size_t i = 0; i < workers.size(); ++i) terminate(i);
  }

  void settle() {
    // Set first, so that anything the teardown below triggers finds the run already settled.
    settled_ = true;
    overallTimer_.stop();
    stallTimer_.stop();
    // Empties the member before the call, so the listener is removed only once.
    if (removeCancelListener_) std::exchange(removeCancelListener_, {})();
    terminateAll();
  }

  // The first failure wins and later ones are dropped. keep holds the run while completeError may
  // resume the caller and release it.
  void fail(std::exception_ptr error) {
    const std::shared_ptr<PoolRun> keep = shared_from_this();
    if (settled_) return;
    settle();
    result.completeError(std::move(error));
  }

  std::shared_ptr<Clock> clock_;
  std::shared_ptr<CloCancelToken> token_;
  std::function<void(CloConversionProgress)> onProgress_;
  CloPoolPlan plan_;
  Millis timeout_;

  std::vector<CloProbeChunk> chunks_;
  std::vector<Slice> slices_;
  std::vector<double> sliceCost_, chunkCost_;
  double sumSlices_ = 0, sumChunks_ = 0;
  double weightResample_ = 0, weightInference_ = 0, weightFit_ = 0, total_ = 0;
  std::vector<double> sliceProgress_, chunkProgress_;
  double fitProgress_ = 0;
  // Absolute DI position of the first sample in mainDi_ and guitarDi_.
  std::int64_t mainOffset_ = 0, guitarOffset_ = 0;
  bool guitarRange_ = false;
  std::vector<double> mainDi_, guitarDi_;
  std::map<double, std::vector<double>> mainResponses_, guitarResponses_;
  // next counts items handed out, Done counts results received; the phases change on the Done
  // counts.
  std::size_t nextSlice_ = 0, slicesDone_ = 0, nextChunk_ = 0, chunksDone_ = 0;
  Micros startedAt_{0};
  Micros lastReport_{0};
  double lastFraction_ = 0;
  CloConversionStage stage_ = CloConversionStage::inference;
  bool settled_ = false;
  bool stalled_ = false;
  std::function<void()> removeCancelListener_;
  // Declared after clock_, so the timers are destroyed before the clock they run on.
  Timer overallTimer_;
  Timer stallTimer_;
};

}  // namespace

QCoro::Task<CloArraysData> runCloWorkerPool(std::shared_ptr<Clock> clock, std::shared_ptr<CloCancelToken> cancelToken,
                                            std::function<void(CloConversionProgress)> onProgress, CloPoolPlan plan,
                                            int workers, CloWorkerSpawn spawn, Millis timeout) {
  const auto run =
      std::make_shared<PoolRun>(std::move(clock), std::move(cancelToken), std::move(onProgress), std::move(plan), timeout);
  run->start(workers, spawn);
  std::optional<CloArraysData> data;
  std::exception_ptr error;
  try {
    data.emplace(co_await run->result);
  } catch (...) {
    // Kept for later because a catch block cannot co_await, and the workers must have stopped
    // before the error reaches the caller.
    error = std::current_exception();
  }
  // Every worker was terminated when the run settled; none outlives the pool.
  for (const Worker& worker : run->workers) {
    if (worker.channel) co_await worker.channel->stopped();
  }
  if (error) std::rethrow_exception(error);
  co_return std::move(*data);
}

}  // namespace zumbralo
