// The device card of the settings dialog: the factory reset with its confirmation (and, for
// pedals that ask on their own screen, the dialog that sends the user there), and the choice of
// the pedal model the application assumes when it cannot tell. The rows keep nothing: the reset
// is the preset editor's operation, the choice lives in the link's providers and the connection
// preferences.
#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include "zumbralo/model/device_model.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {

class KitText;
class ZumbButton;

// Why the user's pedal model is not used: the firmware announced another (`byFirmware`), or a
// device was recognised by its own name.
std::string deviceModelIgnoredNote(const std::string& name, bool byFirmware);

// The model's member name ("cinderVane"), which names it while the data assets load.
QString deviceModelMemberName(DeviceModel model);

class SettingsDeviceRows : public QWidget {
  Q_OBJECT

 public:
  explicit SettingsDeviceRows(ProviderContainer& container, QWidget* parent = nullptr);
};

// Shown after a reset that the pedal confirms on its screen; follows the link while open.
class FactoryResetLookAtPedalDialog : public QWidget {
  Q_OBJECT

 public:
  FactoryResetLookAtPedalDialog(ProviderContainer& container, std::function<void()> onOk, QWidget* parent = nullptr);

 private:
  KitText* first_;
  KitText* second_;
};

class DeviceModelSelector : public QWidget {
  Q_OBJECT

 public:
  explicit DeviceModelSelector(ProviderContainer& container, QWidget* parent = nullptr);

 private:
  ZumbSegmentedParams<DeviceModel> segmentsFor(DeviceModel selected) const;
  void refresh();

  ProviderContainer& container_;
  std::function<void(DeviceModel)> choose_;
  KitText* state_;
  ZumbSegmented<DeviceModel>* segments_;
  QWidget* noteGap_;
  KitText* note_;
};

}  // namespace zumbralo
