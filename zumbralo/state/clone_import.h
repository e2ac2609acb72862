// The one clone import the application tracks: a neural amp model converted into a clone, then
// uploaded to a slot. The record is what the import progress dialog shows; the conversion and
// the upload drive it, and the user's only say is to cancel while it converts, which stops the
// conversion through its cancel token. A conversion that stays silent for 30 s is marked
// stalled; the time left is estimated from the fractions reported over the last 20 s.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zumbralo/protocol/clone_conversion.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

enum class ImportPhase { converting, uploading };

// Times are readings of the import's clock (`importClockProvider`).
struct CloneImportProgress {
  ImportPhase phase = ImportPhase::converting;
  // The converter reports progress; given at the start and never changed.
  bool reportsProgress = false;
  Millis startedAt{0};
  // 0..1; none until the first report.
  std::optional<double> convertFraction{};
  std::optional<std::chrono::microseconds> convertRemaining{};
  // When the upload phase began.
  std::optional<Millis> convertEndedAt{};
  // No conversion report for 30 s.
  bool isStalled = false;
  bool isCancelling = false;
  // Upload chunks acknowledged, of `total`; `total` is 0 when the count was not given.
  int sent = 0;
  int total = 0;

  bool operator==(const CloneImportProgress&) const = default;

  // Given by designated initializers: `progress.copyWith({.isCancelling = true})`.
  struct Changes {
    std::optional<ImportPhase> phase = std::nullopt;
    std::optional<double> convertFraction = std::nullopt;
    std::optional<std::chrono::microseconds> convertRemaining = std::nullopt;
    std::optional<Millis> convertEndedAt = std::nullopt;
    std::optional<bool> isStalled = std::nullopt;
    std::optional<bool> isCancelling = std::nullopt;
    std::optional<int> sent = std::nullopt;
    std::optional<int> total = std::nullopt;
    // Drops the estimate whatever `convertRemaining` says.
    bool clearRemaining = false;
  };
  CloneImportProgress copyWith(const Changes& changes) const;
};

// The time left of a conversion from its recent fractions: the rate over the last 20 s (at
// least that span once enough reports exist, with one report older than the window kept).
class ProgressRateEstimator {
 public:
  static constexpr Millis window{20000};

  // None until the reports span at least 3 s and 1 % of progress.
  std::optional<std::chrono::microseconds> add(Millis time, double fraction);
  void reset() { samples_.clear(); }

 private:
  std::vector<std::pair<Millis, double>> samples_;
};

// The import in progress, or none.
class CloneImportController : public Notifier<std::optional<CloneImportProgress>> {
 public:
  static constexpr Millis stallAfter{30000};

  std::optional<CloneImportProgress> build(Ref& ref) override;

  // A new import, converting; replaces any earlier record. The token is the one `cancel` stops
  // the conversion through. With `reportsProgress` the stall timer runs from now, else only
  // from the first report.
  std::shared_ptr<CloCancelToken> beginConversion(bool reportsProgress);
  // Ignored unless converting.
  void reportConversion(CloConversionProgress progress);
  // The conversion is done while the user reviews its level: no stall, shown complete.
  void pauseForReview();
  // Ignored without a record; `total` is the count of upload chunks, 0 when not known.
  void beginUpload(int total = 0);
  void reportUpload(int sent, int total);
  // The user's cancel: only while converting, once.
  void cancel();
  // The import is over, whatever its outcome; its callers end it in every case.
  void end();

 private:
  void armStallTimer();
  void stopTimers();
  Millis now();

  std::shared_ptr<CloCancelToken> token_;
  ProgressRateEstimator estimator_;
  std::shared_ptr<Clock> clock_;
  // After the clock it runs on.
  std::unique_ptr<Timer> stallTimer_;
};

extern const NotifierProvider<CloneImportController> cloneImportProvider;
// The current time for the import's record and its views: the container's clock.
extern const Provider<std::function<Millis()>> importClockProvider;

// The conversion's estimated time left: "a few seconds left" below 10 s, then "about 15 s left"
// in fives, from a minute on in tens of seconds ("about 1 min 40 s left").
std::string formatRemaining(std::chrono::microseconds d);
// Whole minutes and seconds: "0:05", "62:05".
std::string formatElapsed(std::chrono::microseconds d);

}  // namespace zumbralo
