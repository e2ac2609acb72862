/*
 * Drives the USB driver check with a scripted process runner on a virtual clock, from the text
 * match alone up to the whole registry query. The fixture's check() starts the task, runs the
 * clock until it ends, keeps the end time and hands back the verdict, which the tests set beside
 * the runner's recorded runs. The test-run mark is process-wide state: while it is set the check
 * answers no without running a process, so the fixture clears it and sets it again afterwards.
 */
#include "zumbralo/qor/flash/fw_driver_check.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/platform/fake_process_runner.h"
#include "zumbralo/platform/test_run.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;
using M = DeviceModel;

const std::string kTool = "C:\\Windows\\System32\\reg.exe";

TEST(FwDriverCheck, TheDriverLineMatchesInAnyCaseAndSpacingButNoOtherNameOrType) {
  struct Case {
    const char* output;
    bool named;
  };
  // The name, type and value must stand on one line with nothing before the name but blanks. In
  // the second case the first device uses usbaudio and the next one usbmidi2, and that one
  // matching line is enough for a yes.
  const std::vector<Case> cases = {
      {"    Service    REG_SZ    USBMidi2", true},
      {"HKEY_LOCAL_MACHINE\\...\\5&1a2b\r\n    Service    REG_SZ    usbaudio\r\n\r\nHKEY...\\7&3c\r\n"
       "\t service \t reg_sz \t usbmidi2 \t\r\n",
       true},
      {"Service REG_SZ USBMidi2x", false},
      {"Service REG_EXPAND_SZ USBMidi2", false},
      {"Service REG_SZ", false},
      {"Service\nREG_SZ\nUSBMidi2", false},
      {"Driver Service REG_SZ USBMidi2", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(fwRegNamesUsbMidi2(c.output), c.named);
  }
}

TEST(FwDriverCheck, EachFamilyHasItsUpdateModeProductId) {
  EXPECT_EQ(fwUpdateProductId(M::cinderVane), "0285");
  EXPECT_EQ(fwUpdateProductId(M::emberCrate), "0287");
  EXPECT_EQ(fwUpdateProductId(M::torvane2), "0299");
  EXPECT_EQ(fwUpdateProductId(M::unknown), "");
#ifndef Q_OS_WIN
  // Off Windows there is no registry tool to run.
  EXPECT_FALSE(fwRegistryToolPath());
#endif
}

class FwDriverCheckRun : public ::testing::Test {
 protected:
  // The check runs nothing in a test run: these tests clear the mark for their own run.
  FwDriverCheckRun() { qunsetenv(kTestRunMarker); }
  // This body runs before the members are destroyed, so work still waiting on the clock can finish
  // while the clock and runner exist.
  ~FwDriverCheckRun() override {
    qputenv(kTestRunMarker, "1");
    test_support::runUntilIdle(clock);
  }

  bool check(M family, std::optional<std::string> tool = kTool) {
    auto out = test_support::start(sharedClock, fwUpdateDriverIsUsbMidi2(sharedClock, runner, family, std::move(tool)));
    EXPECT_TRUE(test_support::runUntil(clock, [&out] { return out->done; }, 1min));
    at = out->at;
    // A task that ends without a value reads as true, so the tests that expect a no fail instead
    // of passing by accident.
    return out->value.value_or(true);
  }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  // Bound to the object above, so it must stay declared after sharedClock.
  VirtualClock& clock = *sharedClock;
  std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>(sharedClock);
  Millis at{0};
};

TEST_F(FwDriverCheckRun, AsksTheRegistryToolByItsFullPathForTheFamilysDevice) {
  runner->answer({.result = {0, "    Service    REG_SZ    USBMidi2\r\n"}});
  EXPECT_TRUE(check(M::torvane2));
  const std::vector<FakeProcessRunner::Run> runs = {
      {kTool, {"query", "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_84EF&PID_0299", "/s", "/v", "Service"}, 5000ms}};
  EXPECT_EQ(runner->runs(), runs);
}

TEST_F(FwDriverCheckRun, EveryFailureIsANo) {
  struct Case {
    const char* what;
    FakeProcessRunner::Answer answer;
    bool named;
  };
  const std::vector<Case> cases = {
      {"another driver", {.result = {0, "    Service    REG_SZ    usbaudio\r\n"}}, false},
      {"no such device", {.result = {1, "ERROR: The system was unable to find the specified registry key or value."}}, false},
      {"the driver named, but a failed query", {.result = {2, "Service REG_SZ USBMidi2"}}, false},
      {"the tool cannot start", {.fails = true}, false},
      {"an answer just in time", {.result = {0, "Service REG_SZ USBMidi2"}, .takes = 4999ms}, true},
      {"the tool hangs", {.result = {0, "Service REG_SZ USBMidi2"}, .takes = 30s}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runner->answer(c.answer);
    const Millis from = clock.now();
    EXPECT_EQ(check(M::cinderVane), c.named);
    EXPECT_LE(at - from, 5000ms);
    // Moves past the longest scripted answer, 30 s, so that nothing from one case is still due in
    // the next.
    clock.advance(1min);
  }
}

TEST_F(FwDriverCheckRun, RunsNothingForAnUnknownFamilyWithoutAToolOrInATestRun) {
  // The scripted answer would give a yes, so each no below comes from not asking.
  runner->answer({.result = {0, "Service REG_SZ USBMidi2"}});
  EXPECT_FALSE(check(M::unknown));
  EXPECT_FALSE(check(M::emberCrate, std::nullopt));
  qputenv(kTestRunMarker, "1");
  EXPECT_FALSE(check(M::emberCrate));
  EXPECT_TRUE(runner->runs().empty());
}

}  // namespace
}  // namespace zumbralo
