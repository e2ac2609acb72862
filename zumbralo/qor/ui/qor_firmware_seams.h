// Stand-in for what the phone's menu opens of a feature not built yet: the backup dialog, a frame
// with its title and a "Close" button, keyed so that tests see it open.
#pragma once

#include <functional>

#include <QWidget>

#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

// "Backup & restore" and its "Close" button, which runs `close`.
class QorBackupDialog : public ZumbDialog {
  Q_OBJECT

 public:
  explicit QorBackupDialog(std::function<void()> close, QWidget* parent = nullptr);
};

}  // namespace zumbralo
