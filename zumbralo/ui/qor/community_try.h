// Trying a community preset on the pedal without storing it: its document is downloaded and
// checked, then imported into the edit buffer on top of the current preset, after the try dialog
// when the user should know what happens. Switching preset on the pedal brings the stored preset
// back, Undo imports the edit buffer from before the first try, Save to… stores the tried preset
// through the save dialog. Each operation shows its dialogs on `context` and stops quietly when
// that view is gone by the time a dialog would be shown. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QCoroTask>
#include <QString>
#include <QWidget>

#include "zumbralo/model/device_model.h"
#include "zumbralo/qor/community/community_catalog.h"
#include "zumbralo/runtime/provider.h"

namespace zumbralo {

struct CommunityTryDialogOptions {
  // Offers "Don't ask again" (for a plain try without unsaved edits); called with true when the
  // user confirmed with it on.
  std::function<void(bool)> onDontAsk{};
  // Both given: the cross-pedal form, with the changes of the conversion.
  std::optional<DeviceModel> crossFrom{};
  std::optional<DeviceModel> crossTo{};
  std::vector<std::string> changes{};
};

// True only when the user pressed "Try" ("Try anyway" with unsaved edits).
QCoro::Task<bool> showTryDialog(QWidget* context, QString name, QString slotText, bool modified,
                                CommunityTryDialogOptions options = {});
// The error dialog: the title large, the message, "OK". Completes when it closes.
QCoro::Task<void> showError(QWidget* context, QString title, QString message);

// True when the preset now plays in the edit buffer. Does nothing (false) while no pedal is
// connected or a preset loads; a try over a known current preset is recorded in
// communityTryingProvider, keeping the Undo material of the first of a series of tries.
QCoro::Task<bool> tryCommunityPreset(QWidget* context, ProviderContainer& container, CommunityCatalog catalog,
                                     CommunityPreset preset);
// Imports the buffer from before the first try and ends the try; on a failure the try stays.
QCoro::Task<void> undoCommunityTry(QWidget* context, ProviderContainer& container);
// Tries the preset first unless it is the one being tried, then opens the save dialog with its
// overwrite warning; a save ends the try.
QCoro::Task<void> saveCommunityPreset(QWidget* context, ProviderContainer& container, CommunityCatalog catalog,
                                      CommunityPreset preset);
// The trying bar's Save to…: the save dialog for the preset being tried.
QCoro::Task<void> saveCommunityTry(QWidget* context, ProviderContainer& container);

}  // namespace zumbralo
