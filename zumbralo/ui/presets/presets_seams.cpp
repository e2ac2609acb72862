#include "zumbralo/ui/presets/presets_seams.h"

#include <utility>

#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {
namespace {

QCoro::Task<void> nothing() { co_return; }

}  // namespace

const Provider<bool> qorReorderEnabledProvider("qorReorderEnabledProvider", [](Ref&) { return false; });

PresetsViewSeams PresetsViewSeams::none() {
  return {
      .qorConfirmAndReorder = [](QWidget*, int, int) { return nothing(); },
  };
}

const StateProvider<PresetsViewSeams> presetsViewSeamsProvider("presetsViewSeamsProvider",
                                                               [](Ref&) { return PresetsViewSeams::none(); });

QCoro::Task<void> qorConfirmAndReorder(QWidget* context, ProviderContainer& container, int draggedIndex, int target) {
  const auto reorder = container.read(presetsViewSeamsProvider).qorConfirmAndReorder;
  co_await reorder(context, draggedIndex, target);
}

QorReorderScroller::QorReorderScroller(KitScrollView* controller, QString listKey)
    : controller_(controller), listKey_(std::move(listKey)) {}

QorReorderScroller::~QorReorderScroller() = default;

void QorReorderScroller::update(QPointF) {}

void QorReorderScroller::stop() { ++stops_; }

QorReorderRow::QorReorderRow(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  if (params_.child) holdChild(this, params_.child);
}

void QorReorderRow::setParams(Params params) {
  params.child = params_.child;
  params_ = std::move(params);
}

QorReorderUndoBar::QorReorderUndoBar(QWidget* parent) : QWidget(parent) { setObjectName("qor-reorder-undo-bar"); }

CommunityLcdTitle::CommunityLcdTitle(const QString& text, QFont font, Ink ink, QWidget* parent)
    : KitText({.spans = {{.text = text}}, .font = std::move(font), .ink = std::move(ink), .maxLines = 1}, parent) {}

}  // namespace zumbralo
