/*
 * Shows one user slot's load, name and clear buttons and starts the matching slot flows from them.
 * The whole body is made again when the controller state changes: rebuild() asks actionsEnabled()
 * once, gives the buttons their actions or leaves these empty, and hands the finished panel to
 * body_. A flow can outlive the cell that started it, so the actions carry copies of what they
 * need.
 */
#include "zumbralo/ui/editor/qor_slot_actions_cell.h"

#include <QHBoxLayout>
#include <QPointer>

#include "zumbralo/ui/kit/clock_scope.h"
#include "zumbralo/ui/qor/qor_slots_dialog.h"
#include "zumbralo/runtime/task_utils.h"
#include "zumbralo/state/qor/qor_controller.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/t3k/t3k_slot_views.h"
#include "zumbralo/ui/editor/user_slot_actions.h"
#include "zumbralo/ui/kit/provider_binding.h"
#include "zumbralo/ui/kit/zumb_button.h"
#include "zumbralo/ui/kit/zumb_pieces.h"

namespace zumbralo {

QorSlotActionsCell::QorSlotActionsCell(ProviderContainer& container, QorKind kind, int slot, bool enabled,
                                       QString name, QWidget* parent)
    : QWidget(parent),
      container_(container),
      kind_(kind),
      slot_(slot),
      enabled_(enabled),
      name_(std::move(name)),
      body_(this) {
  // A change of the controller state, such as busy turning on or the caps arriving, draws the body
  // anew; the direct call below makes the first one.
  bindProvider(this, container, qorControllerProvider, [this](const auto&) { rebuild(); }, false);
  rebuild();
}

// The caps are tested before they are read, because the state may hold none. slot_ counts from 0,
// so with 10 slots index 9 acts and index 10 does not; IR and clone slots have separate counts.
bool QorSlotActionsCell::actionsEnabled() const {
  const QorState state = container_.read(qorControllerProvider);
  if (!enabled_ || state.busy || !state.caps) return false;
  return slot_ < (kind_ == QorKind::ir ? state.caps->irSlots : state.caps->cloneSlots);
}

void QorSlotActionsCell::rebuild() {
  const bool on = actionsEnabled();
  const int number = slot_ + 1;
  // The actions capture a guarded pointer, the container's address and plain values, not this,
  // because the cell can be deleted while its flow still runs. The container must outlive the
  // flows.
  QPointer<QWidget> self(this);
  ProviderContainer* ref = &container_;
  const QorKind kind = kind_;
  const std::string current = name_.toStdString();
  auto* row = new QWidget;
  auto* buttons = new QHBoxLayout(row);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->setSpacing(6);
  const auto button = [&](const char* key, const QString& label, std::function<void()> action) {
    auto* b = new ZumbButton({.label = label,
                              .onPressed = on ? std::move(action) : std::function<void()>(),
                              .height = 30,
                              .minWidth = 60,
                              .footswitch = false});
    b->setObjectName(key);
    buttons->addWidget(b);
  };
  // The module editor makes the cell again when the slot's name changes, which a load does: the
  // flows run on the window's stable context.
  button("qor-cell-load", "Load…", [self, ref, kind, number] {
    detach(qorLoadSlot(stableFlowContext(self), *ref, kind, number), "loading a slot");
  });
  button("qor-cell-rename", "Name…", [self, ref, kind, number, current] {
    detach(qorRenameSlot(stableFlowContext(self), *ref, kind, number, current), "renaming a slot");
  });
  button("qor-cell-clear", "Clear", [self, ref, kind, number] {
    detach(qorClearSlot(stableFlowContext(self), *ref, kind, number), "clearing a slot");
  });
  if (kind_ == QorKind::clone) buttons->addWidget(new CloDownloadButton(container_, number));
  // Stays empty while the actions are off, so the panel gets no load action then.
  std::function<void()> t3k;
  if (on) {
    t3k = [self, ref, kind, number] {
      detach(qorLoadSlotFromT3k(stableFlowContext(self), *ref, kind, number), "loading a tone");
    };
  }
  auto* control = new T3kSlotPanelControl(
      {.kind = kind_, .slotNumber = number, .slotName = name_.toStdString(), .onLoad = std::move(t3k), .row = row},
      container_);
  body_.show(new PanelCell(control, {.label = kind_ == QorKind::ir ? "IR File" : "NAM Profile",
                                     .height = 120,
                                     .sidePadding = 8}));
}

}  // namespace zumbralo
