// A device service on the fake pedal, over the paced USB transport (as the app runs it) or the
// bare USB transport, with the means to run tasks on its virtual clock: for soaks and for tests
// outside the device tests' fixture (the Qor wire over the service).
#pragma once

#include <memory>
#include <utility>

#include "tests/device/fake_pedal.h"
#include "tests/support/clock_environment.h"
#include "tests/support/task_outcome.h"
#include "zumbralo/device/device_service.h"
#include "zumbralo/device/paced_usb_transport.h"
#include "zumbralo/device/usb_midi_transport.h"

namespace zumbralo::test_support {

class PedalLinkRig {
 public:
  enum class Link { paced, bare };

  // Not connected yet: `restoreLink` connects.
  explicit PedalLinkRig(Link link = Link::paced, LinkHealthSettings settings = {}) {
    auto usb = std::make_unique<UsbMidiTransport>(sharedClock, pedal.portClient());
    std::unique_ptr<Transport> transport;
    if (link == Link::paced) {
      transport = std::make_unique<PacedTransport>(sharedClock, std::move(usb));
    } else {
      transport = std::move(usb);
    }
    service = std::make_shared<DeviceService>(sharedClock, std::move(transport),
                                              std::make_unique<LinkHealth>(sharedClock, settings));
    service->startListening();
  }
  virtual ~PedalLinkRig() {
    service.reset();
    pedal.stopChatter();  // the pedal stays to the end; its own timer is no leftover
    test_support::runUntilIdle(clock);
  }
  PedalLinkRig(const PedalLinkRig&) = delete;
  PedalLinkRig& operator=(const PedalLinkRig&) = delete;

  template <typename T>
  std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task) {
    return test_support::start(sharedClock, std::move(task));
  }

  // Runs until the task is done or `limit` of virtual time has passed; false: it hung.
  template <typename T>
  bool runFor(const std::shared_ptr<Outcome<T>>& outcome, Millis limit, Millis step = Millis(10)) {
    const Millis until = clock.now() + limit;
    while (!outcome->done && clock.now() < until) clock.advance(step);
    return outcome->done;
  }

  // The pedal answers again and the link is connected and armed, as the app's recovery leaves it.
  bool restoreLink() {
    const bool vanished = !pedal.present();
    pedal.reappear();
    pedal.silent = false;
    const LinkPhase phase = service->health().phase();
    if (!vanished && pedal.midi().isOpen(pedal.deviceId()) && phase != LinkPhase::lost && phase != LinkPhase::idle) {
      return true;
    }
    auto connected = start(service->connect());
    return runFor(connected, std::chrono::minutes(1)) && connected->error.empty();
  }

  std::shared_ptr<VirtualClock> sharedClock = std::make_shared<VirtualClock>();
  VirtualClock& clock = *sharedClock;
  FakePedal pedal{sharedClock};
  std::shared_ptr<DeviceService> service;
};

}  // namespace zumbralo::test_support
