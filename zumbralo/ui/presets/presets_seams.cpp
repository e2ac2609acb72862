#include "zumbralo/ui/presets/presets_seams.h"

#include <utility>

#include "zumbralo/ui/kit/single_child.h"

namespace zumbralo {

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

CommunityLcdTitle::CommunityLcdTitle(const QString& text, QFont font, Ink ink, QWidget* parent)
    : KitText({.spans = {{.text = text}}, .font = std::move(font), .ink = std::move(ink), .maxLines = 1}, parent) {}

}  // namespace zumbralo
