// The controller's preset order: the write through the runner, judged by reading the order back,
// and the read the editor resets to the factory order with.
#include <memory>
#include <utility>

#include "zumbralo/qor/qor_preset_order.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/state/qor/qor_preset_order_state.h"

namespace zumbralo {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kPresetOrderCap = 0x10000;

bool hasPresetOrder(const std::optional<QorInfo>& info) { return info && (info->caps & kPresetOrderCap) != 0; }

std::string refusalText(const QorWriteResult& written) {
  switch (written.status == QorWriteStatus::nak ? written.nakCode.value_or(-1) : -1) {
    case 2: return "the pedal refused the order (bad data)";
    case 3: return "the pedal is busy (a save or factory reset screen is open, or it is writing to flash): try again";
    case 4: return "the order on the pedal changed meanwhile: re-read and try again";
    case 5: return "the pedal could not save the new order to flash: try again";
    default: return "no answer from the pedal";
  }
}

// The write has a session of its own: a flash write takes the pedal a while to acknowledge, and a
// frame is sent at most three times.
QCoro::Task<QorWriteResult> writeOrder(std::shared_ptr<QorWire> wire, std::shared_ptr<Clock> clock,
                                       QorLinkTiming timing, QorSessionLog log, int token, std::vector<int> target) {
  QorSessionOptions sessionOptions;
  sessionOptions.retries = 3;
  QorOpsOptions options;
  options.log = log;
  options.timing = timing;
  QorOps ops(QorSession(wire, clock, 5000ms, log, sessionOptions), clock, std::move(options));
  co_return co_await ops.writePresetOrder(token, std::move(target));
}

struct OrderWrite {
  std::shared_ptr<QorWire> wire;
  std::shared_ptr<Clock> clock;
  QorLinkTiming timing;
  QorSessionLog log;
  std::vector<int> order;
  // Set once the pedal reads back the order it was asked for.
  std::shared_ptr<bool> confirmed;
};

QCoro::Task<QorOpResult> presetOrderOp(QorOps& ops, QorCapabilities caps, OrderWrite write) {
  if (!hasPresetOrder(caps.info)) {
    co_return QorOpResult{false, "this firmware cannot reorder presets (Qor 1.0 needed)", std::nullopt,
                          QorOpCode::notOnFirmware};
  }
  const std::optional<QorPresetOrder> current = co_await ops.readPresetOrder();
  if (!current) co_return QorOpResult{false, "no answer from the pedal (12 37)", std::nullopt, QorOpCode::noAnswer};
  // The editor's order is relative to what the app shows, which is the pedal's current order.
  const std::vector<int> target = qorOrderApply(current->order, std::span<const int>(write.order));
  const QorWriteResult written =
      co_await writeOrder(write.wire, write.clock, write.timing, write.log, current->token(), target);
  // A write whose acknowledgement was lost may still have been kept: the read-back decides.
  const std::optional<QorPresetOrder> after = co_await ops.readPresetOrder();
  if (after && after->order == target) {
    *write.confirmed = true;
    co_return QorOpResult{true, "Preset order saved on the pedal", std::nullopt, QorOpCode::done};
  }
  if (written.ok()) {
    co_return QorOpResult{false, "the pedal did not keep the new order", std::nullopt, QorOpCode::failed};
  }
  co_return QorOpResult{false, refusalText(written), std::nullopt, QorOpCode::failed};
}

}  // namespace

QCoro::Task<QorOpResult> QorController::writePresetOrder(std::vector<int> order) {
  if (!qorOrderIsPermutation(order)) {
    co_return QorOpResult{false, "not a valid order", std::nullopt, QorOpCode::failed};
  }
  const Run started = currentRun();
  OrderWrite write{wire(), clock_, linkTiming(), logger(), order, std::make_shared<bool>(false)};
  const std::shared_ptr<bool> confirmed = write.confirmed;
  QorOp op = [write = std::move(write)](QorOps& ops, QorCapabilities caps) {
    return presetOrderOp(ops, std::move(caps), write);
  };
  QorOpResult result = co_await run("Preset order", std::move(op), std::nullopt);
  // Over a wire replaced meanwhile the names and the current preset are another pedal's.
  if (*confirmed && started.life && stands(started)) qorApplyPresetOrder(container(), order);
  co_return result;
}

QCoro::Task<std::optional<QorPresetOrder>> QorController::readPresetOrder() {
  if (!hasPresetOrder(state().caps ? state().caps->info : std::nullopt) || state().busy) co_return std::nullopt;
  const Run started = currentRun();
  std::optional<QorPresetOrder> read;
  std::function<QCoro::Task<void>(QorOps&)> body = [&read](QorOps& ops) -> QCoro::Task<void> {
    read = co_await ops.readPresetOrder();
  };
  try {
    co_await pausedExchange(wire(), std::move(body));
  } catch (...) {
    co_return std::nullopt;
  }
  if (!stands(started)) co_return std::nullopt;
  co_return read;
}

}  // namespace zumbralo
