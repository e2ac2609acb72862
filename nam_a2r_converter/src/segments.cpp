/*
 * Chooses how many pieces and threads a pass gets, cuts the sample range accordingly and runs the
 * pieces on short-lived threads plus the calling one. A split goes through resolveSplit first,
 * because forEachSegment would turn leftover zeros into one segment on one thread. The tasks share
 * only an index counter and the first exception.
 */
#include "nam_a2r_converter/src/segments.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace nam_a2r {

unsigned passThreads() {
  const unsigned cores = std::thread::hardware_concurrency();  // 0 when unknown
  return std::clamp(cores, 1u, 4u);
}

Split resolveSplit(Split split, std::size_t n, std::size_t warmUp) {
  if (split.threads == 0) split.threads = passThreads();
  if (split.segments == 0) {
    // With n = 10000 and warmUp = 4000 this is 2, so four threads still get two segments.
    const std::size_t worthIt = n / std::max<std::size_t>(warmUp, 1);
    split.segments = std::max<std::size_t>(1, std::min<std::size_t>(split.threads, worthIt));
  }
  return split;
}

std::vector<Segment> cutSegments(std::size_t n, std::size_t count) {
  count = std::max<std::size_t>(1, std::min(count, n));
  std::vector<Segment> out;
  out.reserve(count);
  // Each end equals the next begin: n = 10 in three gives [0,3), [3,6), [6,10).
  for (std::size_t i = 0; i < count; ++i) out.push_back({n * i / count, n * (i + 1) / count});
  return out;
}

void runTasks(const std::vector<std::function<void()>>& tasks, unsigned threads) {
  const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), tasks.size());
  if (workers <= 1) {
    for (const std::function<void()>& task : tasks) task();
    return;
  }
  std::atomic<std::size_t> next{0};
  std::mutex failureLock;
  std::exception_ptr failure;
  const auto work = [&] {
    // Each index goes to one worker, and a failed task does not stop the rest.
    for (std::size_t i = next.fetch_add(1); i < tasks.size(); i = next.fetch_add(1)) {
      try {
        tasks[i]();
      } catch (...) {
        const std::lock_guard<std::mutex> lock(failureLock);
        if (!failure) failure = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(workers - 1);
  try {
    while (pool.size() + 1 < workers) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // No thread to be had: the ones started and this one share the tasks.
  }
  work();
  // The threads use locals of this function, so they are joined before anything is thrown.
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
}

void forEachSegment(std::size_t n, Split split, const std::function<void(Segment)>& run) {
  std::vector<std::function<void()>> tasks;
  for (const Segment& s : cutSegments(n, split.segments)) tasks.emplace_back([&run, s] { run(s); });
  runTasks(tasks, split.threads);
}

}  // namespace nam_a2r
