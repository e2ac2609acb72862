// What the long operations of the preset editor share: whether the state container they work on
// still stands, the data assets once loaded, and the text of an error for the status line.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include <QScopeGuard>

#include "zumbralo/device/edit_coalescer.h"
#include "zumbralo/model/data_assets.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/runtime/task_utils.h"

namespace zumbralo {

// The container owns every provider for the application's life; work that outlives it (the
// application closing, a test that ends mid-operation) must stop at its next wait instead of
// touching freed state:
//   const LiveToken alive = containerAlive(container);
//   auto dump = co_await whileAlive(alive, service->requestStateDump(1s));
// The public operation ends quietly through endsQuietly (task_utils.h).
LiveToken containerAlive(ProviderContainer& container);

// Restores state when the operation ends, however it ends, unless the container is gone by
// then. A scope guard: what `restore` throws is reported, as a destructor must not throw.
//   c.set(presetLoadingProvider, true);
//   const auto lower = restoreOnExit(c, [&c] { c.set(presetLoadingProvider, false); });
template <typename F>
[[nodiscard]] auto restoreOnExit(ProviderContainer& container, F restore) {
  return qScopeGuard([alive = containerAlive(container), restore = std::move(restore)]() mutable {
    if (alive) reportingErrors("restoring the state after an operation", restore);
  });
}

// The data assets when they have loaded; null while they load or after their load failed.
std::shared_ptr<const DataAssets> loadedDataAssets(ProviderContainer& container);

// The text of an error for the status line ("edit failed: " + it).
std::string errorText(const std::exception_ptr& error);

// A live edit's write: `frame` goes to the device service of this moment through the edit
// coalescer under `key`, so that only the newest value of a dragged control travels. Completes
// when the submission ends, true when this frame was sent; a failed send sets the status "edit
// failed: " and the error, a superseded one ends quietly.
QCoro::Task<bool> submitEdit(ProviderContainer& container, EditKey key, std::string frame);

}  // namespace zumbralo
