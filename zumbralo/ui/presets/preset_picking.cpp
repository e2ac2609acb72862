/*
 * Decides which presets a list shows and takes a chosen preset through its checks to loading. The
 * tuner's block comes first and ends the task; the question about unsaved edits follows, and only
 * then does the load start.
 */
#include "zumbralo/ui/presets/preset_picking.h"

#include <optional>

#include <QPointer>

#include "zumbralo/model/editing_helpers.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_load.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/dialogs/unsaved_changes.h"
#include "zumbralo/ui/qor/qor_tuner_view.h"
#include "zumbralo/state/qor/qor_tuner_state.h"

namespace zumbralo {

PresetBank shownPresetBank(bool factoryBankAvailable, PresetBank chosen) {
  return factoryBankAvailable ? chosen : PresetBank::user;
}

// Walks all presets in their fixed order, so the result keeps that order; it is empty when nothing
// matches.
std::vector<PresetRef> listedPresets(PresetBank bank, std::string_view search,
                                     const std::map<PresetRef, std::string>& names) {
  std::vector<PresetRef> listed;
  for (const PresetRef& preset : PresetRef::all()) {
    if (preset.bank == bank && presetMatchesQuery(preset, search, names)) listed.push_back(preset);
  }
  return listed;
}

QCoro::Task<void> loadPresetFromList(QWidget* view, ProviderContainer& container, PresetRef target) {
  // Clears itself when the view is destroyed while the task is suspended. The container is held by
  // plain reference and must outlive the task.
  const QPointer<QWidget> self(view);
  ProviderContainer& c = container;
  if (c.read(qorTunerBlocksPresetsProvider)) {
    c.set(presetLoadStatusProvider, std::optional<std::string>(kTunerBlocksPresetText));
    co_await showQorTunerPresetBlocked(self, c);
    co_return;
  }
  if (c.read(presetModifiedProvider)) {
    // A list that went away while the question was open takes nothing back from it.
    const bool discard = co_await whileShown(self, showUnsavedChangesDialog(self));
    if (!discard) co_return;
  }
  co_await loadPreset(c, target);
}

}  // namespace zumbralo
