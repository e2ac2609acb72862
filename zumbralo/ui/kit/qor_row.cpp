#include "zumbralo/ui/kit/qor_row.h"

#include <algorithm>

#include <QEvent>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"

namespace zumbralo {

QorRow::QorRow(Params params, QWidget* parent)
    : QWidget(parent), control_(params.control ? params.control : new QWidget), stackNarrow_(params.stackNarrow) {
  label_ = new KitText(params.label, kitLabelFont(14, 500), {}, this);
  label_->setObjectName("qor-row-label");
  control_->setParent(this);
  if (!params.caption.isEmpty()) {
    caption_ = new KitText(params.caption, kitLabelFont(12, 400), [](const AppTheme& t) { return qcolor(t.inkMuted); }, this);
    caption_->setObjectName("qor-row-caption");
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize QorRow::controlSize(int room, bool fill) const {
  QSize hint = control_->sizeHint().expandedTo(control_->minimumSizeHint()).expandedTo({0, 0});
  // Under the label a control that expands takes the row's width; beside it, its own.
  const bool expands = fill && (control_->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag);
  const int w = expands ? room : std::min(hint.width(), room);
  const int h = control_->hasHeightForWidth() ? control_->heightForWidth(w) : hint.height();
  return {std::max(0, w), std::max(0, h)};
}

QorRow::Places QorRow::placesAt(int width) const {
  Places at;
  if (stackedAt(width)) {
    const int labelHeight = label_->heightForWidth(width);
    at.label = QRect(0, 0, width, labelHeight);
    const QSize control = controlSize(width, true);
    at.control = QRect(QPoint(0, labelHeight + stackedGap), control);
    at.height = at.control.bottom() + 1;
  } else {
    const QSize control = controlSize(std::max(0, width - gap), false);
    const int controlWidth = control.width();
    const int labelWidth = std::max(1, width - controlWidth - gap);
    const int labelHeight = label_->heightForWidth(labelWidth);
    const int line = std::max(labelHeight, control.height());
    at.label = QRect(0, (line - labelHeight) / 2, labelWidth, labelHeight);
    at.control = QRect(width - controlWidth, (line - control.height()) / 2, controlWidth, control.height());
    at.height = line;
  }
  if (caption_) {
    const int captionHeight = caption_->heightForWidth(width);
    at.caption = QRect(0, at.height + captionGap, width, captionHeight);
    at.height = at.caption.bottom() + 1;
  }
  return at;
}

int QorRow::heightForWidth(int width) const { return placesAt(width).height; }

QSize QorRow::sizeHint() const {
  const int width = std::max(stackBelow, label_->sizeHint().width() + gap + controlSize(QWIDGETSIZE_MAX, false).width());
  return {width, heightForWidth(width)};
}

QSize QorRow::minimumSizeHint() const { return {0, heightForWidth(stackBelow)}; }

bool QorRow::event(QEvent* event) {
  // A control that changes its size (a new text) moves the row's parts again.
  if (event->type() == QEvent::LayoutRequest) {
    updateGeometry();
    resizeEvent(nullptr);
  }
  return QWidget::event(event);
}

void QorRow::resizeEvent(QResizeEvent*) {
  const Places at = placesAt(width());
  label_->setGeometry(at.label);
  control_->setGeometry(at.control);
  if (caption_) caption_->setGeometry(at.caption);
}

}  // namespace zumbralo
