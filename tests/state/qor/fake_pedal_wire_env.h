// Qor sessions over the real DeviceQorWire, device service and link health, on the device tests'
// fake pedal (which acknowledges every frame of a write and applies the message when its last
// frame arrives, as it does a chunked upload). For the tests of acknowledged writes under faults
// of the line and back-offs of link health.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/device/pedal_link_rig.h"
#include "zumbralo/qor/qor_session.h"
#include "zumbralo/state/qor/device_qor_wire.h"

namespace zumbralo::testing {

class FakePedalWireEnv : public test_support::PedalLinkRig {
 public:
  explicit FakePedalWireEnv(Link link = Link::paced, LinkHealthSettings settings = {})
      : PedalLinkRig(link, settings), wire(std::make_shared<DeviceQorWire>(service)) {}
  ~FakePedalWireEnv() override { wire.reset(); }

  QorSession session() {
    return QorSession::forLink(wire, sharedClock, QorLinkTiming::usb(),
                               [this](const std::string& line) { log.push_back(line); });
  }

  std::shared_ptr<DeviceQorWire> wire;
  std::vector<std::string> log;
};

}  // namespace zumbralo::testing
