/*
 * Drives QtBleCentral without radio hardware, through its public calls and through a probe that
 * opens a link object directly. Tasks are started by run(), which hands back a shared outcome with
 * a done flag and an error text, and a shared VirtualClock decides when time limits expire. The
 * first test follows the failure path from scan to disconnect and then destroys the client. The
 * second emits a platform signal by hand and watches where a listener's exception ends up.
 */
#include "zumbralo/platform/qt_ble_central.h"

#include <gtest/gtest.h>

#include <QBluetoothLocalDevice>
#include <QLowEnergyController>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/task_outcome.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

using Result = test_support::Outcome<void>;

std::shared_ptr<Result> run(QCoro::Task<void> task) { return test_support::start(std::move(task)); }

// Build machines have no Bluetooth adapter: the client must say so and never crash or hang.
TEST(QtBleCentral, WithoutAnAdapterEveryOperationFailsWithAReason) {
  if (!QBluetoothLocalDevice::allDevices().isEmpty()) GTEST_SKIP() << "this machine has a Bluetooth adapter";
  auto sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  auto central = std::make_unique<QtBleCentral>(sharedClock);
  int results = 0;
  Subscription sub = central->scanResults().listen([&results](const BleScanResult&) { ++results; });

  std::vector<std::string> filter{"03b80e5a-ede8-4b33-a751-6ce34ec4c700"};
  auto scan = run(central->startScan(filter));
  ASSERT_TRUE(scan->done);
  EXPECT_NE(scan->error, "");
  EXPECT_EQ(central->lastError(), scan->error);
  central->stopScan();

  const std::string id = "AA:BB:CC:DD:EE:FF";
  auto connect = run(central->connect(id, 20s));
  // Nothing real is waited for: moving the shared clock by the full 20 s fires the limit within
  // this call.
  clock.advance(20s);  // the limit ends it where the platform stays silent
  ASSERT_TRUE(connect->done);
  EXPECT_NE(connect->error, "");

  // The lambda captures nothing and takes id by value, so the string lives in the coroutine's own
  // frame and does not depend on the temporary closure.
  auto discover = run([](QtBleCentral& c, std::string id) -> QCoro::Task<void> {
    (void)co_await c.discoverServices(id, 15s);
  }(*central, id));
  EXPECT_EQ(discover->error, "device is not connected");
  Bytes frame{0x80, 0x80, 0xF0, 0xF7};
  auto write = run(central->writeWithoutResponse(id, filter[0], "7772e5db-3868-4112-a1a9-f2669d106bf3", frame));
  EXPECT_EQ(write->error, "device is not connected");
  // Unlike the calls above, disconnecting a device that has no link counts as success, hence the
  // empty error.
  auto disconnect = run(central->disconnect(id, 3s));
  ASSERT_TRUE(disconnect->done);
  EXPECT_EQ(disconnect->error, "");

  EXPECT_EQ(results, 0);
  sub.cancel();
  central.reset();
  // Runs past the longest limit used here, 20 s, after the client is gone: a timer it left armed
  // would now fire into a destroyed object.
  clock.advance(30s);
}

TEST(QtBleCentral, WhatAListenerThrowsOnAPlatformSignalIsReportedNotThrownIntoTheLoop) {
  std::vector<std::string> reports;
  const DetachedErrorReporter previous = setDetachedErrorReporter(
      [&reports](const std::string& what, const std::string& error) { reports.push_back(what + ": " + error); });
  auto sharedClock = std::make_shared<VirtualClock>();
  auto central = std::make_unique<QtBleCentral>(sharedClock);
  Subscription failing =
      central->connectionStates().listen([](const BleConnectionChange&) { throw std::runtime_error("view gone"); });
  auto* controller = qobject_cast<QLowEnergyController*>(QtBleCentralProbe::openLink(*central, "AA:BB:CC:DD:EE:FF"));
  ASSERT_NE(controller, nullptr);
  EXPECT_NO_THROW(Q_EMIT controller->connected());  // as Qt would, from its event loop
  // The reporter is shared by the process and this one refers to the local reports, so the
  // previous one goes back before the test ends.
  setDetachedErrorReporter(previous);
  EXPECT_EQ(reports, (std::vector<std::string>{"Bluetooth event: view gone"}));
}

}  // namespace
}  // namespace zumbralo
