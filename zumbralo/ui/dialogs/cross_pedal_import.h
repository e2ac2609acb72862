// "Import preset" as the user meets it: the import of a preset file into the edit buffer with the
// questions it may ask on the way (a preset of another pedal model, which of a backup's presets)
// and the dialog that says why a preset was not imported; a NAM preset whose model the pedal lacks
// asks for its slot (ui/nam/nam_model_place.h).
//   detach(importPresetFromFile(this, container), "importing a preset");
// The reading, checking, converting and pushing are the preset files' import; these views only
// ask and tell. A question asked after the calling view has gone answers no. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QCoroTask>
#include <QWidget>

#include "zumbralo/model/device_model.h"
#include "zumbralo/runtime/provider.h"
#include "zumbralo/state/preset_files.h"

namespace zumbralo {

// What the "Preset not imported" dialog says for the status an import left: the failure without
// its "import failed: ", "import refused: " or "import push failed: " and without the first
// "FormatException: ", its first letter in upper case (the whole status when nothing is left);
// none for any other status, which needs no dialog.
std::optional<std::string> presetImportProblem(const std::optional<std::string>& status);

// Clears the status line, runs the import with the questions below, and shows "Preset not
// imported" for a failure while `context` is still there.
QCoro::Task<void> importPresetFromFile(QWidget* context, ProviderContainer& container);

// The import's questions, answered by dialogs over `context` while it is there; false and none
// once it has gone.
ConfirmCrossPedal crossPedalConfirmOf(QWidget* context);
ChoosePreset backupPresetPickOf(QWidget* context);

// True only from "Import".
QCoro::Task<bool> showCrossPedalImportDialog(QWidget* context, std::vector<std::string> notes, DeviceModel source,
                                             DeviceModel target);
// The chosen entry's index; none from "Cancel", the barrier and Esc.
QCoro::Task<std::optional<int>> showBackupPresetPick(QWidget* context, std::vector<std::pair<int, std::string>> entries);

}  // namespace zumbralo
