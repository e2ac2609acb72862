// The environment of the device service tests: a virtual clock, the fake pedal, and a device
// service connected to it over the paced USB transport (as the app runs it) or over the bare
// USB transport (no pacing, as over BLE), with what the service logs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/device/fake_pedal.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/device/paced_usb_transport.h"
#include "zumbralo/device/usb_midi_transport.h"
#include "zumbralo/protocol/sysex_frames.h"

namespace zumbralo::device_test {

using namespace std::chrono_literals;

using test_support::Outcome;
using test_support::runUntilIdle;

enum class Link { paced, bare };

class DeviceServiceFixture : public ::testing::Test {
 protected:
  ~DeviceServiceFixture() override {
    service.reset();
    pedal.stopChatter();  // the pedal stays to the end; its own timer is no leftover
    runUntilIdle(clock);
  }

  // Builds the service on the pedal, starts its listener and connects, all at time 0.
  void open(Link link = Link::paced, LinkHealthSettings settings = {}) {
    auto usb = std::make_unique<UsbMidiTransport>(sharedClock, pedal.portClient());
    std::unique_ptr<Transport> transport;
    if (link == Link::paced) {
      transport = std::make_unique<PacedTransport>(sharedClock, std::move(usb));
    } else {
      transport = std::move(usb);
    }
    auto health = std::make_unique<LinkHealth>(sharedClock, settings);
    service = std::make_unique<DeviceService>(sharedClock, std::move(transport), std::move(health));
    linkLogSub = service->linkLog().listen([this](const std::string& text) { linkLog.push_back(text); });
    gateLogSub = service->gateLog().listen([this](const std::string& text) { gateLog.push_back(text); });
    service->startListening();
    auto connected = start(service->connect());
    clock.flush();
    ASSERT_TRUE(connected->done);
    ASSERT_EQ(connected->error, "");
  }

  template <typename T>
  std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    return test_support::start(sharedClock, std::move(task));
  }

  void advanceTo(Millis at) { clock.advance(at - clock.now()); }

  // A fire-and-forget write as live edits send it.
  std::shared_ptr<Outcome<void>> send(const std::string& frame) { return start(service->sendFrame(frame)); }

  // Three writes that the silent pedal leaves unanswered: link health backs off once its
  // minimum silence has passed, at 300 ms over the bare link; the paced link spaces the writes
  // by its reply wait, so there the third one starts the back-off at 500 ms.
  void enterBackoff(Millis after = 300ms) {
    pedal.silent = true;
    for (int i = 0; i < 3; ++i) send(write(i));
    advanceTo(clock.now() + after);
    ASSERT_EQ(service->health().phase(), LinkPhase::backoff);
  }

  static std::string write(int value) { return buildParameterWriteFrame(3, 12, value); }

  // The pedal's message as a frame text, upper case.
  static std::string frameOf(const Bytes& message) { return QorProtocol::frames(message).front(); }

  std::vector<LinkTrafficEntry> trafficOf(const std::string& kind) const {
    std::vector<LinkTrafficEntry> found;
    for (const auto& e : service->traffic().entries()) {
      if (e.kind == kind) found.push_back(e);
    }
    return found;
  }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  FakePedal pedal{sharedClock};
  std::unique_ptr<DeviceService> service;
  std::vector<std::string> linkLog;
  std::vector<std::string> gateLog;
  Subscription linkLogSub;
  Subscription gateLogSub;
};

}  // namespace zumbralo::device_test
