// The user's own choice of a pedal: the device picker and the connect that follows it.
//   detach(pickAndConnect(this, container), "connecting");
// The picker lists what a scan of the current transport kind finds (USB MIDI devices, or 3 s of
// Bluetooth LE MIDI advertisements), lets the user switch the kind, and closes with the picked
// entry's name and, over Bluetooth, the scanned identifier, so that the connect takes that very
// device and not another of the same name. A scan that ends after its dialog closed, or after a
// newer scan began, changes nothing. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "zumbralo/device/transport_factory.h"
#include "zumbralo/model/transport_kind.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;
class ZumbButton;
template <typename T>
class ZumbSegmented;

// One entry of the list.
struct DevRow {
  std::string name;  // may be empty
  std::string subtitle;
  bool enabled = false;
  bool isUsb = false;
  // The scanned Bluetooth device; none for USB.
  std::optional<std::string> id;

  bool operator==(const DevRow&) const = default;
};

// What the picker closes with.
struct PickedDevice {
  std::string name;
  std::optional<std::string> id;

  bool operator==(const PickedDevice&) const = default;
};

// The list's entries for what a scan found: USB devices in the order given, usable only with
// inputs and outputs; BLE devices usable only with a name.
std::vector<DevRow> usbDeviceRows(const std::vector<UsbMidiDevice>& devices);
std::vector<DevRow> bleDeviceRows(const std::vector<ScannedBle>& devices);

// One entry: the kind's icon, the name ("(unnamed)" when empty) over the subtitle. A disabled
// entry is drawn half transparent and ignores presses.
class DeviceRow : public QWidget {
  Q_OBJECT

 public:
  DeviceRow(DevRow row, std::function<void()> onPick, QWidget* parent = nullptr);
  const DevRow& row() const { return row_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  DevRow row_;
  std::function<void()> onPick_;
};

// The picker's frame: title, kind switch, the body in a box 300 high, "Rescan" and "Cancel".
class DeviceDialogShell : public QWidget {
  Q_OBJECT

 public:
  static constexpr int bodyHeight = 300;

  explicit DeviceDialogShell(std::function<void()> onCancel, QWidget* parent = nullptr);

  // `onRescan` none: a scan runs and "Rescan" is disabled.
  void set(QWidget* body, TransportKind kind, std::function<void(TransportKind)> onKind,
           std::function<void()> onRescan);
  QWidget* body() const { return body_; }

 private:
  ZumbSegmented<TransportKind>* kinds_;
  QWidget* box_;
  QWidget* body_ = nullptr;
  ZumbButton* rescan_;
};

class DeviceDialog : public QWidget {
  Q_OBJECT

 public:
  DeviceDialog(ProviderContainer& container, ZumbDialogRoute<PickedDevice> route, QWidget* parent = nullptr);

  // None while a scan runs.
  const std::optional<std::vector<DevRow>>& entries() const { return entries_; }
  const std::optional<QString>& error() const { return error_; }
  void scan();
  void changeKind(TransportKind kind);

 private:
  // Lists the devices of the current kind; the outcome lands only in the scan's own dialog and only
  // while that scan is the newest.
  static QCoro::Task<void> scanWork(ProviderContainer& container, QPointer<DeviceDialog> dialog, int generation);
  void render();
  QWidget* makeBody();

  ProviderContainer& container_;
  ZumbDialogRoute<PickedDevice> route_;
  DeviceDialogShell* shell_;
  std::optional<std::vector<DevRow>> entries_;
  std::optional<QString> error_;
  int generation_ = 0;
};

// Stops a running auto-connect first (and then ends when the calling view has gone or a pedal is
// connected by now), shows the picker and connects to the picked device, which the connect
// stores as the auto-connect profile. Failures of the connect are the connect's to report.
QCoro::Task<void> pickAndConnect(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
