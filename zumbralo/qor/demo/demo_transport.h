// Stand-in for the transport of demo mode until the virtual pedals exist. It behaves as the demo
// transport does towards the device service (connects at once, refuses a malformed frame, offers
// no connection events and cannot reopen ports), but no virtual pedal sits behind it yet: frames
// go nowhere and nothing answers.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/device/transport.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

class DemoTransport final : public Transport {
 public:
  QCoro::Task<void> connect(std::optional<std::string>) override { co_return; }
  QCoro::Task<void> disconnect() override { co_return; }
  // The frame is checked as the BLE link would carry it, so a malformed one fails here too.
  QCoro::Task<void> sendFrame(std::string frame) override {
    (void)BleFraming::toWire(frame);
    co_return;
  }
  Broadcast<Bytes>& rawPackets() override { return packets_; }
  Broadcast<bool>* connectionEvents() override { return nullptr; }

 private:
  Broadcast<Bytes> packets_;
};

// The demo transport over the chosen virtual pedal; `ref` is the building provider's, so that
// the choice of pedal, once there is one, rebuilds the device service.
inline std::unique_ptr<Transport> createDemoTransport(Ref&) { return std::make_unique<DemoTransport>(); }

}  // namespace zumbralo
