// Stand-ins for what the phone's overflow menu opens and reads of features not built yet: the
// custom firmware's slots, demo and about dialogs, the backup dialog, the NAM edition's firmware
// switch and SCENE mode (the firmware update and the backup dialog stand with the firmware
// notices' in qor/ui/qor_firmware_seams.h). Each stands under the name the menu calls. The dialogs
// are frames with their title and a "Close" button, keyed so that tests see which one opened.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/protocol/qor_protocol.h"
#include "zumbralo/qor/ui/qor_firmware_seams.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/theme/app_theme.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

// A dialog frame that holds only its title and a "Close" button, which runs `close`.
class SeamDialog : public ZumbDialog {
  Q_OBJECT

 public:
  SeamDialog(const char* key, const QString& title, std::function<void()> close, QWidget* parent = nullptr);
};

class QorSlotsDialog : public SeamDialog {
  Q_OBJECT

 public:
  QorSlotsDialog(std::vector<QorKind> kinds, std::function<void()> close, QWidget* parent = nullptr);
  const std::vector<QorKind>& kinds() const { return kinds_; }

 private:
  std::vector<QorKind> kinds_;
};

class QorDemoDialog : public SeamDialog {
  Q_OBJECT

 public:
  explicit QorDemoDialog(std::function<void()> close, QWidget* parent = nullptr);
};

class QorAboutDialog : public SeamDialog {
  Q_OBJECT

 public:
  explicit QorAboutDialog(std::function<void()> close, QWidget* parent = nullptr);
};

class NamSwitchDialog : public SeamDialog {
  Q_OBJECT

 public:
  explicit NamSwitchDialog(std::function<void()> close, QWidget* parent = nullptr);
};

}  // namespace zumbralo
