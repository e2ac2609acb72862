// The about dialog of the custom firmware's toolbar and the phone menu: what the program is, its
// credits and disclaimer, what the controller knows of the firmware, the link diagnostics, the
// choice of a virtual pedal, the controller's log and Re-probe. It follows the Qor state, the demo
// choice and the log while it is open.
#pragma once

#include <functional>

#include <QCoroTask>

#include "zumbralo/qor/demo/qor_mock_variant.h"
#include "zumbralo/ui/qor/qor_view_parts.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class QorAboutDialog : public ZumbDialog {
  Q_OBJECT

 public:
  QorAboutDialog(ProviderContainer& container, std::function<void()> close, QWidget* parent = nullptr);

  // Chooses the virtual pedal; the dialog stays open and follows the new demo.
  static QorMockVariant startDemo(ProviderContainer& container, QorMockVariant variant);

 private:
  void rebuildFirmware();
  void rebuildCredits();
  void rebuildDemo();
  void rebuildLog();
  void rebuildButtons();
  // The scrolling part's height: at most 0.6 of the window's, and no more than the window leaves
  // beside the rest of the dialog, so that Re-probe and Close stay in view.
  int scrollCap() const;

  ProviderContainer& container_;
  std::function<void()> close_;
  SwapHost credits_;
  SwapHost firmware_;
  SwapHost demo_;
  SwapHost log_;
  SwapHost buttons_;
  QWidget* scroll_ = nullptr;
};

QCoro::Task<void> openQorAboutDialog(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
