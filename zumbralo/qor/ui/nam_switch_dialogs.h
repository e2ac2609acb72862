// The views of a switch between the normal and the NAM edition of the Cinder Vane's custom
// firmware: "Switch firmware", which tells what to do after coming to the NAM edition and how to
// go back, with buttons for each step.
#pragma once

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class ProviderContainer;

// "Switch firmware" (view key "nam-switch"): the edition of the connected pedal, the steps after
// a switch to the NAM edition and back, and "Close". Follows the pedal's info.
class NamSwitchDialog : public QWidget {
  Q_OBJECT

 public:
  NamSwitchDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, QWidget* parent = nullptr);

 private:
  void refresh();

  ProviderContainer& container_;
  ZumbDialogRoute<bool> route_;
  KitText* edition_;
};

// Shows "Switch firmware" (560 wide) until it is closed.
QCoro::Task<void> showNamSwitchDialog(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
