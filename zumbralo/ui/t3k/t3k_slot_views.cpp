/*
 * Two widgets that show the stored credit of a user slot. Each binds to the credit table in its
 * constructor; a change there runs rebuild(), which looks the credit up by kind, number and name,
 * drops the old credit child and makes a new one if there is a match. The panel keeps one height
 * and places its children by hand, while the line hides itself without a credit.
 */
#include "zumbralo/ui/t3k/t3k_slot_views.h"

#include <algorithm>
#include <utility>

#include "zumbralo/t3k/t3k_attribution.h"
#include "zumbralo/ui/t3k/t3k_brand.h"
#include "zumbralo/ui/t3k/t3k_pick_flow.h"
#include "zumbralo/ui/kit/provider_binding.h"

namespace zumbralo {

T3kSlotPanelControl::T3kSlotPanelControl(Params params, ProviderContainer& container, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), container_(&container) {
  setObjectName("t3k-slot-panel");
  setFixedHeight(height);
  if (params_.row) {
    // setParent() hides a widget, so the row must be shown again. The panel owns it from here on.
    params_.row->setParent(this);
    params_.row->show();
  }
  // Made before the binding, since rebuild() ends in relayout(), which uses load_ without a check.
  load_ = new T3kLoadButton({.onPressed = params_.onLoad, .height = 30, .prefix = true}, container, this);
  bindProvider(this, container, t3kAttributionProvider, [this](const T3kAttributionTable&) { rebuild(); });
}

void T3kSlotPanelControl::rebuild() {
  const T3kAttributionTable& table = container_->read(t3kAttributionProvider);
  const std::optional<T3kAttribution> found =
      t3kAttributionFor(table, params_.kind, params_.slotNumber, params_.slotName);
  // The old credit lives until the event loop deletes it, so it is hidden now and the pointer
  // cleared before relayout() reads it.
  if (attribution_) {
    attribution_->deleteLater();
    attribution_->hide();
    attribution_ = nullptr;
  }
  if (found) {
    attribution_ = new T3kAttributionInline(*found, 11, true, container_, this);
    attribution_->setObjectName("t3k-slot-attribution");
    attribution_->show();
  }
  relayout();
  updateGeometry();
}

void T3kSlotPanelControl::relayout() {
  const int w = width();
  const QSize button = load_->sizeHint();
  load_->setGeometry((w - button.width()) / 2, 2, button.width(), button.height());
  if (params_.row) {
    const QSize row = rowSize();
    // Half the free space goes above: a row 40 high sits at (124 - 40) / 2 = 42.
    params_.row->setGeometry((w - row.width()) / 2, (height - row.height()) / 2, row.width(), row.height());
  }
  if (attribution_) {
    const int h = attribution_->sizeHint().height();
    attribution_->setGeometry(0, height - 2 - h, w, h);
  }
}

// Needs a row; both callers check for one. Each direction takes the largest of the three sizes, so
// a hint of 120x30 with a minimum of 0x40 gives 120x40.
QSize T3kSlotPanelControl::rowSize() const {
  return params_.row->sizeHint().expandedTo(params_.row->minimumSize()).expandedTo(params_.row->minimumSizeHint());
}

QSize T3kSlotPanelControl::sizeHint() const {
  int w = load_->sizeHint().width();
  if (params_.row) w = std::max(w, rowSize().width());
  return {w, height};
}

void T3kSlotPanelControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  relayout();
}

T3kSlotAttributionLine::T3kSlotAttributionLine(QorKind kind, int slotNumber, std::optional<std::string> slotName,
                                               ProviderContainer& container, QWidget* parent)
    : QWidget(parent), kind_(kind), slotNumber_(slotNumber), slotName_(std::move(slotName)), container_(&container) {
  setObjectName("t3k-slot-attribution-line");
  bindProvider(this, container, t3kAttributionProvider, [this](const T3kAttributionTable&) { rebuild(); });
}

void T3kSlotAttributionLine::rebuild() {
  const std::optional<T3kAttribution> found =
      t3kAttributionFor(container_->read(t3kAttributionProvider), kind_, slotNumber_, slotName_);
  if (attribution_) {
    attribution_->hide();
    attribution_->deleteLater();
    attribution_ = nullptr;
  }
  if (found) {
    attribution_ = new T3kAttributionInline(*found, 11, false, container_, this);
    attribution_->setObjectName("t3k-slot-attribution");
    attribution_->show();
  }
  setVisible(found.has_value());
  updateGeometry();
  // A new credit need not change the line's size, so no resize event can be counted on to place
  // it.
  if (attribution_) attribution_->setGeometry(gap, 0, std::max(0, width() - gap), sizeHint().height());
}

QSize T3kSlotAttributionLine::sizeHint() const {
  if (!attribution_) return {0, 0};
  const QSize inner = attribution_->sizeHint();
  // A credit 100 wide asks for 6 + 72 = 78, one 40 wide for 46.
  return {gap + std::min(inner.width(), maxWidth), inner.height()};
}

void T3kSlotAttributionLine::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (attribution_) attribution_->setGeometry(gap, 0, std::max(0, width() - gap), height());
}

}  // namespace zumbralo
