// The transport of demo mode: the device service and everything above it run unchanged while no
// hardware is attached. Behind it sit the simulated stock pedal, which answers the stock preset,
// name, global-settings and edit frames, and the virtual Qor pedal of the chosen firmware, which
// answers every other frame. Answers come back on the raw packet stream as the link's inbound
// side expects them (packets from F0). Once the stock pedal is built, the transport wires the two
// simulations together: abilities, seeds and the hooks each calls of the other.
//
// It holds its pedal and its stock pedal for as long as it lives, so that a device service that
// is disposed late still reaches nothing freed; the demo-mode providers own and close the pedal.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zumbralo/device/transport.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/demo/demo_preset_engine.h"
#include "zumbralo/qor/demo/mock_qor_pedal.h"
#include "zumbralo/runtime/completer.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// The stock pedal as it is being built: completes once, with the engine or the error that ended
// its build.
using DemoEngineFuture = Completer<std::shared_ptr<DemoPresetEngine>>;

class DemoTransport final : public Transport {
 public:
  // The delay of every answer of the stock pedal.
  static constexpr Millis replyDelay{6};

  DemoTransport(std::shared_ptr<Clock> clock, std::shared_ptr<MockQorPedal> pedal, DemoEngineFuture engine);
  ~DemoTransport() override;
  DemoTransport(const DemoTransport&) = delete;
  DemoTransport& operator=(const DemoTransport&) = delete;

  // Live from construction: a connect adds nothing.
  QCoro::Task<void> connect(std::optional<std::string>) override { co_return; }
  // Stops routing and emitting for good; answers still on their way are dropped.
  QCoro::Task<void> disconnect() override;
  // Routes the frame to the stock pedal or the virtual pedal; completes once it is handed over.
  // A text that is not hex fails as the BLE framing fails; after a disconnect nothing happens.
  QCoro::Task<void> sendFrame(std::string frame) override;
  Broadcast<Bytes>& rawPackets() override;
  Broadcast<bool>* connectionEvents() override { return nullptr; }

  const std::shared_ptr<MockQorPedal>& pedal() const;

  // The message that a frame carries whole in one chunk; none for a multi-chunk or malformed
  // frame. The checksum is not checked.
  static std::optional<Bytes> singleMessage(std::string_view hex);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// The demo transport over the chosen virtual pedal and the stock pedal being built; `ref` is the
// device service's, so that another choice of pedal (or a new stock pedal) rebuilds the service.
// The stock pedal's build ending rebuilds nothing.
std::unique_ptr<Transport> createDemoTransport(Ref& ref);

}  // namespace zumbralo
