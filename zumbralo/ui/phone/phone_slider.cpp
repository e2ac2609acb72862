/*
 * Turns pointer positions into integers and paints the knob for the value it holds, then pairs
 * that slider with a caption and a number field in one row. PhoneSliderTrack holds the geometry
 * for both directions: painting goes from value to fraction to x, the mouse handlers go from x
 * back to a value. A press or drag only calls the owner's onChanged; the knob moves when the owner
 * answers through setParams, or PhoneSliderRow::setValue for a row. That answer may come from
 * inside the callback, so the handlers finish their own bookkeeping before they report.
 */
#include "zumbralo/ui/phone/phone_slider.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "zumbralo/ui/kit/app_theme_scope.h"
#include "zumbralo/ui/kit/kit_paint.h"
#include "zumbralo/ui/kit/kit_text.h"
#include "zumbralo/ui/kit/touch_targets.h"

namespace zumbralo {

// A 120 wide slider has 98 of travel, so a fraction of 0.5 puts the knob at 11 + 49 = 60.
double PhoneSliderTrack::knobX(double fraction) const {
  return inset + std::clamp(fraction, 0.0, 1.0) * travel();
}

std::optional<int> PhoneSliderTrack::valueAt(double x, int minimum, int maximum) const {
  // The written mapping divides by the travel: without travel the pointer names no value.
  if (!hasTravel() || !std::isfinite(x)) return std::nullopt;
  // Clamping lets a drag run past either end and still report the minimum or maximum. With width
  // 120 and range 0..100, x = 30 gives 19 / 98 = 0.194, reported as 19.
  const double f = std::clamp((x - inset) / travel(), 0.0, 1.0);
  // The difference is taken in double because maximum − minimum could overflow an int for very
  // wide ranges.
  return static_cast<int>(std::lround(minimum + f * (static_cast<double>(maximum) - minimum)));
}

// Not clamped here: a value outside its range gives a fraction outside 0..1, which knobX then pins
// to an end.
double phoneSliderFraction(int value, int minimum, int maximum) {
  if (maximum == minimum) return 0;
  return (static_cast<double>(value) - minimum) / (static_cast<double>(maximum) - minimum);
}

PhoneSlider::PhoneSlider(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  applyParams();
}

void PhoneSlider::setParams(Params params) {
  params_ = std::move(params);
  applyParams();
}

void PhoneSlider::applyParams() {
  const bool live = params_.enabled && params_.onChanged;
  // A slider disabled in mid-drag needs a new press afterwards. Params that stay live leave the
  // flag alone, so feeding values back does not break the drag.
  if (!live) dragging_ = false;
  setCursor(live ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setFixedHeight(static_cast<int>(std::ceil(TouchTargets::height(this, baseHeight))));
  update();
}

bool PhoneSlider::event(QEvent* event) {
  // The touch height is known only once the slider sits in its tree.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) applyParams();
  return QWidget::event(event);
}

QSize PhoneSlider::sizeHint() const {
  return {120, static_cast<int>(std::ceil(TouchTargets::height(this, baseHeight)))};
}

// A width of 0 lets a layout squeeze the slider below its travel; valueAt then reports nothing.
QSize PhoneSlider::minimumSizeHint() const { return {0, sizeHint().height()}; }

QPointF PhoneSlider::knobCentre() const {
  const PhoneSliderTrack track{static_cast<double>(width())};
  return {track.knobX(phoneSliderFraction(params_.value, params_.minimum, params_.maximum)), height() / 2.0};
}

void PhoneSlider::report(double x) {
  if (!params_.enabled || !params_.onChanged) return;
  const std::optional<int> v = PhoneSliderTrack{static_cast<double>(width())}.valueAt(x, params_.minimum, params_.maximum);
  if (!v || *v == params_.value) return;
  // The owner may pass the new value back, or rebuild us, from inside the call.
  const auto onChanged = params_.onChanged;
  // Has to stay the last step: the slider may hold other params, or be gone, once this returns.
  onChanged(*v);
}

void PhoneSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !params_.enabled || !params_.onChanged) return QWidget::mousePressEvent(event);
  event->accept();
  // Set before reporting, so that an owner who disables the slider inside the callback has the
  // last word on the flag.
  dragging_ = true;
  report(event->position().x());
}

void PhoneSlider::mouseMoveEvent(QMouseEvent* event) {
  // The button test ignores moves that arrive with the drag flag still set but the left button no
  // longer held.
  if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  event->accept();
  report(event->position().x());
}

// Reports nothing: the press and the moves have already passed on their values.
void PhoneSlider::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_) return QWidget::mouseReleaseEvent(event);
  dragging_ = false;
  event->accept();
}

void PhoneSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(groupOpacity(this));
  const AppTheme& theme = appTheme(this);
  const QPointF knob = knobCentre();
  const double y = knob.y();
  // Keeps the groove from running backwards when the slider is narrower than its two insets.
  const double right = std::max(PhoneSliderTrack::inset, width() - PhoneSliderTrack::inset);

  QPen line(qcolor(theme.colourway.well), stroke, Qt::SolidLine, Qt::RoundCap);
  p.setPen(line);
  p.drawLine(QPointF(PhoneSliderTrack::inset, y), QPointF(right, y));
  // The accent line covers the groove from the left end to the knob, faded to 0.4 when disabled.
  line.setColor(qcolorAt(theme.accent, params_.enabled ? 1.0 : 0.4));
  p.setPen(line);
  p.drawLine(QPointF(PhoneSliderTrack::inset, y), knob);

  // Painted in this order so that the shadow, 1.5 lower, lies under the knob's face and the rim on
  // top.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(0x55000000));
  p.drawEllipse(knob + QPointF(0, 1.5), knobRadius, knobRadius);
  p.setBrush(qcolor(theme.colourway.knob));
  p.drawEllipse(knob, knobRadius, knobRadius);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(qcolor(theme.colourway.knobLo), 2));
  p.drawEllipse(knob, knobRadius, knobRadius);
}

// ---- rows ----

namespace {

// A box of fixed width around `child`, centred vertically.
QWidget* boxOf(QWidget* child, double width) {
  auto* box = new QWidget;
  box->setFixedWidth(static_cast<int>(std::ceil(width)));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(child, 0, Qt::AlignVCenter);
  return box;
}

}  // namespace

QFont phoneRowCaptionFont() { return kitFont(11, QFont::Medium, 1.2); }

PhoneSliderRow::PhoneSliderRow(Params params, QWidget* parent) : QWidget(parent), params_(std::move(params)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto labelInk = params_.labelInk;
  row->addWidget(boxOf(new KitText({.spans = {{params_.label}},
                                    .font = params_.labelFont,
                                    .ink = labelInk,
                                    .maxLines = 1}),
                       params_.labelWidth));
  // Slider and field share one onChanged and do not update each other: the owner has to call
  // setValue for both to show a change.
  slider_ = new PhoneSlider({.value = params_.value,
                             .minimum = params_.minimum,
                             .maximum = params_.maximum,
                             .onChanged = params_.onChanged,
                             .enabled = params_.enabled});
  slider_->setObjectName(params_.sliderKey);
  row->addWidget(slider_, 1, Qt::AlignVCenter);
  row->addSpacing(8);
  field_ = new LcdValueField({.decoration = params_.decoration,
                              .height = params_.fieldHeight,
                              .value = params_.value,
                              .min = params_.minimum,
                              .max = params_.maximum,
                              .onChanged = params_.onChanged,
                              .editable = params_.enabled,
                              .fontSize = params_.fontSize});
  field_->setObjectName(params_.fieldKey);
  row->addWidget(boxOf(field_, params_.fieldWidth));
}

// Changes copies of the children's current params, so range, callback and styling stay as built
// and the widgets survive.
void PhoneSliderRow::setValue(int value, bool enabled) {
  params_.value = value;
  params_.enabled = enabled;
  PhoneSlider::Params slider = slider_->params();
  slider.value = value;
  slider.enabled = enabled;
  slider_->setParams(std::move(slider));
  LcdValueField::Params field = field_->params();
  field.value = value;
  field.editable = enabled;
  field_->setParams(std::move(field));
}

}  // namespace zumbralo
