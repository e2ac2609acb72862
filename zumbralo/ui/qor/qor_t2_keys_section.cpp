/*
 * Shows one choice row for how many presets the A, B and C keys step through, with a note below
 * it. Changes of the mode and of the busy state both lead to refresh(), which rebuilds the content
 * from the provider. A choice is written by a detached task, and the row follows when the provider
 * reports the new value.
 */
#include "zumbralo/ui/qor/qor_t2_keys_section.h"

#include <QVBoxLayout>

#include "zumbralo/ui/qor/qor_midi_map_views.h"
#include "zumbralo/ui/qor/qor_settings_parts.h"
#include "zumbralo/ui/qor/qor_write_setting.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_settings_rules.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/qor_row.h"
#include "zumbralo/ui/kit/zumb_segmented.h"

namespace zumbralo {

// The section is its own row container: refresh() clears and refills its layout, so a widget added
// here would not belong to the fixed part of the card.
QorT2KeysSection::QorT2KeysSection(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
  setObjectName("qor-t2-keys-section");
  bareColumn(this)->setSpacing(10);
  bindProvider(this, container, qorT2KeysModeProvider, std::function<void(const std::optional<int>&)>(
                                                           [this](const std::optional<int>& mode) {
                                                             mode_ = mode;
                                                             refresh();
                                                           }),
               false);
  bindQorBusy(this, container, [this](bool busy) {
    busy_ = busy;
    refresh();
  });
}

void QorT2KeysSection::refresh() {
  // Read again here because the busy binding calls refresh() without bringing a mode.
  mode_ = container_.read(qorT2KeysModeProvider);
  qorClearRows(this);
  // With no mode the section stays empty, as the old rows are already gone.
  if (!mode_) return;
  std::function<void(int)> change;
  // Left empty while the pedal is busy: the choice then shows the value but starts no write.
  if (!busy_) {
    change = [this](int v) { detach(qorWriteSettingFromUi(this, container_, QorSetting::abcKeys, v), "writing the keys"); };
  }
  auto* choice = new ZumbSegmented<int>({.value = *mode_,
                                         .segments = {{"3 PRESETS", 0}, {"5 PRESETS", 1}},
                                         .onChanged = std::move(change),
                                         .height = 32});
  choice->setObjectName("qor-t2-keys-choice");
  auto* row = new QorRow(
      {.label = QStringLiteral("A / B / C keys"),
       .control = choice,
       .caption = *mode_ == 1 ? QStringLiteral("A P01–P05 · B P06–P10 · C P11–P15")
                              : QStringLiteral("A P01–P03 · B P04–P06 · C P07–P09"),
       .info = QStringLiteral(
           "How many presets each key steps through. 3 PRESETS = as the original firmware (the key colours red, green, "
           "blue). 5 PRESETS = five per key (red, green, blue, yellow, cyan). Hold a key: on the key of the preset that "
           "plays, the next scene (BASE → SC1 → SC2); on another key, its preset at SC1. The key LED blinks once for "
           "BASE, twice for SC1, three times for SC2."),
       .stackNarrow = true,
       .qorChip = true,
       .container = &container_});
  row->setObjectName("qor-t2-keys-row");
  layout()->addWidget(row);
  layout()->addWidget(qorSettingsNote("qor-t2-keys-note", QStringLiteral("Hold a key for the scenes of its preset.")));
  qorShowRows(this);
}

}  // namespace zumbralo
