// The custom firmware's wire over the device service: inbound data frames become app messages,
// frames go out through the service (and so through link health), and an exclusive section holds
// the service's IO gate. The controller of the connected pedal owns the wire; the service belongs
// to the state container.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zumbralo/device/device_service.h"
#include "zumbralo/device/inbound_message.h"
#include "zumbralo/protocol/bytes.h"
#include "zumbralo/qor/qor_wire.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/runtime/work_context.h"

namespace zumbralo {

// The app message of one classified inbound message: the accepted acknowledgement gives 14 08 00,
// a data frame its app message (a refusal arrives as a data frame and gives its own 14 08 status),
// every other message nothing.
std::optional<Bytes> decodeInbound(const InboundMessage& message);

class DeviceQorWire final : public QorWire {
 public:
  // Every frame is sent with `context`: an essential wire reaches the pedal through a back-off.
  explicit DeviceQorWire(std::shared_ptr<DeviceService> service, WorkContext context = WorkContext());
  ~DeviceQorWire() override;
  DeviceQorWire(const DeviceQorWire&) = delete;
  DeviceQorWire& operator=(const DeviceQorWire&) = delete;

  Broadcast<Bytes>& messages() override { return messages_; }
  // Fails as the service's send fails; a frame that link health holds fails with its back-off error.
  QCoro::Task<void> sendFrame(std::string frame) override;
  QCoro::Task<void> sendWithdrawable(std::string frame, LinkHoldTicket ticket) override;
  QCoro::Task<void> whenRepliesSettled(std::string frame) override;
  // The service places every acknowledgement and every reply of a read by the frames whose
  // replies are still owed.
  bool replyAnswers(const std::string& frame) const override;
  bool isMock() const override { return false; }

  DeviceService& service() const { return *service_; }
  // A wire over the same service whose frames count as essential: for the detection's probes,
  // which must get through while link health holds ordinary frames back.
  std::shared_ptr<DeviceQorWire> essential() const;

 protected:
  // Under the service's IO gate with its 180 s hold limit.
  QCoro::Task<void> runExclusive(std::function<QCoro::Task<void>()> section) override;

 private:
  // Kept so that an operation that outlives a rebuild still has its (disposed) service.
  std::shared_ptr<DeviceService> service_;
  WorkContext context_;
  Broadcast<Bytes> messages_;
  Subscription inbound_;
};

// A new DeviceQorWire over the current device service.
extern const Provider<std::shared_ptr<QorWire>> qorWireProvider;

}  // namespace zumbralo
