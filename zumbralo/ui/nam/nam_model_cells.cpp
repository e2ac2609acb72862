/*
 * Offers the NAM slot actions and the model manager inside the module editor. The slot cell reads
 * the current preset's effect and the model store, works out which slot is played and builds a
 * fresh panel for it whenever either changes. Its buttons capture the slot number of that moment
 * and start detached flows, which do the work and change the store. The manager cell is built once
 * and follows nothing.
 */
#include "zumbralo/ui/nam/nam_model_cells.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "zumbralo/model/nam_blocks.h"
#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/nam/nam_model_manager.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/nam/nam_store.h"
#include "zumbralo/state/preset_state.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/t3k/t3k_slot_views.h"
#include "zumbralo/ui/kit/dialog_parts.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {

namespace {

ZumbButton* cellButton(const QString& key, const QString& label, std::function<void()> onPressed) {
  auto* button = new ZumbButton({.label = label, .onPressed = std::move(onPressed), .height = 34, .minWidth = 64});
  button->setObjectName(key);
  return button;
}

}  // namespace

NamSlotActionsCell::NamSlotActionsCell(ProviderContainer& container, bool enabled, QWidget* parent)
    : QWidget(parent), container_(container), enabled_(enabled) {
  setObjectName("nam-slot-actions");
  bareColumn(this);
  bindProvider(this, container_, namStoreProvider, [this](const NamStoreState&) { rebuild(); }, false);
  bindProvider(this, container_, currentSelectedEffectsProvider, [this](const SelectedEffects&) { rebuild(); }, false);
  rebuild();
}

// Replaces the whole panel instead of updating it, so the captured slot and name in the button
// actions match what is shown. Returning early leaves the cell empty with body_ null.
void NamSlotActionsCell::rebuild() {
  if (body_) {
    // Hidden at once, but deleted only when control is back in the event loop, so a rebuild set
    // off by one of the panel's own buttons does not destroy that button during its press.
    body_->hide();
    body_->deleteLater();
    body_ = nullptr;
  }
  const SelectedEffects selected = container_.read(currentSelectedEffectsProvider);
  const std::int64_t* effect = selected.find(9);
  if (!effect || *effect < NamFx::firstSlot || *effect > NamFx::lastSlot) return;
  // Slot numbers count from 1, so the effect number is lowered by 9099: 9105 would be slot 6. The
  // range check above has to come first.
  const int slot = static_cast<int>(*effect - 9099);
  const NamStoreState store = container_.read(namStoreProvider);
  // Stands in when the store lists no such slot: unused and nameless, so Load can still be offered
  // while Name and Clear stay without an action.
  NamSlotName entry{slot, false, ""};
  for (const NamSlotName& s : store.slots) {
    if (s.slot == slot) entry = s;
  }
  // Slot 1 is closed to all the actions while the store reports it as read only; the other slots
  // depend on the enabled flag and the store being idle.
  const bool on = enabled_ && !store.busy && !(slot == 1 && store.slot1Rom());
  const bool used = on && entry.used;
  ProviderContainer* c = &container_;
  QWidget* self = this;

  auto* buttons = new QWidget;
  auto* row = new QHBoxLayout(buttons);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(cellButton(QString("nam-block-load-%1").arg(slot), "Load…",
                            on ? std::function<void()>([self, c, slot] { detach(namLoadSlot(self, *c, slot), "NAM load"); })
                               : std::function<void()>()));
  const std::string listed = entry.name;
  row->addWidget(cellButton(QString("nam-block-name-%1").arg(slot), "Name…",
                            used ? std::function<void()>([self, c, slot, listed] {
                              detach(namRenameSlot(stableFlowContext(self), *c, slot, listed), "NAM rename");
                            })
                                 : std::function<void()>()));
  row->addWidget(cellButton(QString("nam-block-clear-%1").arg(slot), "Clear",
                            used ? std::function<void()>([self, c, slot] {
                              detach(namClearSlot(stableFlowContext(self), *c, slot), "NAM clear");
                            })
                                 : std::function<void()>()));
  // As the IR and profile cells: the TONE3000 load above the buttons and the slot's credit under
  // them, while the slot still holds the tone it was loaded with.
  std::function<void()> fromT3k;
  // Loading replaces whatever the slot holds, so it needs only an open slot, not a used one.
  if (on) fromT3k = [self, c, slot] { detach(namLoadSlot(self, *c, slot, true), "NAM load from TONE3000"); };
  auto* inner = new T3kSlotPanelControl({.kind = QorKind::clone,
                                         .slotNumber = slot,
                                         .slotName = entry.used ? std::optional<std::string>(entry.name) : std::nullopt,
                                         .onLoad = std::move(fromT3k),
                                         .row = buttons},
                                        container_);
  body_ = new PanelCell(inner, {.label = "NAM Model", .height = 120, .sidePadding = 8});
  layout()->addWidget(body_);
  body_->show();
}

NamModelsCell::NamModelsCell(ProviderContainer& container, bool enabled, QWidget* parent) : QWidget(parent) {
  setObjectName("nam-models");
  ProviderContainer* c = &container;
  QWidget* self = this;
  auto* open = cellButton("nam-models-open", "Models…",
                          enabled ? std::function<void()>([self, c] { detach(openNamModelManager(self, *c), "NAM models"); })
                                  : std::function<void()>());
  auto* inner = new QWidget;
  QVBoxLayout* column = bareColumn(inner);
  column->addStretch(1);
  column->addWidget(open, 0, Qt::AlignHCenter);
  column->addStretch(1);
  bareColumn(this)->addWidget(new PanelCell(inner, {.label = "NAM models", .height = 120, .sidePadding = 8}));
}

}  // namespace zumbralo
