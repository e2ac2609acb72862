// What a clone conversion shares with its callers: the token that cancels it, the progress it
// reports, and its errors. The conversion itself turns a neural amp model's text into a
// `CloProfile`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "zumbralo/protocol/clo_dsp/work.h"

namespace zumbralo {

// Cancels a running conversion. Listeners are called once, in registration order, by the first
// `cancel`; one registered after it is called at once.
class CloCancelToken {
 public:
  bool isCancelled() const { return cancelled_; }
  void cancel();
  // Registers the listener; the function returned takes it out again (it does nothing once the
  // token has been cancelled).
  std::function<void()> onCancel(std::function<void()> listener);

 private:
  struct Entry {
    std::uint64_t id;
    std::function<void()> listener;
  };
  bool cancelled_ = false;
  std::uint64_t nextId_ = 0;
  std::shared_ptr<std::vector<Entry>> listeners_ = std::make_shared<std::vector<Entry>>();
};

enum class CloConversionStage { inference, fit };
// "inference" or "fit".
std::string name(CloConversionStage stage);

struct CloConversionProgress {
  // 0..1.
  double fraction = 0;
  CloConversionStage stage = CloConversionStage::inference;

  bool operator==(const CloConversionProgress&) const = default;
  // "CloConversionProgress(42.5 %, inference)".
  std::string toString() const;
};

class CloConversionCancelled : public std::runtime_error {
 public:
  CloConversionCancelled() : std::runtime_error("NAM conversion cancelled") {}
};

class CloConversionTimeout : public std::runtime_error {
 public:
  // `stillAdvancing`: some progress was made within the last 60 s, so the computer is only slow.
  CloConversionTimeout(std::chrono::milliseconds limit, bool stillAdvancing);
  std::chrono::milliseconds limit() const { return limit_; }
  bool stillAdvancing() const { return stillAdvancing_; }
  std::string message() const { return what(); }

 private:
  std::chrono::milliseconds limit_;
  bool stillAdvancing_;
};

// A fault of the clone code's own state or of what it was given, shown as "Bad state: " and the
// message: the DSP's own error, so that a caller of a conversion catches the DSP's refusals and
// the conversion's alike.
using clo_dsp::CloStateError;

}  // namespace zumbralo
