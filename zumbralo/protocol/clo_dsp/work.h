// The work meter of the clone DSP and its errors. Every long computation of a conversion adds
// its work units (priced beforehand by the cost model) to a meter, which reports the fraction
// done and is where a worker is stopped: C++ has no safe way to end a thread from outside, so
// the pool sets the stop flag and the job ends at its next block.
#pragma once

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>

namespace zumbralo::clo_dsp {

// A refusal of the model or a damaged result. Its text is "Bad state: " and the message, as
// every state error of the clone code shows.
class CloStateError : public std::runtime_error {
 public:
  explicit CloStateError(const std::string& message);
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// A model file that is no JSON, or whose JSON holds a value of the wrong kind or lacks one the
// reader needs. Its text begins "invalid .nam: ": the file is at fault, so a conversion that ends
// on it is not offered again (the worker passes on only the text).
class CloTypeError : public std::runtime_error {
 public:
  explicit CloTypeError(const std::string& message) : std::runtime_error("invalid .nam: " + message) {}
};

// Thrown by `Work::add` once the meter's stop flag is set: the job was abandoned.
class CloWorkStopped : public std::runtime_error {
 public:
  CloWorkStopped() : std::runtime_error("the clone DSP job was stopped") {}
};

struct Work {
  double total = 0.0;                      // the units the whole job is expected to take
  std::function<void(double)> onProgress;  // given the fraction 0..1; may be empty
  double done = 0.0;
  const std::atomic<bool>* stop = nullptr;  // set by whoever abandons the job; may be null

  // done += units, then reports min(done / total, 1), or 0 when total is not positive. Throws
  // `CloWorkStopped` first when the stop flag is set.
  void add(double units);
  // Reports 1.0.
  void finish();
};

}  // namespace zumbralo::clo_dsp
