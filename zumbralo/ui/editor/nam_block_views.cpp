/*
 * Shows two views that follow the shared providers: a note about how a block plays, and a volume
 * knob for the preset. Each constructor binds the providers that its refresh() reads and then
 * calls refresh() itself for the first fill; every later change runs the same refresh(). The note
 * view rewrites its text and hides itself when there is none. The volume view builds its widgets
 * when a decoded preset first appears, then passes new values to the same knob, and tears
 * everything down if the preset goes away.
 */
#include "zumbralo/ui/editor/nam_block_views.h"

#include <cmath>

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_mode.h"
#include "zumbralo/state/preset_edits.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/knob_control.h"
#include "zumbralo/ui/kit/lcd_panel.h"
#include "zumbralo/ui/kit/provider_binding.h"

namespace zumbralo {

NamBlockNotes::NamBlockNotes(ProviderContainer& container, int block, QWidget* parent)
    : QWidget(parent), container_(container), block_(block) {
  setObjectName(QStringLiteral("nam-block-notes"));
  QVBoxLayout* column = bareColumn(this);
  column->setContentsMargins(16, 4, 16, 4);
  note_ = new KitText({.spans = {{}},
                       .font = kitLabelFont(11, 400),
                       .align = Qt::AlignHCenter,
                       .error = true});
  note_->setObjectName(QStringLiteral("nam-block-note"));
  column->addWidget(note_);
  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container_, namRecordViewProvider, std::function<void(const std::optional<NamPresetView>&)>(again), false);
  bindProvider(this, container_, currentSelectedEffectsProvider, std::function<void(const SelectedEffects&)>(again), false);
  // refresh() reads this provider for blocks 7 and 8 alone, under the same test. The two tests
  // must stay equal, or a change of the provider would leave an old note on screen.
  if (block_ == 7 || block_ == 8) bindProvider(this, container_, namFxProvider, std::function<void(const bool&)>(again), false);
  refresh();
}

// isHidden() reports the view's own hidden flag, not whether it is on screen, so a note inside a
// parent that is not shown yet is still returned.
QString NamBlockNotes::text() const { return isHidden() ? QString() : note_->text(); }

void NamBlockNotes::refresh() {
  const bool fx = (block_ == 7 || block_ == 8) && container_.read(namFxProvider);
  const std::optional<std::string> note =
      namBlockNote(block_, container_.read(namRecordViewProvider), container_.read(currentSelectedEffectsProvider), fx);
  note_->setText(note ? QString::fromStdString(*note) : QString());
  // A hidden widget takes no room in its parent's layout, so the margins vanish together with the
  // text.
  setVisible(note.has_value());
}

NamOutEditor::NamOutEditor(ProviderContainer& container, bool compact, std::optional<double> knobSize, QWidget* parent)
    : QWidget(parent), container_(container), compact_(compact), knobSize_(knobSize) {
  setObjectName(QStringLiteral("nam-out-editor"));
  const auto again = [this](const auto&) { refresh(); };
  bindProvider(this, container_, currentPresetStateProvider,
               std::function<void(const std::optional<DecodedPresetState>&)>(again), false);
  bindProvider(this, container_, presetLoadingProvider, std::function<void(const bool&)>(again), false);
  refresh();
}

// Moves between two states, told apart by knob_: null means nothing is built, set means the whole
// layout exists.
void NamOutEditor::refresh() {
  const std::optional<DecodedPresetState> state = container_.read(currentPresetStateProvider);
  if (!state) {
    // Nothing to edit before the first state dump.
    if (knob_) {
      // The layout goes first, because a widget holds one layout at a time and build() will
      // install a new one. Deleting it leaves the widgets alive, so the direct children are
      // deleted next and take their own children along.
      delete layout();
      qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
      knob_ = nullptr;
    }
    return;
  }
  const bool enabled = !container_.read(presetLoadingProvider);
  if (!knob_) {
    build(state->presetVolume, enabled);
    return;
  }
  // Starting from the knob's own parameters keeps its range, label, size and callback; the value
  // and the enabled flag are the two things a refresh changes.
  KnobControl::Params params = knob_->params();
  params.value = state->presetVolume;
  params.enabled = enabled;
  knob_->setParams(std::move(params));
}

// Needs an editor without layout or knob, which refresh() ensures by calling it while knob_ is
// null.
void NamOutEditor::build(int volume, bool enabled) {
  QVBoxLayout* column = bareColumn(this);
  column->setContentsMargins(16, compact_ ? 8 : 12, 16, 12);
  column->setSpacing(compact_ ? 8 : 12);

  QHBoxLayout* header = bareRow(column);
  header->setSpacing(10);
  // With a stretch on both sides the title is centred; the compact layout leaves this one out, so
  // its title starts at the left.
  if (!compact_) header->addStretch(1);
  header->addWidget(keyedText("nam-out-block", QStringLiteral("OUT"), kitLabelFont(compact_ ? 14 : 16, QFont::Bold, 1.2),
                              [](const AppTheme& theme) { return qcolor(theme.accent); }));
  header->addWidget(keyedText("nam-out-title", QStringLiteral("Preset volume"), kitLabelFont(compact_ ? 13 : 15, QFont::Medium),
                              inkMutedOf));
  header->addStretch(1);

  ProviderContainer* container = &container_;
  knob_ = new KnobControl({.value = static_cast<double>(volume),
                           .min = 0,
                           .max = 100,
                           .step = 1,
                           .label = QStringLiteral("Volume"),
                           .onChanged =
                               [container](double v) {
                                 // The volume is written as a whole number, and rounding takes the
                                 // nearest: 63.6 becomes 64, where a plain cast would give 63. The
                                 // callback captures the container, not this editor, so the
                                 // container has to outlive the knob.
                                 detach(setPresetVolume(*container, static_cast<int>(std::lround(v))), "preset volume");
                               },
                           .enabled = enabled,
                           .size = knobSize_.value_or(compact_ ? 80.0 : 100.0)});
  knob_->setObjectName(QStringLiteral("nam-out-volume"));
  column->addWidget(knob_, 0, Qt::AlignHCenter);

  auto* description = new KitText({.spans = {{QStringLiteral(
                                        "The output level of this preset (the pedal's OUT block), saved with the preset.")}},
                                   .font = kitLabelFont(12, 400),
                                   .ink = [](const AppTheme& theme) { return qcolor(theme.screen.ink); },
                                   .align = Qt::AlignHCenter});
  description->setObjectName(QStringLiteral("nam-out-description"));
  auto* panel = new LcdPanel(description, {.padding = QMarginsF(12, 10, 12, 10), .radius = 10, .bezel = 3});
  column->addWidget(panel);
  // The build may run long after the editor itself was shown, when the first preset arrives, and
  // Qt does not show children added to a visible parent at once.
  for (QWidget* w : findChildren<QWidget*>()) w->show();
}

}  // namespace zumbralo
