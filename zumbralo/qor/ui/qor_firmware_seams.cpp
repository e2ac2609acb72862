#include "zumbralo/qor/ui/qor_firmware_seams.h"

namespace zumbralo {
namespace {

QCoro::Task<void> nothing(QWidget*, ProviderContainer&, std::optional<DeviceModel>) { co_return; }

}  // namespace

const StateProvider<FirmwareUpdateOpener> firmwareUpdateOpenerProvider("firmwareUpdateOpenerProvider",
                                                                       FirmwareUpdateOpener(nothing));

QCoro::Task<void> openFirmwareUpdateDialog(QWidget* context, ProviderContainer& container,
                                           std::optional<DeviceModel> family) {
  const FirmwareUpdateOpener open = container.read(firmwareUpdateOpenerProvider);
  co_await open(context, container, family);
}

}  // namespace zumbralo
