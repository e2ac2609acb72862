/*
 * Gives long operations a liveness token tied to the container, access to loaded assets, error
 * texts and a common path for live edits. submitEdit binds a frame to the current device service,
 * passes it to the coalescer under its key and turns the outcome into a bool and, on failure, a
 * status text.
 */
#include "zumbralo/state/operation_support.h"

#include <optional>
#include <utility>

#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/preset_state.h"

namespace zumbralo {
namespace {

// Expired when the container disposes of its providers.
const Provider<std::shared_ptr<Liveness>> containerLifeProvider("containerLifeProvider", [](Ref& ref) {
  auto life = std::make_shared<Liveness>();
  ref.onDispose([life] { life->expire(); });
  return life;
});

QCoro::Task<void> sendFrameTask(std::shared_ptr<DeviceService> service, std::string frame) {
  co_await service->sendFrame(std::move(frame));
}

}  // namespace

// Tokens come from one shared Liveness, so disposing of the container expires them together.
LiveToken containerAlive(ProviderContainer& container) { return container.read(containerLifeProvider)->token(); }

std::shared_ptr<const DataAssets> loadedDataAssets(ProviderContainer& container) {
  const AsyncValue<std::shared_ptr<const DataAssets>> assets = container.read(dataAssetsProvider);
  // An error is tested first, so a failed load gives null whatever value stands beside it.
  if (assets.hasError() || !assets.value()) return nullptr;
  return *assets.value();
}

std::string errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

QCoro::Task<bool> submitEdit(ProviderContainer& container, EditKey key, std::string frame) {
  const LiveToken alive = containerAlive(container);
  const std::shared_ptr<EditCoalescer> coalescer = container.read(editCoalescerProvider);
  // The link of this moment, even when it is rebuilt before the coalescer sends.
  EditCoalescer::Send send = [service = container.read(deviceServiceProvider), frame = std::move(frame)] {
    return sendFrameTask(service, frame);
  };
  std::optional<std::string> failure;
  bool sent = false;
  try {
    sent = co_await coalescer->submit(std::move(key), std::move(send));
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  // The status lives in the container, so it is written only while that still stands.
  if (failure && alive) {
    container.set(presetLoadStatusProvider, std::optional<std::string>("edit failed: " + *failure));
  }
  // A superseded edit gives false without a status, as it has no failure to show.
  co_return sent && !failure;
}

}  // namespace zumbralo
