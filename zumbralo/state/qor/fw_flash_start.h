// The flash start: what pressing Flash in the firmware update dialog does before the flash
// controller flashes. The confirmation; for a switch between the normal and the NAM edition the
// connection for the backup, the backup question and the pending preset replacement; then the
// app's own connection closed as a user disconnect, and last the controller's flash over its own
// MIDI link. The dialogs are the caller's (FwFlashStartViews); the steps, their texts and what
// they write are here. Every wait runs on the Clock.
//   detach(fwStartFlash(container, views, again), "starting the flash");
// A start whose dialog is gone stops at its next step; one whose container is gone ends quietly.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include "zumbralo/qor/flash/fw_source.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/nam/nam_bank_reset.h"
#include "zumbralo/state/qor/fw_flash_controller.h"

namespace zumbralo {

// The edition the pedal runs after a switch between the two Qor editions: "nam" or "qor"; none
// for anything else (also a switch between the NAM edition and the stock firmware).
std::optional<std::string> fwSwitchTargetOf(FwVersionCheck check, std::span<const std::uint8_t> image);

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

// Over USB the first port found for the model name, over Bluetooth no target; polls every 200 ms
// for at most 30 s, and gives up 5 s after the connect ended without a connection. False within
// a step of fwSwitchCancelProvider being set, and when the container goes.
QCoro::Task<bool> fwConnectForBackup(ProviderContainer& container, std::string modelName);
// The first port when there is one, else the name.
std::string fwConnectTarget(const std::vector<std::string>& ports, const std::string& name);

// A message the flash start shows and waits for: its title, text and only button.
struct FwStartNotice {
  std::string title;
  std::string text;
  std::string button;
  bool operator==(const FwStartNotice&) const = default;
};
// Why an edition switch stopped before anything was changed.
FwStartNotice fwNotConnectedNotice();

// The dialogs of a flash start, which the firmware update dialog gives. `shown` is the dialog:
// once it is gone the start stops at the end of the step it waits for (the disconnect and the
// flash excepted, which go on).
struct FwFlashStartViews {
  QPointer<QObject> shown;
  // The flash confirmation of the state the dialog showed; true to flash.
  std::function<QCoro::Task<bool>(FwFlashState state, bool again)> confirm;
  // The backup question before a switch, with its reason.
  std::function<QCoro::Task<NamSwitchGoOn>(std::string reason)> backUp;
  // Shows the notice; ends when it is closed.
  std::function<QCoro::Task<void>(FwStartNotice notice)> tell;
};

// The flash start of the controller's current state (`again` for a `same` verdict): nothing
// without an image, while a start runs or while the controller is busy. Clears the preparing
// text and both flags however it ends; an error passes on after that.
QCoro::Task<void> fwStartFlash(ProviderContainer& container, FwFlashStartViews views, bool again = false);

}  // namespace zumbralo
