#include "zumbralo/state/clone_import.h"

#include <cmath>
#include <cstdio>

#include "zumbralo/runtime/clock_provider.h"

namespace zumbralo {

CloneImportProgress CloneImportProgress::copyWith(const Changes& changes) const {
  CloneImportProgress next = *this;
  if (changes.phase) next.phase = *changes.phase;
  if (changes.convertFraction) next.convertFraction = changes.convertFraction;
  if (changes.convertRemaining) next.convertRemaining = changes.convertRemaining;
  if (changes.clearRemaining) next.convertRemaining = std::nullopt;
  if (changes.convertEndedAt) next.convertEndedAt = changes.convertEndedAt;
  if (changes.isStalled) next.isStalled = *changes.isStalled;
  if (changes.isCancelling) next.isCancelling = *changes.isCancelling;
  if (changes.sent) next.sent = *changes.sent;
  if (changes.total) next.total = *changes.total;
  return next;
}

std::optional<CloneImportProgress> CloneImportController::build(Ref&) { return std::nullopt; }

void CloneImportController::cancel() {
  const std::optional<CloneImportProgress>& now = state();
  if (!now || now->phase != ImportPhase::converting || now->isCancelling) return;
  setState(now->copyWith({.isCancelling = true}));
}

void CloneImportController::end() { setState(std::nullopt); }

const NotifierProvider<CloneImportController> cloneImportProvider("cloneImportProvider");

const Provider<std::function<Millis()>> importClockProvider("importClockProvider", [](Ref& ref) {
  std::shared_ptr<Clock> clock = ref.watch(clockProvider);
  return std::function<Millis()>([clock] { return clock->now(); });
});

std::string formatRemaining(std::chrono::microseconds d) {
  const long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 10) return "a few seconds left";
  // std::llround takes halves away from zero.
  if (s < 60) return "about " + std::to_string(std::llround(static_cast<double>(s) / 5) * 5) + " s left";
  const long long t = std::llround(static_cast<double>(s) / 10) * 10;
  const long long m = t / 60, r = t % 60;
  if (r == 0) return "about " + std::to_string(m) + " min left";
  return "about " + std::to_string(m) + " min " + std::to_string(r) + " s left";
}

std::string formatElapsed(std::chrono::microseconds d) {
  // The import's own clock never runs back; a negative span shows as none.
  const long long s = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(d).count());
  char seconds[3];
  std::snprintf(seconds, sizeof seconds, "%02lld", s % 60);
  return std::to_string(s / 60) + ":" + seconds;
}

}  // namespace zumbralo
