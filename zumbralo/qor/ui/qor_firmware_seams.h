// Stand-ins for what the firmware notices open of features not built yet: the firmware update
// dialog and the backup dialog. The update banner, the update screen and the phone's menu call
// them under these names. Opening the firmware update forwards to `firmwareUpdateOpenerProvider`,
// whose stock opener does nothing; the backup dialog is a frame with its title and a "Close"
// button, keyed so that tests see it open.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/device_model.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

// Opens the firmware update for a family (the one in effect when none is given).
using FirmwareUpdateOpener =
    std::function<QCoro::Task<void>(QWidget* context, ProviderContainer& container, std::optional<DeviceModel> family)>;
extern const StateProvider<FirmwareUpdateOpener> firmwareUpdateOpenerProvider;

QCoro::Task<void> openFirmwareUpdateDialog(QWidget* context, ProviderContainer& container,
                                           std::optional<DeviceModel> family = std::nullopt);

// "Backup & restore" and its "Close" button, which runs `close`.
class QorBackupDialog : public ZumbDialog {
  Q_OBJECT

 public:
  explicit QorBackupDialog(std::function<void()> close, QWidget* parent = nullptr);
};

}  // namespace zumbralo
