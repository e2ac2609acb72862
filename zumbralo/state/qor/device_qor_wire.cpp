/*
 * Joins the custom firmware's app messages to the device service. Inbound messages pass through
 * decodeInbound, and those that yield bytes are handed to the listeners of `messages_`; outbound
 * frames leave through sendWithdrawable with the wire's work context. The coroutines that call the
 * service hold their own reference to it, so they can finish after the wire has gone.
 */
#include "zumbralo/state/qor/device_qor_wire.h"

#include <utility>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/state/connection_state.h"

namespace zumbralo {

std::optional<Bytes> decodeInbound(const InboundMessage& message) {
  switch (message.kind()) {
    case InboundMessage::Kind::ack: return Bytes{0x14, 0x08, 0x00};
    case InboundMessage::Kind::dataFrame:
      // The cast relies on the kind: a message of this kind must be a DataFrame.
      return QorProtocol::appMessageOfFrame(static_cast<const DataFrame&>(message).hex);
    case InboundMessage::Kind::presetModified:
    case InboundMessage::Kind::presetSaved:
    case InboundMessage::Kind::terminator:
    case InboundMessage::Kind::malformedFrame: return std::nullopt;
  }
  return std::nullopt;
}

DeviceQorWire::DeviceQorWire(std::shared_ptr<DeviceService> service, WorkContext context)
    : service_(std::move(service)), context_(context) {
  inbound_ = service_->inbound().listen([this](const InboundMessagePtr& message) {
    if (!message) return;
    if (std::optional<Bytes> decoded = decodeInbound(*message)) messages_.add(*decoded);
  });
}

// The listener captures `this`, so it has to be cancelled before the members go.
DeviceQorWire::~DeviceQorWire() { inbound_.cancel(); }

QCoro::Task<void> DeviceQorWire::sendFrame(std::string frame) {
  return sendWithdrawable(std::move(frame), LinkHoldTicket());
}

QCoro::Task<void> DeviceQorWire::sendWithdrawable(std::string frame, LinkHoldTicket ticket) {
  // The service is held for the send, should the wire go while the frame waits.
  const std::shared_ptr<DeviceService> service = service_;
  co_await service->sendFrame(std::move(frame), context_, std::move(ticket));
}

QCoro::Task<void> DeviceQorWire::whenRepliesSettled(std::string frame) {
  const std::shared_ptr<DeviceService> service = service_;
  (void)co_await service->whenRepliesSettled(std::move(frame));
}

bool DeviceQorWire::replyAnswers(const std::string& frame) const {
  // Needs an exact match of the frame text; a reply that could not be placed answers no frame.
  const std::optional<std::string>& answers = service_->replyPlaced().answers;
  return answers && *answers == frame;
}

std::shared_ptr<DeviceQorWire> DeviceQorWire::essential() const {
  // The new wire has its own subscription and its own `messages`, so listeners of this wire are
  // not carried over.
  return std::make_shared<DeviceQorWire>(service_, context_.essential());
}

QCoro::Task<void> DeviceQorWire::runExclusive(std::function<QCoro::Task<void>()> section) {
  const std::shared_ptr<DeviceService> service = service_;
  co_await service->runExclusive(std::move(section));
}

const Provider<std::shared_ptr<QorWire>> qorWireProvider("qorWireProvider", [](Ref& ref) -> std::shared_ptr<QorWire> {
  // Watched, not read, so a new device service leads to a new wire.
  return std::make_shared<DeviceQorWire>(ref.watch(deviceServiceProvider));
});

}  // namespace zumbralo
