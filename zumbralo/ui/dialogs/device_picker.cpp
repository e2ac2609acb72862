/*
 * Scans for pedals, shows what was found and connects to the one the user picks. pickAndConnect
 * opens a DeviceDialog, whose scan() clears the last result, draws the waiting state and starts
 * scanWork; that stores the entries or the error and calls render(), which builds a new body and
 * hands it to the shell. A row closes the dialog with its device, and pickAndConnect then connects
 * to it. The transport kind lives in the container and is read anew by each scan and each render,
 * while a generation number decides which scan may still report.
 */
#include "zumbralo/ui/dialogs/device_picker.h"

#include <utility>

#include <QMouseEvent>
#include <QPainter>

#include "zumbralo/runtime/clock_provider.h"
#include "zumbralo/runtime/settled.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/connection_ops.h"
#include "zumbralo/state/connection_state.h"
#include "zumbralo/state/operation_support.h"
#include "zumbralo/ui/kit/click_press.h"
#include "zumbralo/ui/kit/dialog_buttons.h"
#include "zumbralo/ui/kit/dialog_scroll_column.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/single_child.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"
#include "zumbralo/ui/kit/zumb_pieces.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {
namespace {

// Shared by DeviceRow's constructor, which keeps room for the icon, and its paintEvent, which
// draws it there; the two must agree.
constexpr double kIconSize = 22;
constexpr double kIconGap = 14;
constexpr QMarginsF kRowPadding{8, 10, 8, 10};

// Puts the view into a host that fills the body, where it keeps its own size in the middle instead
// of being stretched.
QWidget* centred(QWidget* view) {
  auto* host = new QWidget;
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view, 0, Qt::AlignCenter);
  return host;
}

KitText* centredText(const char* key, const QString& text) {
  auto* view =
      new KitText({.spans = {{text}}, .font = kitLabelFont(14, 400), .ink = inkMutedOf, .align = Qt::AlignHCenter});
  view->setObjectName(key);
  return view;
}

}  // namespace

// ---- rows ----

std::vector<DevRow> usbDeviceRows(const std::vector<UsbMidiDevice>& devices) {
  std::vector<DevRow> rows;
  for (const UsbMidiDevice& d : devices) {
    // A device with one direction is still listed, so that the user sees it was found, but
    // disabled: outputs without inputs give "output only".
    const char* subtitle = d.hasInputs && d.hasOutputs ? "USB MIDI · in + out" : !d.hasInputs ? "output only" : "input only";
    rows.push_back(
        {.name = d.name, .subtitle = subtitle, .enabled = d.hasInputs && d.hasOutputs, .isUsb = true, .id = {}});
  }
  return rows;
}

std::vector<DevRow> bleDeviceRows(const std::vector<ScannedBle>& devices) {
  std::vector<DevRow> rows;
  for (const ScannedBle& d : devices) {
    // The subtitle shows the identifier, which tells two devices of the same name apart. A
    // nameless device stays in the list but cannot be picked.
    rows.push_back({.name = d.name,
                    .subtitle = d.id + "   rssi " + std::to_string(d.rssi),
                    .enabled = !d.name.empty(),
                    .isUsb = false,
                    .id = d.id});
  }
  return rows;
}

DeviceRow::DeviceRow(DevRow row, std::function<void()> onPick, QWidget* parent)
    : QWidget(parent), row_(std::move(row)), onPick_(row_.enabled ? std::move(onPick) : std::function<void()>()) {
  // The callback was dropped above for a disabled row, and the mouse handlers test nothing else.
  // The initializer reads row_, which is declared before onPick_ and so already filled, not the
  // parameter that was moved from.
  setCursor(Qt::PointingHandCursor);
  setGroupOpacity(this, row_.enabled ? 1.0 : 0.5);
  QVBoxLayout* column = bareColumn(this);
  // The icon is painted and not a child widget, so the left margin leaves room for it: 8 + 22 + 14
  // = 44.
  column->setContentsMargins(kRowPadding.left() + kIconSize + kIconGap, kRowPadding.top(), kRowPadding.right(),
                             kRowPadding.bottom());
  // The placeholder is for display only; row() still returns the empty name.
  const QString name = row_.name.empty() ? QString("(unnamed)") : QString::fromStdString(row_.name);
  column->addWidget(new KitText({.spans = {{name}}, .font = kitFont(16, 500), .maxLines = 1}));
  column->addSpacing(2);
  column->addWidget(new KitText({.spans = {{QString::fromStdString(row_.subtitle)}},
                                 .font = kitLabelFont(12, 400),
                                 .ink = inkMutedOf,
                                 .maxLines = 1}));
}

void DeviceRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The icon is drawn by hand, so the row's opacity has to be applied to this painter too.
  p.setOpacity(groupOpacity(this));
  const QPixmap icon = symbolIcon(row_.isUsb ? "usb" : "bluetooth", inkMutedOf(appTheme(this)), kIconSize,
                                  unitPixelRatio(this));
  p.drawPixmap(QPointF(kRowPadding.left(), (height() - kIconSize) / 2), icon);
}

void DeviceRow::mousePressEvent(QMouseEvent* event) { takeClickPress(event, static_cast<bool>(onPick_)); }

void DeviceRow::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Qt sends the release to the widget that was pressed even if the pointer has left it, so the
  // position is checked: dragging off the row cancels the pick.
  if (onPick_ && rect().contains(event->position().toPoint())) {
    // Called through a copy, because the pick closes the dialog and may destroy this row, and
    // onPick_ with it, during the call.
    const auto pick = onPick_;
    pick();
  }
}

// ---- the frame ----

DeviceDialogShell::DeviceDialogShell(std::function<void()> onCancel, QWidget* parent) : QWidget(parent) {
  setObjectName("device-dialog");
  QVBoxLayout* column = bareColumn(this);
  column->addWidget(dialogTitle("device-dialog-title", "Select a device"));
  column->addSpacing(14);
  // Created empty; the segments and the action of "Rescan" arrive with set(), which has to run
  // before the frame is of use.
  kinds_ = new ZumbSegmented<TransportKind>({});
  kinds_->setObjectName("device-dialog-kind");
  column->addWidget(kinds_);
  column->addSpacing(12);
  box_ = new QWidget;
  box_->setObjectName("device-dialog-body");
  // A fixed height keeps the dialog the same size while spinner, message and list replace each
  // other.
  box_->setFixedHeight(bodyHeight);
  // Called for the layout it installs: set() adds the body through box_->layout().
  bareColumn(box_);
  column->addWidget(box_);
  column->addSpacing(10);
  rescan_ = dialogButton("device-dialog-rescan", "Rescan", {});
  dialogButtonRow(column, {rescan_, dialogButton("device-dialog-cancel", "Cancel", std::move(onCancel))});
}

void DeviceDialogShell::set(QWidget* body, TransportKind kind, std::function<void(TransportKind)> onKind,
                            std::function<void()> onRescan) {
  // `body` must be a new widget each time and passes to box_. Handing in the current one again
  // would get it deleted below.
  kinds_->set({.value = kind,
               .segments = {{"USB", TransportKind::usb}, {"BLE", TransportKind::ble}},
               .onChanged = std::move(onKind),
               .height = 36,
               .expand = true});
  // Changes only the action and keeps the button's other parameters; an empty action disables it.
  ZumbButton::Params rescan = rescan_->params();
  rescan.onPressed = std::move(onRescan);
  rescan_->setParams(std::move(rescan));
  if (body_) {
    // Out of the dialog at once (nothing finds its rows any more), freed once its events are done.
    body_->hide();
    body_->setParent(nullptr);
    body_->deleteLater();
  }
  body_ = body;
  box_->layout()->addWidget(body_);
  body_->show();
}

// ---- the dialog ----

DeviceDialog::DeviceDialog(ProviderContainer& container, ZumbDialogRoute<PickedDevice> route, QWidget* parent)
    : QWidget(parent), container_(container), route_(std::move(route)) {
  shell_ = new DeviceDialogShell([route = route_] { route.pop(); });
  holdChild(this, shell_);
  // No entries exist yet, so this shows the spinner with "Rescan" disabled until the first scan
  // reports.
  render();
  // The first scan starts once the dialog is on its way in, not while it is being built.
  static_cast<DialogLayer*>(route_.context())->clock()->schedule(Millis(0), [self = QPointer<DeviceDialog>(this)] {
    // The dialog may be closed and gone before the scheduled call runs.
    if (self) self->scan();
  });
}

void DeviceDialog::scan() {
  entries_.reset();
  error_.reset();
  // Marks every earlier scan as outdated. If scan 1 is still running when the user switches the
  // kind, scan 2 raises the number to 2, and scan 1 finds 1 against 2 and drops its result.
  const int generation = ++generation_;
  render();
  // Gets the container and a weak pointer instead of using `this`, as the scan can outlast the
  // dialog.
  detach(scanWork(container_, QPointer<DeviceDialog>(this), generation), "scanning for devices");
}

namespace {

// The devices of the chosen transport, as the dialog lists them.
QCoro::Task<std::vector<DevRow>> deviceRows(ProviderContainer& container) {
  const std::shared_ptr<Clock> clock = container.read(clockProvider);
  if (container.read(transportKindProvider) == TransportKind::usb) {
    co_return usbDeviceRows(co_await enumerateMidiDevices(clock, container.read(midiPortClientProvider)));
  }
  co_return bleDeviceRows(co_await enumerateBleDevices(clock, container.read(bleCentralProvider)));
}

}  // namespace

QCoro::Task<void> DeviceDialog::scanWork(ProviderContainer& container, QPointer<DeviceDialog> dialog, int generation) {
  // settled turns a thrown error into a value, so a failed scan also reaches render(). whileShown
  // ends the wait with the dialog, which is why `dialog` is used unchecked below.
  Settled<std::vector<DevRow>> listed = co_await whileShown(dialog, settled(deviceRows(container)));
  if (dialog->generation_ != generation) co_return;
  // A failed scan leaves an empty list, not none: none means a scan is running and would keep the
  // spinner up and "Rescan" disabled.
  dialog->entries_ = std::move(listed.value).value_or(std::vector<DevRow>());
  dialog->error_.reset();
  if (listed.error) dialog->error_ = QString::fromStdString("Scan failed: " + errorText(listed.error));
  dialog->render();
}

void DeviceDialog::changeKind(TransportKind kind) {
  // Choosing the current kind again neither restarts the scan nor touches the connection state.
  if (kind == container_.read(transportKindProvider)) return;
  // Set before scan(), which reads the kind from the container both to draw the switch and to
  // choose what to list.
  container_.set(transportKindProvider, kind);
  container_.set(connectionStateProvider, false);
  scan();
}

QWidget* DeviceDialog::makeBody() {
  const TransportKind kind = container_.read(transportKindProvider);
  if (!entries_) return centred(new ZumbSpinner(26));
  // Tested before the empty list, since a failed scan has an empty list too and would otherwise
  // read as nothing found.
  if (error_) return centred(centredText("device-dialog-error", *error_));
  if (entries_->empty()) {
    return centred(centredText("device-dialog-empty",
                               kind == TransportKind::usb ? "No USB MIDI devices found" : "No BLE devices found"));
  }
  auto* list = new QWidget;
  QVBoxLayout* rows = bareColumn(list);
  for (std::size_t i = 0; i < entries_->size(); ++i) {
    const DevRow& row = (*entries_)[i];
    // Each row keeps its own copy of the device, so it does not depend on entries_, which the next
    // scan clears.
    auto* view = new DeviceRow(row, [route = route_, picked = PickedDevice{row.name, row.id}] { route.pop(picked); });
    view->setObjectName(QString("device-row-%1").arg(i));
    rows->addWidget(view);
  }
  // Takes up the spare height, so a few rows stay together at the top.
  rows->addStretch(1);
  auto* scroll = new DialogScrollColumn(list);
  scroll->setObjectName("device-dialog-list");
  return scroll;
}

void DeviceDialog::render() {
  std::function<void()> onRescan;
  // Offered only when a scan has reported; until then the empty function keeps the button
  // disabled, so it cannot start a second scan.
  if (entries_) onRescan = [this] { scan(); };
  shell_->set(makeBody(), container_.read(transportKindProvider), [this](TransportKind kind) { changeKind(kind); },
              std::move(onRescan));
}

// ---- picking and connecting ----

QCoro::Task<void> pickAndConnect(QWidget* context, ProviderContainer& container) {
  const QPointer<QWidget> view(context);
  const LiveToken alive = containerAlive(container);
  if (container.read(autoConnectingProvider)) {
    co_await whileAlive(alive, whileShown(view, stopAutoConnect(container)));
    // The auto-connect may have succeeded while it was being stopped; the picker is then not
    // needed.
    if (container.read(connectionStateProvider)) co_return;
  }
  std::function<QWidget*(ZumbDialogRoute<PickedDevice>)> build = [&container](ZumbDialogRoute<PickedDevice> route) {
    return new ZumbDialog(new DeviceDialog(container, route), {.maxWidth = 440, .padding = {20, 18, 20, 14}});
  };
  const std::optional<PickedDevice> picked = co_await whileAlive(alive, showZumbDialog<PickedDevice>(build, view));
  if (!picked) co_return;
  // Runs after the dialog has closed and is not tied to `view`. A USB pick has no id, so only the
  // name identifies it; a Bluetooth pick also passes the scanned id.
  co_await connectAndPersist(container, picked->name, picked->id);
}

}  // namespace zumbralo
