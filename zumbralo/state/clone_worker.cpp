/*
 * Runs clone DSP jobs one at a time on a background thread and brings their results back to the
 * event loop. The run methods queue a job under the mutex; the thread takes it, calls the runner
 * and posts progress and one result, which deliver passes to the callback. State used by both
 * sides is behind the mutex or atomic, while the rest of Shared belongs to the event loop alone.
 * terminate raises the stop flag and empties the queue, and the destructor then joins the thread.
 */
#include "zumbralo/state/clone_worker.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

#ifdef __linux__
#include <pthread.h>
#endif

#include "zumbralo/protocol/clo_dsp/fit.h"
#include "zumbralo/protocol/clo_dsp/probe.h"
#include "zumbralo/protocol/clo_dsp/signal.h"

namespace zumbralo {

namespace {

// Raised before a thread starts and lowered when its body ends or the start fails, on different
// threads, hence atomic.
std::atomic<int> threadsRunning{0};

// The steady clock does not jump when the system time is set, so the progress interval cannot
// stretch or turn negative.
Micros steadyMicros() {
  return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

CloJobRunner cloDspJobs(std::string namJson, std::vector<float> referenceDi) {
  // Shared pointers let copies of the runner use one model text and one DI instead of duplicating
  // them.
  return cloDspJobs(std::make_shared<const std::string>(std::move(namJson)),
                    std::make_shared<const std::vector<float>>(std::move(referenceDi)));
}

CloJobRunner cloDspJobs(std::shared_ptr<const std::string> model, std::shared_ptr<const std::vector<float>> di) {
  return [model, di](const CloWorkerJob& job, const std::function<void(double)>& progress,
                     const std::atomic<bool>& stop) -> CloWorkerEvent {
    if (const auto* resample = std::get_if<CloResampleJob>(&job)) {
      // The start goes back with the samples, so the receiver can tell which stretch they belong
      // to.
      return CloWorkerResampleDone{resample->start,
                                   clo_dsp::cloResampleDi48(*di, resample->start, resample->end, progress, &stop)};
    }
    if (const auto* chunk = std::get_if<CloChunkJob>(&job)) {
      return CloWorkerChunkDone{chunk->chunk.level, chunk->chunk.start,
                                clo_dsp::runProbeChunk(*model, chunk->di, chunk->diStart, chunk->chunk.start,
                                                       chunk->chunk.end, progress, chunk->chunk.level, &stop)};
    }
    // The last kind left. A new job type without a branch above would make std::get throw, which
    // the thread loop reports as a failed job.
    const auto& fit = std::get<CloFitJob>(job);
    std::optional<clo_dsp::CloGuitarProbe> guitar;
    if (fit.guitar) guitar = clo_dsp::CloGuitarProbe{fit.guitar->di, fit.guitar->responses};
    const clo_dsp::CloArrays arrays =
        clo_dsp::finishFromProbeResponses(*di, fit.responses, fit.di48, fit.di48Start, guitar, progress, &stop);
    guitar.reset();
    // measureCloLevel takes no stop flag, so this is the last chance to leave before it runs to
    // its end.
    if (stop.load()) throw clo_dsp::CloWorkStopped();
    const CloLevelProbe level = clo_dsp::measureCloLevel(arrays.arrayA, arrays.arrayB, arrays.gains, *di);
    return CloWorkerFitDone{CloArraysData{arrays.arrayA, arrays.arrayB, arrays.gains, level}};
  };
}

std::function<void(double)> throttledProgress(std::function<void(CloWorkerEvent)> send, std::function<Micros()> now) {
  // Shared, because copies of the returned function must go by the same last send time.
  auto last = std::make_shared<std::optional<Micros>>();
  return [send = std::move(send), now = std::move(now), last](double fraction) {
    const Micros at = now();
    // With a 250 ms interval, calls at 0, 100, 260 and 510 ms send the first, third and fourth. A
    // final 1.0 may be dropped, so completion must be read from the result event.
    if (*last && at - **last < kCloProgressInterval) return;
    *last = at;
    send(CloWorkerProgress{fraction});
  };
}

struct CloBackgroundChannel::Shared : std::enable_shared_from_this<Shared> {
  // Between the event loop and the thread.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<CloWorkerJob> jobs;
  bool exit = false;
  // Separate from exit because the runner polls it in the middle of a job, without the mutex.
  std::atomic<bool> stop{false};
  std::thread thread;

  // The event loop's own.
  CloWorkerEventCallback onEvent;
  // Read and written on the event loop only, so it needs no lock.
  bool terminated = false;
  Completer<void> ended;

  // From any thread: runs `fn` on the event loop, keeping this state alive until then.
  void post(std::function<void(Shared&)> fn) {
    // Without an application there is no event loop to run on, and fn is dropped.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app, [self = shared_from_this(), fn = std::move(fn)] { fn(*self); }, Qt::QueuedConnection);
  }

  void deliver(CloWorkerEvent event) {
    // Checked on arrival and not on sending, so events already queued when terminate was called
    // are dropped too.
    if (terminated) return;
    const CloWorkerEventCallback callback = onEvent;  // the pool may drop this channel meanwhile
    if (callback) callback(std::move(event));
  }
};

namespace {

void nameThisThread() {
#ifdef __linux__
  // Linux allows 15 characters for a thread name; a longer one is refused, not shortened.
  pthread_setname_np(pthread_self(), "clo-dsp");
#endif
}

}  // namespace

CloBackgroundChannel::CloBackgroundChannel(CloJobRunner runner, CloWorkerEventCallback onEvent,
                                           CloThreadStarter startThread)
    : shared_(std::make_shared<Shared>()) {
  shared_->onEvent = std::move(onEvent);
  // The thread holds the state only weakly: the channel outlives it (its destructor waits), so
  // the state is never freed on the thread.
  std::weak_ptr<Shared> weak = shared_;
  // Stays valid for the whole thread body, since the destructor joins the thread before it lets go
  // of the state.
  Shared* raw = shared_.get();
  std::function<void()> body = [weak, raw, runner = std::move(runner)] {
    nameThisThread();
    const auto send = [weak](CloWorkerEvent event) {
      if (const std::shared_ptr<Shared> s = weak.lock()) {
        s->post([event = std::move(event)](Shared& self) mutable { self.deliver(std::move(event)); });
      }
    };
    for (;;) {
      CloWorkerJob job;
      {
        std::unique_lock lock(raw->mutex);
        raw->wake.wait(lock, [raw] { return raw->exit || !raw->jobs.empty(); });
        // Exit wins over jobs still waiting in the queue.
        if (raw->exit) break;
        job = std::move(raw->jobs.front());
        raw->jobs.pop_front();
      }
      try {
        // Runs without the mutex, so queueing and terminating never wait for a job. Each job gets
        // a fresh throttle, so its first progress call is sent.
        send(runner(job, throttledProgress(send, steadyMicros), raw->stop));
      } catch (const clo_dsp::CloWorkStopped& e) {
        if (raw->stop.load()) break;  // terminated: nobody waits for this job any more
        send(CloWorkerFailed{e.what()});
      } catch (const std::exception& e) {
        send(CloWorkerFailed{e.what()});
      } catch (...) {
        // A job never ends without an answer: the pool would wait for its time-out.
        send(CloWorkerFailed{"the DSP background worker stopped on an error of unknown kind"});
      }
    }
    // Lowered before the completion is posted, so whoever has waited for stopped no longer finds
    // this thread in the count.
    --threadsRunning;
    if (const std::shared_ptr<Shared> s = weak.lock()) s->post([](Shared& self) { self.ended.complete(); });
  };
  std::string failure;
  // Counted first, because the new thread could finish and lower the count before this constructor
  // goes on.
  ++threadsRunning;
  try {
    shared_->thread = startThread ? startThread(std::move(body)) : std::thread(std::move(body));
    if (!shared_->thread.joinable()) failure = "no thread was started";
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "an error of unknown kind";
  }
  if (failure.empty()) return;
  --threadsRunning;
  // No thread body will complete this, so it is done here; otherwise a wait on stopped would never
  // end.
  shared_->ended.complete();
  shared_->post([text = "the DSP background worker failed to start: " + failure](Shared& self) {
    self.deliver(CloWorkerFailed{text});
  });
}

CloBackgroundChannel::~CloBackgroundChannel() {
  terminate();
  // Without the terminate above, an idle thread would sleep on wake and this join would never
  // return.
  if (shared_->thread.joinable()) shared_->thread.join();
}

void CloBackgroundChannel::send(CloWorkerJob job) {
  if (shared_->terminated) return;
  {
    const std::lock_guard lock(shared_->mutex);
    shared_->jobs.push_back(std::move(job));
  }
  shared_->wake.notify_one();
}

void CloBackgroundChannel::runResample(std::int64_t start, std::int64_t end) { send(CloResampleJob{start, end}); }

void CloBackgroundChannel::runChunk(const CloProbeChunk& chunk, std::vector<double> di, std::int64_t diStart) {
  send(CloChunkJob{chunk, std::move(di), diStart});
}

void CloBackgroundChannel::runFit(CloProbeResponseList responses, std::vector<double> di48, std::int64_t di48Start,
                                  std::optional<CloGuitarInput> guitar) {
  send(CloFitJob{std::move(responses), std::move(di48), di48Start, std::move(guitar)});
}

void CloBackgroundChannel::terminate() {
  if (shared_->terminated) return;
  shared_->terminated = true;
  shared_->stop.store(true);
  {
    // Setting exit under the mutex keeps the thread from checking its wait condition just before
    // the change and then sleeping through the notification.
    const std::lock_guard lock(shared_->mutex);
    shared_->exit = true;
    shared_->jobs.clear();
  }
  shared_->wake.notify_one();
}

Completer<void> CloBackgroundChannel::stopped() { return shared_->ended; }

int CloBackgroundChannel::runningThreads() { return threadsRunning.load(); }

}  // namespace zumbralo
