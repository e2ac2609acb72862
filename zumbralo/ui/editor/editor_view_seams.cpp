#include "zumbralo/ui/editor/editor_view_seams.h"

#include <QBoxLayout>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/zumb_button.h"

namespace zumbralo {

EditorViewSeams EditorViewSeams::none() {
  EditorViewSeams s;
  s.t3kPickForSlot = [](QWidget*, QorKind, int, int) -> QCoro::Task<std::optional<T3kPick>> { co_return std::nullopt; };
  return s;
}

const StateProvider<EditorViewSeams> editorViewSeamsProvider("editorViewSeamsProvider",
                                                             [](Ref&) { return EditorViewSeams::none(); });

QCoro::Task<std::optional<T3kPick>> t3kPickForSlot(QWidget* context, ProviderContainer& container, QorKind kind,
                                                   int slotNumber, int nameLength) {
  const auto pick = container.read(editorViewSeamsProvider).t3kPickForSlot;
  co_return co_await pick(context, kind, slotNumber, nameLength);
}

T3kSlotPanelControl::T3kSlotPanelControl(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setFixedHeight(height);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  if (params_.t3kAvailable) {
    auto* load = new ZumbButton({.label = "From TONE3000", .onPressed = params_.onLoad, .height = 30, .minWidth = 72});
    load->setObjectName("t3k-load");
    column->addWidget(load, 0, Qt::AlignHCenter);
  }
  column->addStretch(1);
  if (params_.row) column->addWidget(params_.row, 0, Qt::AlignHCenter);
  column->addStretch(1);
}

}  // namespace zumbralo
