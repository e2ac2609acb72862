// The two one-time notices before writes to the pedal: the risk notice before the first write of
// custom-firmware state, and the Bluetooth upload notice before an IR or model upload over
// Bluetooth. Each answers true when the caller may go on, false when the user declined (the
// caller then stops without a message). While a notice's dialog is open, every further caller
// gets the same pending answer instead of a second dialog.
#pragma once

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/ui/kit/image_blur.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class ProviderContainer;
class ZumbToggle;

// True at once once the notice was accepted (stored under "qor_risk_notice_ack"); else shows
// "Before you write to the pedal" and stores the acceptance of "I understand".
QCoro::Task<bool> ensureQorRiskAcknowledged(QWidget* context, ProviderContainer& container);

// The risk notice's text panel: a recessed well with the three lines of the notice (also in the
// About dialog).
class QorRiskNotice : public QWidget {
  Q_OBJECT

 public:
  static constexpr double radius = 10;
  explicit QorRiskNotice(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  BlurCache blur_;
};

// The Bluetooth upload notice applies: no virtual pedal, a Bluetooth link, and the advice not
// switched off.
bool qorBleUploadNoticeDue(ProviderContainer& container);

// True at once when the notice is not due; else shows the Bluetooth upload dialog: Continue goes
// on (and with "Don't show again" on, switches the advice off for good), Cancel stops.
QCoro::Task<bool> ensureBleUploadAcknowledged(QWidget* context, ProviderContainer& container);

struct BleUploadAnswer {
  bool dontShow = false;
  bool ok = false;
};

// The Bluetooth upload dialog's page.
class BleUploadDialog : public QWidget {
  Q_OBJECT

 public:
  explicit BleUploadDialog(ZumbDialogRoute<BleUploadAnswer> route, QWidget* parent = nullptr);
  bool dontShow() const { return dontShow_; }
  void setDontShow(bool on);

 private:
  ZumbDialogRoute<BleUploadAnswer> route_;
  ZumbToggle* toggle_;
  bool dontShow_ = false;
};

}  // namespace zumbralo
