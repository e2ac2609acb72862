/*
 * Tests the guard that keeps the system awake and holds the window open, using a fake window
 * manager and a recorder in place of the system call. Both fakes log what reaches them, so the
 * tests can tell a repeated request from a repeated call. The last test covers the factory's
 * choice in an automated run.
 */
#include "zumbralo/qor/flash/fw_flash_guard.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/qor/flash/recording_keep_awake.h"
#include "zumbralo/platform/fake_window_manager.h"
#include "zumbralo/platform/test_run.h"

namespace zumbralo {
namespace {

using Calls = std::vector<std::uint32_t>;
using test_support::KeepAwakeRecord;
using test_support::RecordingKeepAwake;

constexpr std::uint32_t kAwake = 0x80000001;
constexpr std::uint32_t kSleepAgain = 0x80000000;

class NativeGuardTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeWindowManager> windows = std::make_shared<FakeWindowManager>();
  std::shared_ptr<KeepAwakeRecord> record = std::make_shared<KeepAwakeRecord>();
  // Declared last because it is built from the two members above; the test keeps its own share of
  // the record to read the calls afterwards.
  NativeGuard guard{windows, std::make_unique<RecordingKeepAwake>(record)};
};

TEST_F(NativeGuardTest, KeepsTheSystemAwakeOnceAndLetsItSleepOnce) {
  guard.keepAwake(false);
  EXPECT_EQ(record->calls, Calls{}) << "it was never held";
  guard.keepAwake(true);
  guard.keepAwake(true);
  EXPECT_EQ(record->calls, Calls{kAwake});
  guard.keepAwake(false);
  guard.keepAwake(false);
  EXPECT_EQ(record->calls, (Calls{kAwake, kSleepAgain}));
  EXPECT_EQ(record->lookups, 1) << "the function is looked up once";
}

TEST_F(NativeGuardTest, AFailedLookupChangesNothingAndIsTriedAgain) {
  record->available = false;
  guard.keepAwake(true);
  // A failed lookup leaves the guard not awake and is not remembered, which is why the second
  // request looks again and the count reaches 2.
  EXPECT_FALSE(guard.awake());
  EXPECT_EQ(record->calls, Calls{});
  record->available = true;
  guard.keepAwake(true);
  EXPECT_TRUE(guard.awake());
  EXPECT_EQ(record->lookups, 2);
  EXPECT_EQ(record->calls, Calls{kAwake});
}

TEST_F(NativeGuardTest, ACloseWhilePreventedBringsTheWindowToTheFrontAndOnlyThen) {
  guard.preventClose(true);
  guard.preventClose(true);
  windows->close();
  EXPECT_FALSE(windows->state().closed);
  // The two requests to prevent closing reach the window manager once. The held-back close then
  // shows the window before giving it focus.
  EXPECT_EQ(windows->calls(), (std::vector<std::string>{"setPreventClose true", "close", "show", "focus"}));
  guard.preventClose(false);
  windows->close();
  EXPECT_TRUE(windows->state().closed);
  EXPECT_EQ(windows->calls().back(), "close");
  EXPECT_EQ(std::count(windows->calls().begin(), windows->calls().end(), "setPreventClose false"), 1);
  guard.onWindowClose();
  EXPECT_EQ(std::count(windows->calls().begin(), windows->calls().end(), "show"), 1) << "not preventing: nothing";
}

TEST(FwFlashGuard, AnAutomatedTestRunGetsAGuardThatDoesNothing) {
  auto windows = std::make_shared<FakeWindowManager>();
  // Checked first, since the factory's choice below depends on the run being marked as a test.
  ASSERT_TRUE(isTestRun());
  std::unique_ptr<FwFlashGuard> guard = createFwFlashGuard(windows);
  EXPECT_NE(dynamic_cast<NoGuard*>(guard.get()), nullptr);
  guard->keepAwake(true);
  guard->preventClose(true);
  EXPECT_TRUE(windows->calls().empty());
}

}  // namespace
}  // namespace zumbralo
