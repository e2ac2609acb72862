/*
 * Finds the sign-in window by difference: started records the visible windows, tick looks for a
 * new one, and takeForClosing hands out the one found, once.
 */
#include "zumbralo/platform/program/auth_window_tracker.h"

#include "zumbralo/platform/program/program_rules.h"

namespace zumbralo::program {

void AuthWindowTracker::started(const std::string& browserName,
                                const std::vector<TopLevelWindow>& before) {
  browserName_ = browserName;
  snapshot_.clear();
  for (const auto& window : before) {
    // Hidden windows stay out of the snapshot, so one that the browser shows only later still
    // counts as new.
    if (window.visible) snapshot_.insert(window.id);
  }
  ticks_ = 0;
  searching_ = true;
}

AuthWindowTracker::Tick AuthWindowTracker::tick(const std::vector<TopLevelWindow>& now) {
  if (!searching_) return Tick::idle;
  for (const auto& window : now) {
    if (!window.visible || snapshot_.count(window.id) || window.owned ||
        window.executableName != browserName_) {
      continue;
    }
    tracked_ = window.id;
    searching_ = false;
    return Tick::found;
  }
  if (++ticks_ >= kAuthTimerMaxTicks) {
    searching_ = false;
    return Tick::gaveUp;
  }
  return Tick::searching;
}

std::optional<std::uintptr_t> AuthWindowTracker::takeForClosing(
    const std::optional<TopLevelWindow>& current) {
  const auto tracked = tracked_;
  // Forgotten before the checks, so a second call answers none even when this one refused the
  // window.
  tracked_.reset();
  if (!tracked || !current || current->id != *tracked ||
      current->executableName != browserName_) {
    return std::nullopt;
  }
  return tracked;
}

}  // namespace zumbralo::program
