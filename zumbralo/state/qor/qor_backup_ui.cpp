/*
 * Holds the state shown for backup and restore, and sets the app's status line and progress bar
 * together, so a save's text and full bar come and go as one.
 */
#include "zumbralo/state/qor/qor_backup_ui.h"

#include <utility>

#include "zumbralo/state/preset_state.h"

namespace zumbralo {

const StateProvider<QorBackupUi> qorBackupUiProvider("qorBackupUiProvider", QorBackupUi{});

void qorAnnounceSave(ProviderContainer& container, std::optional<std::string> text) {
  const bool shown = text.has_value();
  container.set(presetLoadStatusProvider, std::move(text));
  container.set(importProgressProvider, shown ? std::optional<double>(1.0) : std::nullopt);
}

}  // namespace zumbralo
