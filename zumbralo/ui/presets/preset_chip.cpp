/*
 * Draws the small widgets a preset list is made of; what they show comes from their owner. A row
 * takes a whole Params value, and apply() hands its parts to the slot chip and the name text, then
 * sets the cursor and the opacity. Mouse events pass through the slot chip to the row, which runs
 * the owner's action on release. Colours are looked up in the theme when they are needed, so a
 * repaint is enough to follow a new theme.
 */
#include "zumbralo/ui/presets/preset_chip.h"

#include <cmath>
#include <utility>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/symbol_icon.h"
#include "zumbralo/ui/kit/ui_scale.h"

namespace zumbralo {

QFont railStyle(double size, int weight, double letterSpacing) { return kitFont(size, weight, letterSpacing); }

KitScrollView::Look presetListLook(const AppTheme& theme) {
  return {.thumb = qcolorAt(theme.screen.ink, 0.45), .track = qcolorAt(theme.screen.line, 0.5)};
}

// ---- slot chip ----

PresetSlotChip::PresetSlotChip(QString label, bool filled, double fontSize, QWidget* parent)
    : QWidget(parent), label_(std::move(label)), filled_(filled), fontSize_(fontSize) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// An unchanged value costs nothing, so owners can call this on every refresh.
void PresetSlotChip::set(QString label, bool filled) {
  if (label == label_ && filled == filled_) return;
  // Compared before label_ is overwritten below. Only a new label can change the width; a new fill
  // needs just a repaint.
  const bool resized = label != label_;
  label_ = std::move(label);
  filled_ = filled;
  if (resized) updateGeometry();
  update();
}

QFont PresetSlotChip::labelFont() const { return kitFont(fontSize_, 600, 0.5); }

QColor PresetSlotChip::textColor() const {
  const AppTheme& theme = appTheme(this);
  return qcolor(filled_ ? theme.onLcdAccent : theme.screen.accent);
}

// Leaves 7 at each side of the text and rounds up so that the label is not cut: at font size 14
// the height is 14 * 1.15 + 4 = 20.1, so 21.
QSize PresetSlotChip::sizeHint() const {
  const double w = QFontMetricsF(labelFont()).horizontalAdvance(label_) + 14;
  const double h = fontSize_ * 1.15 + 4;
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void PresetSlotChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  if (filled_) {
    p.setPen(Qt::NoPen);
    p.setBrush(qcolor(theme.screen.accent));
    p.drawRoundedRect(QRectF(rect()), 4, 4);
  } else {
    p.setPen(QPen(qcolor(theme.screen.line), 1));
    p.setBrush(Qt::NoBrush);
    // Half a unit in on each side keeps the 1 wide outline wholly inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  }
  p.setFont(labelFont());
  p.setPen(textColor());
  p.drawText(QRectF(rect()), Qt::AlignCenter, label_);
}

// ---- chip ----

PresetChip::PresetChip(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 8, 10, 8);
  row->setSpacing(8);
  slot_ = new PresetSlotChip(params_.label, params_.selected, 14);
  name_ = new KitText({.font = railStyle(14), .maxLines = 1});
  // The name's own width is ignored, so a long name cannot widen the row; it gets what the slot
  // chip leaves.
  name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  row->addWidget(slot_, 0, Qt::AlignVCenter);
  row->addWidget(name_, 1, Qt::AlignVCenter);
  apply();
}

void PresetChip::setParams(Params params) {
  params_ = std::move(params);
  apply();
}

// Brings both children in line with params_. The constructor and setParams() both end here, so a
// row looks the same whether it is new or reused.
void PresetChip::apply() {
  slot_->set(params_.label, params_.selected);
  const bool named = params_.name && !params_.name->isEmpty();
  name_->setText(named ? *params_.name : QString());
  name_->setVisible(named);
  const bool selected = params_.selected;
  // The flag is captured by value because the ink function outlives this call.
  name_->setInk([selected](const AppTheme& theme) { return qcolor(selected ? theme.screen.accent : theme.screen.ink); });
  const bool live = tappable();
  setCursor(live ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setGroupOpacity(this, live ? 1.0 : 0.4);
  update();
}

void PresetChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (params_.selected) {
    p.setPen(QPen(qcolor(theme.screen.accent), 1));
    p.setBrush(qcolor(theme.screen.panel));
  } else {
    p.setPen(Qt::NoPen);
    p.setBrush(qcolorAt(theme.screen.ink, 0.04));
  }
  p.drawRoundedRect(box, 4, 4);
}

// An ignored press goes on to the parent widget; an accepted one makes this row the receiver of
// the release.
void PresetChip::mousePressEvent(QMouseEvent* event) {
  if (!tappable() || event->button() != Qt::LeftButton) return event->ignore();
  event->accept();
}

void PresetChip::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the row cancels the tap. tappable() is asked again because setParams() may
  // have disabled the row since the press.
  if (!tappable() || event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  // The action may rebuild the list this chip is in: hold it by value.
  const std::function<void()> onTap = params_.onTap;
  onTap();
}

// ---- icon ----

PresetIcon::PresetIcon(QString icon, double size, KitText::Ink ink, QWidget* parent)
    : QWidget(parent), icon_(std::move(icon)), size_(size), ink_(std::move(ink)) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // A fractional size gets the next whole side: 17.5 makes a widget of 18, while the icon is still
  // drawn 17.5 wide.
  const int side = static_cast<int>(std::ceil(size_));
  setFixedSize(side, side);
}

QColor PresetIcon::color() const { return ink_ ? ink_(appTheme(this)) : inheritedInk(this); }

void PresetIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setOpacity(groupOpacity(this));
  const QPixmap icon = symbolIcon(icon_, color(), size_, unitPixelRatio(this));
  // The source rectangle is the whole pixmap in its own pixels, so a pixmap made for a dense
  // screen still fills just size_ units.
  p.drawPixmap(QRectF(0, 0, size_, size_), icon, QRectF(QPointF(0, 0), QSizeF(icon.size())));
}

}  // namespace zumbralo
