// Stand-ins for what the phone's overflow menu opens and reads of features not built yet:
// the NAM edition's firmware switch and SCENE mode (the firmware update stands with the firmware
// notices' in qor/ui/qor_firmware_seams.h). Each stands under the name the menu calls; the dialog
// is a frame with its title and a "Close" button, keyed so that tests see that it opened.
#pragma once

#include <functional>
#include <optional>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/qor/ui/qor_firmware_seams.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class NamSwitchDialog : public ZumbDialog {
  Q_OBJECT

 public:
  explicit NamSwitchDialog(std::function<void()> close, QWidget* parent = nullptr);
};

}  // namespace zumbralo
