/*
 * Decides which footswitch and scene controls a block shows, and lays them out. Any bound provider
 * or a new input leads to refresh(), which takes a snapshot() of the state, has
 * selectorAreaPlanOf() turn the facts into a plan, and calls build() only when the snapshot
 * differs from the one on screen. build() and stompPart() then work from shown_, so what is drawn
 * matches a single reading of the state. The two free functions at the top touch no widget and no
 * provider, so the rules can be followed and tested apart from the view.
 */
#include "zumbralo/ui/editor/selector_area.h"

#include <QVBoxLayout>

#include "zumbralo/ui/qor/qor_block_actions.h"
#include "zumbralo/ui/qor/qor_scene_views.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/state/qor/qor_scene_rules.h"
#include "zumbralo/state/qor/qor_stomp_state.h"
#include "zumbralo/ui/editor/knob_area.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/wrap_layout.h"

namespace zumbralo {

// The block's own values are looked up by editedBlock and its on/off scenes by slot, and the two
// differ for the Clone: editedBlock 9 with slot 3 reads block 9 first, then block 3. Own values
// count only while enabled and not stale for the selected effects. The on/off scenes are asked
// only when the pedal supports them, and one of the two scenes being set is enough.
bool selectorAreaHasScenes(const QorScenesState* scenes, int editedBlock, int slot,
                           const std::vector<std::optional<std::int64_t>>& selectedIds, bool sceneOnOffSupported) {
  if (!scenes) return false;
  const QorSceneBlock* values = scenes->block(editedBlock);
  if (values && values->enabled && !qorSceneBlockStale(*scenes, editedBlock, selectedIds)) return true;
  if (!sceneOnOffSupported) return false;
  const QorSceneBlock* onOff = scenes->block(slot);
  return onOff && (onOff->sc1 || onOff->sc2);
}

// Without a decoded preset the plan is empty. The on/off control also needs scene 1 or 2 to be
// active, so with activeScene 0 a block with scenes can show its selector but no on/off control.
SelectorAreaPlan selectorAreaPlanOf(const SelectorAreaFacts& f) {
  if (!f.presetState) return {};
  const bool scenePlays = f.activeScene == 1 || f.activeScene == 2;
  const bool onOffControl = f.sceneOnOffSupported && f.hasScenes && scenePlays;
  const StompShown stomp = stompShownOf(f.stompOn, f.slot, f.fs1Mask, f.fs2Mask, f.note);
  // The phone shows the area only if there is a part to put in it, and ties the on/off control to
  // the selector. The wide form goes by the features instead: with stompOn set it keeps its row
  // even when the stomp part is nothing and no scene control applies.
  if (f.phone) {
    const bool selector = f.scenesSupported && f.hasScenes && (f.sceneParams || f.sceneOnOffSupported);
    if (stomp == StompShown::nothing && !selector) return {};
    return {SelectorAreaForm::phone, stomp, selector, selector && onOffControl};
  }
  const bool applies =
      f.stompOn || (f.scenesSupported && f.sceneParams) || (f.sceneOnOffSupported && f.hasScenes);
  if (!applies) return {};
  return {SelectorAreaForm::wrap, stomp, f.scenesSupported && f.hasScenes, onOffControl};
}

SelectorArea::SelectorArea(ProviderContainer& container, SelectorAreaInput input, QWidget* parent)
    : QWidget(parent), container_(container), input_(std::move(input)) {
  setObjectName("selector-area");
  bareColumn(this);
  // The bindings cover the providers that snapshot() reads. A provider newly read there needs a
  // binding here too, or its changes would not reach the screen.
  const auto refreshOnChange = [this](const auto&) { refresh(); };
  bindProvider(this, container_, currentPresetStateProvider, refreshOnChange, false);
  bindProvider(this, container_, currentSelectedEffectsProvider, refreshOnChange, false);
  bindProvider(this, container_, presetLoadingProvider, refreshOnChange, false);
  bindProvider(this, container_, qorStompProvider, refreshOnChange, false);
  bindProvider(this, container_, qorStompEditingProvider, refreshOnChange, false);
  bindProvider(this, container_, qorStompCapacityProvider, refreshOnChange, false);
  bindProvider(this, container_, qorFootswitchViewProvider, refreshOnChange, false);
  bindProvider(this, container_, qorScenesSupportedProvider, refreshOnChange, false);
  bindProvider(this, container_, qorSceneOnOffSupportedProvider, refreshOnChange, false);
  bindProvider(this, container_, qorScenesProvider, refreshOnChange, false);
  refresh();
}

// The input is part of the snapshot, so a changed input leads to a rebuild even if the plan comes
// out the same.
void SelectorArea::setInput(SelectorAreaInput input) {
  if (input == input_) return;
  input_ = std::move(input);
  refresh();
}

SelectorArea::Shown SelectorArea::snapshot() const {
  Shown s;
  s.input = input_;
  SelectorAreaFacts& f = s.facts;
  const std::optional<DecodedPresetState> preset = container_.read(currentPresetStateProvider);
  f.phone = input_.phone;
  f.presetState = preset.has_value();
  f.fs1Mask = preset ? preset->fs1Mask : 0;
  f.fs2Mask = preset ? preset->fs2Mask : 0;
  f.slot = input_.slot;
  f.stompOn = container_.read(qorStompProvider);
  f.note = qorFootswitchNote(container_.read(qorFootswitchViewProvider), input_.slot);
  f.scenesSupported = container_.read(qorScenesSupportedProvider);
  f.sceneOnOffSupported = container_.read(qorSceneOnOffSupportedProvider);
  // Scenes are read only when supported. Otherwise s.scenes stays empty, which makes hasScenes
  // false and activeScene 0 below.
  if (f.scenesSupported) s.scenes = container_.read(qorScenesProvider);
  f.hasScenes = selectorAreaHasScenes(s.scenes ? &*s.scenes : nullptr, input_.editedBlock, input_.slot,
                                      qorSelectedIdsOf(container_.read(currentSelectedEffectsProvider)),
                                      f.sceneOnOffSupported);
  f.activeScene = s.scenes ? s.scenes->active : 0;
  f.sceneParams = !qorSceneParams(input_.definition).empty();
  s.plan = selectorAreaPlanOf(f);
  s.loading = container_.read(presetLoadingProvider);
  s.enabled = !s.loading && !container_.read(qorStompEditingProvider);
  s.capacity = container_.read(qorStompCapacityProvider);
  return s;
}

void SelectorArea::refresh() {
  Shown next = snapshot();
  // built_ lets the first build through even if the first snapshot equals a default Shown.
  if (built_ && next == shown_) return;
  // The new snapshot must be stored before build(), which reads the plan and the facts from
  // shown_.
  shown_ = std::move(next);
  built_ = true;
  build();
}

// Returns a widget without a parent for the caller to place in a layout, or null when the plan has
// no stomp part; both callers in build() check for that.
QWidget* SelectorArea::stompPart(bool phone) {
  const SelectorAreaFacts& f = shown_.facts;
  if (shown_.plan.stomp == StompShown::selector) {
    const int slot = f.slot;
    std::optional<QString> note;
    if (f.note) note = QString::fromStdString(*f.note);
    auto* cell = new FootswitchCell({.slot = slot,
                                     .fs1Mask = f.fs1Mask,
                                     .fs2Mask = f.fs2Mask,
                                     .enabled = shown_.enabled,
                                     .onChanged =
                                         [this, slot](FootswitchAssignment assignment) {
                                           detach(qorAssignFootswitchFromUi(this, container_, slot, assignment),
                                                  "foot switch assignment");
                                         },
                                     .capacity = shown_.capacity,
                                     .label = "STOMP",
                                     .note = note,
                                     .labelBelow = !phone,
                                     .stacked = phone});
    cell->setObjectName("stomp-cell");
    return cell;
  }
  if (shown_.plan.stomp == StompShown::defaultNote) {
    auto* box = new QWidget;
    QVBoxLayout* column = bareColumn(box);
    if (!phone) column->addSpacing(10);
    // Reading the note without a test relies on stompShownOf() choosing defaultNote only when the
    // facts hold one.
    column->addWidget(keyedText("stomp-default-note", stompNoteText(*f.note), kitLabelFont(10, 400),
                                [](const AppTheme& theme) { return qcolor(theme.labelInk); }));
    return box;
  }
  return nullptr;
}

void SelectorArea::build() {
  if (content_) {
    // A pick inside the old content may be what changed the state: it goes once its event is over.
    content_->hide();
    // Leaving the parent also takes the old content out of the layout, so it does not share the
    // room with the new content until it is deleted.
    content_->setParent(nullptr);
    content_->deleteLater();
    content_ = nullptr;
  }
  const SelectorAreaPlan& plan = shown_.plan;
  // Hidden only once placed: a widget hidden before its parent takes it would stay hidden there.
  if (plan.form == SelectorAreaForm::none) {
    if (parentWidget()) setVisible(false);
    // content_ is null here, so the next build has nothing to take down.
    return;
  }
  // Brings the area back when the plan before this one had hidden it.
  if (isHidden() && parentWidget()) setVisible(true);
  content_ = new QWidget;
  content_->setObjectName("selector-area-content");
  if (plan.form == SelectorAreaForm::phone) {
    QVBoxLayout* column = bareColumn(content_);
    column->setContentsMargins(14, 4, 14, 0);
    // Gives a part its own box of fixed height and skips a missing part, so an absent stomp part
    // leaves no gap above the scene controls.
    const auto boxed = [column](QWidget* part) {
      if (!part) return;
      auto* box = new QWidget;
      box->setFixedHeight(70);
      bareColumn(box)->addWidget(part);
      column->addWidget(box);
    };
    boxed(stompPart(true));
    if (plan.sceneSelector) boxed(new QorBlockSceneSelector(container_, true));
    if (plan.sceneOnOff) boxed(new QorSceneOnOffControl(container_, input_.slot, true));
  } else {
    content_->setFixedHeight(78);
    auto* wrap = new WrapLayout(content_, 28, 6);
    if (QWidget* stomp = stompPart(false)) wrap->addWidget(stomp);
    if (plan.sceneSelector) wrap->addWidget(new QorBlockSceneSelector(container_, false));
    if (plan.sceneOnOff) wrap->addWidget(new QorSceneOnOffControl(container_, input_.slot, false));
  }
  layout()->addWidget(content_);
}

}  // namespace zumbralo
