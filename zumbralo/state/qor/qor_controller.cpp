#include "zumbralo/state/qor/qor_controller.h"

#include <QTime>
#include <memory>
#include <utility>

#include "zumbralo/state/connection_state.h"

namespace zumbralo {

QorState QorController::build(Ref& ref) {
  const std::shared_ptr<DeviceService> service = ref.watch(deviceServiceProvider);
  // The link's own notes go to this log. The service outlives neither this build nor the
  // controller: the callbacks are taken back when the build ends.
  auto note = [this](const std::string& text) { log("link: " + text); };
  service->onLinkLog = note;
  service->onGateLog = note;
  std::weak_ptr<DeviceService> weak = service;
  ref.onDispose([weak] {
    if (const std::shared_ptr<DeviceService> s = weak.lock()) {
      s->onLinkLog = nullptr;
      s->onGateLog = nullptr;
    }
  });
  return QorState{};
}

void QorController::log(const std::string& text) {
  if (!mounted()) return;
  try {
    QorState next = state();
    next.log.push_back(QTime::currentTime().toString("HH:mm:ss").toStdString() + "  " + text);
    if (next.log.size() > logLines) {
      next.log.erase(next.log.begin(), next.log.end() - static_cast<std::ptrdiff_t>(logLines));
    }
    setState(std::move(next));
  } catch (...) {
    // A log line is never worth a failure.
  }
}

QCoro::Task<void> QorController::detect() { co_return; }

QCoro::Task<void> detectQorAfterConnect(ProviderContainer& container) {
  co_await container.notifier(qorControllerProvider).detect();
}

const NotifierProvider<QorController> qorControllerProvider("qorControllerProvider");

}  // namespace zumbralo
