// Stand-in for what the firmware notices open of a feature not built yet: the firmware update
// dialog. The update banner, the update screen and the phone's menu call it under this name.
// Opening the firmware update forwards to `firmwareUpdateOpenerProvider`, whose stock opener does
// nothing.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/device_model.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

// Opens the firmware update for a family (the one in effect when none is given).
using FirmwareUpdateOpener =
    std::function<QCoro::Task<void>(QWidget* context, ProviderContainer& container, std::optional<DeviceModel> family)>;
extern const StateProvider<FirmwareUpdateOpener> firmwareUpdateOpenerProvider;

QCoro::Task<void> openFirmwareUpdateDialog(QWidget* context, ProviderContainer& container,
                                           std::optional<DeviceModel> family = std::nullopt);

}  // namespace zumbralo
