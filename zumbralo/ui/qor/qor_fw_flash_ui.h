// The firmware update dialog, the only screen of firmware flashing, and its flash start. The
// dialog follows the flash controller's state, the app's connection and the flash start's
// preparing text; it holds nothing of its own. Pressing Flash runs the flash start: the
// confirmation, for a switch between the normal and the NAM edition the connection for the
// backup, the backup question and the pending preset replacement, then the app's own connection
// closed as a user disconnect, and last the controller's flash over its own MIDI link. Every
// flow ends quietly when its view is gone; every wait runs on the Clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/flash/fw_source.h"
#include "zumbralo/runtime/clock.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam/nam_bank_reset.h"
#include "zumbralo/state/qor/fw_flash_controller.h"
#include "zumbralo/ui/kit/zumb_dialog.h"

namespace zumbralo {

class KitText;

// ---- pure rules ----

// The edition the pedal runs after a switch between the two Qor editions: "nam" or "qor"; none
// for anything else (also a switch between the NAM edition and the stock firmware).
std::optional<std::string> fwSwitchTargetOf(FwVersionCheck check, std::span<const std::uint8_t> image);
// Whole minutes, ":", two-digit seconds: 0:07, 12:30.
std::string mmss(Micros duration);
std::string installedLabel(const FwInstalled& installed);
// The progress line under the bar; the remaining time only `whileFlashing` and once the
// progress gives one.
std::string fwProgressLine(const FwProgress& progress, bool whileFlashing);
// The way into update mode for a family's pedal.
std::string fwUpdateModeText(DeviceModel family);

// ---- the flash start's state ----

// None: no flash start under way; "": one is under way and shows nothing; any other text: the
// preparation step the dialog shows.
extern const StateProvider<std::optional<std::string>> fwSwitchPreparingProvider;
// The user pressed Cancel while the flash start connected to the pedal.
extern const StateProvider<bool> fwSwitchCancelProvider;

inline constexpr const char* kFwPrepConnecting = "Preparing the switch: connecting to the pedal…";
inline constexpr const char* kFwPrepBackup = "Preparing the switch: backup of the pedal first (answer the question)…";
inline constexpr const char* kFwPrepClosing = "Closing the app's connection to the pedal before the flash…";

// Connects the app to the pedal (model name) for the backup before a switch; true when
// connected to a pedal whose Qor detection finished.
using FwBackupConnect = std::function<QCoro::Task<bool>(ProviderContainer& container, std::string modelName)>;
extern const Provider<FwBackupConnect> fwBackupConnectProvider;

// The backup question before a switch, asked over the dialog (the context) with the reason.
using FwSwitchBackup =
    std::function<QCoro::Task<NamSwitchGoOn>(QWidget* context, ProviderContainer& container, std::string reason)>;
extern const Provider<FwSwitchBackup> fwSwitchBackupProvider;

QCoro::Task<bool> fwConnectForBackup(ProviderContainer& container, std::string modelName);
// The first port when there is one, else the name.
std::string fwConnectTarget(const std::vector<std::string>& ports, const std::string& name);

// ---- the dialog ----

// A progress bar of one value, clamped to 0..1, in a recessed well.
class Bar : public QWidget {
  Q_OBJECT

 public:
  explicit Bar(double value, QWidget* parent = nullptr);
  double value() const { return value_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double value_;
};

// An underlined text link; without an action it is dimmed and does nothing.
class FwLink : public QWidget {
  Q_OBJECT

 public:
  FwLink(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
  bool enabledLink() const { return static_cast<bool>(onTap_); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<void()> onTap_;
};

class QorFwFlashDialog : public ZumbDialog {
  Q_OBJECT

 public:
  QorFwFlashDialog(ProviderContainer& container, ZumbDialogRoute<bool> route, QWidget* parent = nullptr);

 private:
  void rebuild();
  QWidget* body();
  void pickFile();
  void leaveNam();
  void stop();
  static QCoro::Task<void> pickFileFlow(QPointer<QorFwFlashDialog> self, ProviderContainer* container);
  static QCoro::Task<void> leaveNamFlow(QPointer<QorFwFlashDialog> self, ProviderContainer* container,
                                        std::string pedal);
  static QCoro::Task<void> stopFlow(QPointer<QorFwFlashDialog> self, ProviderContainer* container);

  ProviderContainer& container_;
  ZumbDialogRoute<bool> route_;
  QWidget* holder_;
  QWidget* body_ = nullptr;
};

// The flash start, run by the dialog's Flash button (`again` for a `same` verdict), over the
// dialog `view`.
QCoro::Task<void> fwStartFlash(QPointer<QWidget> view, ProviderContainer& container, bool again = false);
// The flash confirmation.
QCoro::Task<bool> fwConfirmFlash(QWidget* context, FwFlashState state, bool again);

// Resets the flash controller for the family (the one in effect when none is given) and shows
// the dialog; a press beside it does not close it. Does not wait for the dialog to close.
QCoro::Task<void> openFirmwareUpdateDialog(QWidget* context, ProviderContainer& container,
                                           std::optional<DeviceModel> family = std::nullopt);

}  // namespace zumbralo
