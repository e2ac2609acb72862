/*
 * Takes AuthWindowTracker through its states with hand-made window lists. started() gets the
 * browser's name and the windows already open, and each tick() gets the current list and answers
 * searching, found, gaveUp or idle. takeForClosing() hands out the found handle once, provided the
 * window passed in still belongs to the browser. A search ends with a find or when its ticks run
 * out, and another started() begins a new one with a full count.
 */
#include "zumbralo/platform/program/auth_window_tracker.h"

#include <gtest/gtest.h>

#include "zumbralo/platform/program/program_rules.h"

namespace zumbralo::program {
namespace {

// The two flags are visible and owned, in that order, as the rejected rows in the first test show.
TopLevelWindow browserWindow(std::uintptr_t id) { return {id, true, false, "chrome.exe"}; }

TEST(AuthWindowTracker, FindsTheFirstNewUnownedVisibleWindowOfTheBrowser) {
  AuthWindowTracker tracker;
  const TopLevelWindow existing = browserWindow(1);
  tracker.started("chrome.exe", {existing, {2, false, false, "chrome.exe"}});
  EXPECT_EQ(tracker.tick({existing}), AuthWindowTracker::Tick::searching);
  const std::vector<TopLevelWindow> now = {
      existing,
      {3, false, false, "chrome.exe"},   // not visible
      {4, true, true, "chrome.exe"},     // owned: a dialog of the browser
      {5, true, false, "notepad.exe"},   // another program
      {6, true, false, ""},              // cannot be read
      browserWindow(7),
      browserWindow(8),
  };
  EXPECT_EQ(tracker.tick(now), AuthWindowTracker::Tick::found);
  // Windows 7 and 8 both qualify, and the earlier one in the list wins. The find ends the search,
  // so the same list then gives idle.
  EXPECT_EQ(tracker.tracked(), 7u);
  EXPECT_FALSE(tracker.searching());
  EXPECT_EQ(tracker.tick(now), AuthWindowTracker::Tick::idle);
}

TEST(AuthWindowTracker, GivesUpAfter75TicksAndALaterWindowIsNotTracked) {
  AuthWindowTracker tracker;
  tracker.started("msedge.exe", {});
  // The loop stops one tick short of the maximum. The call after it is the last one allowed and
  // answers gaveUp.
  for (int i = 1; i < kAuthTimerMaxTicks; ++i) {
    ASSERT_EQ(tracker.tick({}), AuthWindowTracker::Tick::searching) << i;
  }
  EXPECT_EQ(tracker.tick({}), AuthWindowTracker::Tick::gaveUp);
  EXPECT_EQ(tracker.tick({{9, true, false, "msedge.exe"}}), AuthWindowTracker::Tick::idle);
  EXPECT_EQ(tracker.tracked(), std::nullopt);
  EXPECT_EQ(tracker.takeForClosing(TopLevelWindow{9, true, false, "msedge.exe"}), std::nullopt);
}

TEST(AuthWindowTracker, ANewStartBeginsTheSearchAgain) {
  AuthWindowTracker tracker;
  tracker.started("chrome.exe", {});
  // Uses up 70 of the 75 ticks. If the count carried over, the second search would give up on its
  // fifth tick.
  for (int i = 0; i < 70; ++i) tracker.tick({});
  const TopLevelWindow early = browserWindow(1);
  tracker.started("chrome.exe", {early});
  for (int i = 1; i < kAuthTimerMaxTicks; ++i) {
    ASSERT_EQ(tracker.tick({early}), AuthWindowTracker::Tick::searching) << i;
  }
  // This is the last tick allowed, and a find on it still counts instead of giving up.
  EXPECT_EQ(tracker.tick({early, browserWindow(2)}), AuthWindowTracker::Tick::found);
  EXPECT_EQ(tracker.tracked(), 2u);
}

TEST(AuthWindowTracker, ClosingWhileSearchingClosesNothingAndTheSearchGoesOn) {
  AuthWindowTracker tracker;
  tracker.started("chrome.exe", {});
  EXPECT_EQ(tracker.takeForClosing(std::nullopt), std::nullopt);
  EXPECT_TRUE(tracker.searching());
  EXPECT_EQ(tracker.tick({browserWindow(3)}), AuthWindowTracker::Tick::found);
  // Taking the handle also clears it, so a second request for the same window gets nothing.
  EXPECT_EQ(tracker.takeForClosing(browserWindow(3)), 3u);
  EXPECT_EQ(tracker.tracked(), std::nullopt);
  EXPECT_EQ(tracker.takeForClosing(browserWindow(3)), std::nullopt);
}

TEST(AuthWindowTracker, AHandleThatNowNamesAnotherProgramIsLeftAlone) {
  AuthWindowTracker tracker;
  tracker.started("chrome.exe", {});
  tracker.tick({browserWindow(3)});
  // The handle matches but the program does not, so nothing is handed out and the tracker forgets
  // the handle.
  EXPECT_EQ(tracker.takeForClosing(TopLevelWindow{3, true, false, "notepad.exe"}), std::nullopt);
  EXPECT_EQ(tracker.tracked(), std::nullopt);

  tracker.started("chrome.exe", {});
  tracker.tick({browserWindow(4)});
  // Gone since: the system no longer knows the handle.
  EXPECT_EQ(tracker.takeForClosing(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zumbralo::program
