// Which browser window is the sign-in window: after the browser was started, each tick of the
// search looks for the first visible, unowned top-level window of the browser's executable that
// was not there before; the search gives up after `kAuthTimerMaxTicks` ticks. The Windows half
// lists the windows and acts on the answers (timer, placement, close); this holds the state.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zumbralo::program {

struct TopLevelWindow {
  std::uintptr_t id = 0;
  bool visible = false;
  bool owned = false;
  // The lower-case file name of the window's executable; empty when it cannot be read.
  std::string executableName;
};

class AuthWindowTracker {
 public:
  // A browser was started: the search starts over with the visible windows of before.
  void started(const std::string& browserName, const std::vector<TopLevelWindow>& before);

  enum class Tick { found, searching, gaveUp, idle };
  // One tick of the search; `found` makes the window the tracked one and ends the search, as
  // does giving up. A tick while not searching does nothing.
  Tick tick(const std::vector<TopLevelWindow>& now);
  bool searching() const { return searching_; }

  // Closing: the tracked window when it still exists and still belongs to the browser (a handle
  // that now names another program's window is left alone). The tracked window is forgotten in
  // every case; a search that runs goes on.
  std::optional<std::uintptr_t> takeForClosing(const std::optional<TopLevelWindow>& current);

  std::optional<std::uintptr_t> tracked() const { return tracked_; }
  const std::string& browserName() const { return browserName_; }

 private:
  std::string browserName_;
  std::set<std::uintptr_t> snapshot_;
  std::optional<std::uintptr_t> tracked_;
  int ticks_ = 0;
  bool searching_ = false;
};

}  // namespace zumbralo::program
