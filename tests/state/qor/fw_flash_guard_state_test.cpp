// The flash guard following the flash controller through a whole flash on the scripted pedal,
// with the recording sleep control and the fake window manager.
#include "zumbralo/state/qor/fw_flash_guard_state.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/qor/flash/recording_keep_awake.h"
#include "tests/state/qor/fw_flash_env.h"
#include "zumbralo/platform/fake_window_manager.h"

namespace zumbralo::testing {
namespace {

using M = DeviceModel;
using P = FwPhase;
using Calls = std::vector<std::uint32_t>;
using Mode = test_support::ScriptedFwPedal::Mode;

constexpr std::uint32_t kAwake = 0x80000001;
constexpr std::uint32_t kSleepAgain = 0x80000000;

// Each test drives the flasher from the base fixture and reads two logs: sleep calls in `record`,
// window calls in `windows`.
class FwFlashGuardStateTest : public FwFlashControllerEnv {
 protected:
  // The base constructor has already opened a container; this open() replaces it with one whose
  // guard writes to the two logs. Both logs are member initializers, so they exist before this
  // body runs.
  FwFlashGuardStateTest() {
    auto guard = std::make_shared<NativeGuard>(windows, std::make_unique<test_support::RecordingKeepAwake>(record));
    open({fwFlashGuardImplProvider.overrideWithValue(std::static_pointer_cast<FwFlashGuard>(guard))});
    // The guard's provider carries no value, hence the empty callback; the subscription itself is
    // what matters, and it must be held for as long as the guard should follow the flasher.
    guarding = container->listen(fwFlashGuardProvider, [](const std::monostate*, const std::monostate&) {});
  }
  // Runs before the base destructor disposes the container, so the subscription ends first.
  ~FwFlashGuardStateTest() override { guarding.cancel(); }

  // Counts exact matches since the test began, so expected numbers are running totals; it serves
  // "show" and "focus" as well.
  long preventCalls(const std::string& call) const {
    return std::count(windows->calls().begin(), windows->calls().end(), call);
  }

  std::shared_ptr<FakeWindowManager> windows = std::make_shared<FakeWindowManager>();
  std::shared_ptr<test_support::KeepAwakeRecord> record = std::make_shared<test_support::KeepAwakeRecord>();
  Subscription guarding;
};

TEST_F(FwFlashGuardStateTest, AwakeWhileWaitingAndFlashingAndHeldOpenOnlyWhileFlashing) {
  addPedal({.name = "Ember Crate", .version = "EC-Qor1.4", .replyDelay = 20ms});
  container->set(connectionStateProvider, true);
  flasher().open(M::emberCrate);
  run(flasher().loadFile("ec.bin", flashImage("Ember Crate")));
  EXPECT_EQ(record->calls, Calls{}) << "idle and ready guard nothing";

  // Started without run(), which would go straight to the end and leave no chance to look at the
  // waiting phase.
  auto flashing = startTask(flasher().flash(true));
  ASSERT_EQ(state().phase, P::waitingPedal);
  EXPECT_EQ(record->calls, Calls{kAwake});
  EXPECT_EQ(preventCalls("setPreventClose true"), 0) << "the window may close while the app waits";

  ASSERT_TRUE(test_support::runUntil(clock, [this] { return state().phase == P::flashing; }, 1min));
  EXPECT_EQ(record->calls, Calls{kAwake}) << "waiting to flashing keeps the state: no second call";
  EXPECT_EQ(preventCalls("setPreventClose true"), 1);
  // A close during flashing leaves the window open and brings it forward instead, once each for
  // show and focus.
  windows->close();
  EXPECT_FALSE(windows->state().closed);
  EXPECT_EQ(preventCalls("show"), 1);
  EXPECT_EQ(preventCalls("focus"), 1);

  runUntilDone(flashing);
  ASSERT_EQ(state().phase, P::done);
  EXPECT_EQ(record->calls, (Calls{kAwake, kSleepAgain}));
  EXPECT_EQ(preventCalls("setPreventClose false"), 1);
  windows->close();
  EXPECT_TRUE(windows->state().closed);
  // Still 1 from the refused close: this one went through without raising the window.
  EXPECT_EQ(preventCalls("show"), 1);
}

TEST_F(FwFlashGuardStateTest, AFailedFlashAndTheEndOfTheGuardReleaseBoth) {
  addPedal({.name = "Ember Crate", .mode = Mode::update});
  pedal->fault(1, {.kind = test_support::ScriptedFwPedal::Fault::refuse, .status = 5}, 100);
  container->set(connectionStateProvider, true);
  flasher().open(M::emberCrate);
  run(flasher().loadFile("ec.bin", flashImage("Ember Crate")));
  // The limit is virtual time, raised from run()'s default of 10 minutes.
  run(flasher().flash(false), 30min);
  ASSERT_EQ(state().phase, P::failed);
  EXPECT_EQ(record->calls, (Calls{kAwake, kSleepAgain}));
  EXPECT_EQ(preventCalls("setPreventClose true"), 1);
  EXPECT_EQ(preventCalls("setPreventClose false"), 1);

  // A flash waiting for its pedal when the application ends: the system may sleep again.
  unplug();
  // With the pedal gone the flash cannot get past waiting, even after the clock moves 3 seconds.
  auto waiting = startTask(flasher().flash(false));
  clock.advance(3s);
  ASSERT_EQ(state().phase, P::waitingPedal);
  // The log still holds the first flash's two calls, so only the last entry is compared.
  EXPECT_EQ(record->calls.back(), kAwake);
  guarding.cancel();
  closeContainer();
  EXPECT_EQ(record->calls.back(), kSleepAgain);
  // The task outlives its container and is run to its end here; state() and flasher() can no
  // longer be used, as the container is null.
  runUntilDone(waiting);
}

}  // namespace
}  // namespace zumbralo::testing
