// What the user sees when the pedal link is lost: the link health's link-lost events and a
// vanished USB port go to the link-loss handling, whose link-lost notice shows "Pedal not
// answering"; a failed Bluetooth connect shows "Bluetooth connection failed". Both offer to
// connect again through the device picker. The main page installs the watchers for its life.
#pragma once

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/device/ble_midi_transport.h"
#include "zumbralo/runtime/broadcast.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class ProviderContainer;

// Reports the vanished USB port to the link-loss handling.
QCoro::Task<void> qorHandleUsbPortLost(ProviderContainer& container);

// Feeds link-lost events to the link-loss handling and shows each dialog when its notice arrives
// (a notice that replaces one whose dialog is open opens no second dialog). When a dialog closes,
// its notice is cleared, whatever became of the page; a Reconnect or Try again opens the device
// picker only while the page is shown and no pedal is connected.
[[nodiscard]] Subscription qorWatchLink(QWidget* context, ProviderContainer& container);

// The dialogs (no closing by a click outside); true for Reconnect or Try again.
QCoro::Task<bool> showQorLinkLostDialog(QWidget* context, LinkLostNotice notice);
QCoro::Task<bool> showQorBleConnectFailedDialog(QWidget* context, BleConnectException failure);

class QorLinkLostDialog : public QWidget {
  Q_OBJECT

 public:
  QorLinkLostDialog(const LinkLostNotice& notice, ZumbDialogRoute<bool> route, QWidget* parent = nullptr);
  // The buttons, for the dialog's footer.
  QWidget* buttons() const { return buttons_; }

 private:
  QWidget* buttons_;
};

class QorBleConnectFailedDialog : public QWidget {
  Q_OBJECT

 public:
  QorBleConnectFailedDialog(const BleConnectException& failure, ZumbDialogRoute<bool> route, QWidget* parent = nullptr);
};

}  // namespace zumbralo
